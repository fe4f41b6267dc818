"""Certificates for the local test servers, made with Debian's openssl once per test run (in a
folder of the run's Wine prefix) and shared by every server of that run.

The run's CA is what a test puts in the prefix's machine "Root" store. It must be there before
a process builds its first certificate chain: Wine reads the Root store once per process, so
one CA for the whole run rather than one per server."""

import fcntl
import os
import secrets
import ssl
import subprocess

# The host name the tests connect to, and one that never matches it.
TEST_HOST = "localhost"
WRONG_HOST = "wrong-name.invalid"

# Server certificate kinds: (file name, host, signed by the trusted CA).
KINDS = {
    "trusted": ("localhost", TEST_HOST, True),
    "wrong-name": ("wrong-name", WRONG_HOST, True),
    "untrusted": ("untrusted", TEST_HOST, False),
}


def _openssl(directory, *arguments):
    subprocess.run(["openssl", *arguments], cwd=directory, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def _make_ca(directory, name):
    """A CA with a name of this run's own, so runs never mistake each other's."""
    subject = "/CN=Lirabelle Test CA %s %s" % (name, secrets.token_hex(8))
    _openssl(directory, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", name + ".key",
             "-out", name + ".pem", "-days", "30", "-subj", subject,
             "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign")


def _make_server_certificate(directory, name, host, ca):
    with open(os.path.join(directory, name + ".ext"), "w") as extensions:
        extensions.write("subjectAltName=DNS:%s\nbasicConstraints=CA:FALSE\n"
                         "extendedKeyUsage=serverAuth\n"
                         "keyUsage=critical,digitalSignature,keyEncipherment\n" % host)
    _openssl(directory, "req", "-newkey", "rsa:2048", "-nodes", "-keyout", name + ".key",
             "-out", name + ".csr", "-subj", "/CN=" + host)
    _openssl(directory, "x509", "-req", "-in", name + ".csr", "-CA", ca + ".pem", "-CAkey", ca + ".key",
             "-set_serial", str(secrets.randbits(63)), "-days", "30", "-extfile", name + ".ext",
             "-out", name + ".pem")


def run_certificates(directory):
    """Makes the run's certificates in directory unless another server did: the trusted CA
    "ca", a CA nobody trusts "other-ca", and one server certificate per kind."""
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, "lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if os.path.exists(os.path.join(directory, "complete")):
            return
        _make_ca(directory, "ca")
        _make_ca(directory, "other-ca")
        for name, host, trusted in KINDS.values():
            _make_server_certificate(directory, name, host, "ca" if trusted else "other-ca")
        open(os.path.join(directory, "complete"), "w").close()


def trusted_ca_der(directory):
    with open(os.path.join(directory, "ca.pem")) as pem:
        return ssl.PEM_cert_to_DER_cert(pem.read())


def server_context(directory, kind):
    """A TLS server context for one kind of certificate:
    "trusted"    for TEST_HOST, signed by the run's CA;
    "wrong-name" for WRONG_HOST, signed by the run's CA;
    "untrusted"  for TEST_HOST, signed by a CA nobody trusts."""
    run_certificates(directory)
    name = KINDS[kind][0]
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(directory, name + ".pem"), os.path.join(directory, name + ".key"))
    return context
