"""A local server for one test program, on 127.0.0.1.

The test program starts it (as a Unix process, through Wine) with the port on which it
listens for the server's control connection. The server connects back, makes its
certificates, starts serving and reports. It ends when the control connection closes, so a
test program that ends or dies takes its server with it.

Lines server -> test:  "CA <base64 DER>" (the run's CA, for the test to trust), then
                       "READY <port>".
Lines test -> server:  "CLEAR" -> "OK";
                       "WAIT <requests> <empty connections> <ms>" -> "RECORDS <json>" once the
                       recorder holds at least that many (or the time is up).
Records: {"requests": [{"request_line", "headers": [raw lines in order], "body_hex"}],
          "empty_connections": connections closed without a whole request}.

Roles: "http-recorder" and "https-recorder" (with --certificate trusted | wrong-name |
untrusted, see test_ca.server_context). --ca-dir names the folder of the run's certificates.

SMTP roles, recording every accepted message as a request record {"mail_from", "rcpt_tos",
"data_hex", "tls"} and every connection that ended without one as an empty connection:
"smtp-recorder" offers STARTTLS with the --certificate kind and accepts no mail before it;
"smtp-plain-recorder" offers no STARTTLS; "smtp-staller" accepts connections and never answers.
Their records also list under "mail_commands" every MAIL command the server took, message or
not, each as {"tls"} (whether it came after STARTTLS; one refused for want of STARTTLS is not
taken).
"""

import argparse
import asyncio
import base64
import json
import os
import socket
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from aiosmtpd.smtp import SMTP

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_ca  # noqa: E402

SOCKET_TIMEOUT = 30


class Recorder:
    def __init__(self):
        self.changed = threading.Condition()
        self.requests = []
        self.empty_connections = 0
        self.mail_commands = []

    def add_request(self, record):
        with self.changed:
            self.requests.append(record)
            self.changed.notify_all()

    def add_mail_command(self, record):
        with self.changed:
            self.mail_commands.append(record)

    def add_empty_connection(self):
        with self.changed:
            self.empty_connections += 1
            self.changed.notify_all()

    def clear(self):
        with self.changed:
            self.requests = []
            self.empty_connections = 0
            self.mail_commands = []

    def wait(self, requests, empty_connections, milliseconds):
        deadline = time.monotonic() + milliseconds / 1000
        with self.changed:
            while len(self.requests) < requests or self.empty_connections < empty_connections:
                left = deadline - time.monotonic()
                if left <= 0:
                    break
                self.changed.wait(left)
            return json.dumps({"requests": self.requests, "empty_connections": self.empty_connections,
                               "mail_commands": self.mail_commands})


class LineKeepingReader:
    """Passes reads through and keeps every line read, so the request's header lines are
    recorded exactly as they came."""

    def __init__(self, stream):
        self.stream = stream
        self.lines = []

    def readline(self, *arguments):
        line = self.stream.readline(*arguments)
        self.lines.append(line)
        return line

    def take_lines(self):
        lines, self.lines = self.lines, []
        return lines

    def __getattr__(self, name):
        return getattr(self.stream, name)


class RecordingHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def setup(self):
        super().setup()
        self.rfile = LineKeepingReader(self.rfile)
        self.handled = 0

    def record(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length > 0 else b""
        lines = [line.rstrip(b"\r\n").decode("latin-1") for line in self.rfile.take_lines()]
        self.server.recorder.add_request({"request_line": lines[0],
                                          "headers": [line for line in lines[1:] if line],
                                          "body_hex": body.hex()})
        self.handled += 1
        self.send_response(204)
        self.send_header("Content-Length", "0")
        self.end_headers()

    do_GET = do_POST = do_HEAD = do_PUT = record

    def finish(self):
        if not self.handled:
            self.server.recorder.add_empty_connection()
        super().finish()

    def log_message(self, *arguments):
        pass


class RecordingServer(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, tls_context):
        super().__init__(("127.0.0.1", 0), RecordingHandler)
        self.recorder = Recorder()
        self.tls_context = tls_context

    def finish_request(self, request, client_address):
        request.settimeout(SOCKET_TIMEOUT)
        if self.tls_context:
            try:
                request = self.tls_context.wrap_socket(request, server_side=True)
            except (ssl.SSLError, OSError):
                self.recorder.add_empty_connection()
                return
        try:
            self.RequestHandlerClass(request, client_address, self)
        finally:
            if self.tls_context:
                request.close()

    def handle_error(self, request, client_address):
        pass  # a client that gives up (a refused certificate) is what some tests wait for


class SmtpRecordingHandler:
    def __init__(self, recorder):
        self.recorder = recorder

    async def handle_DATA(self, server, session, envelope):
        # Recorded before the reply, so a client that has the reply finds the message here.
        self.recorder.add_request({"mail_from": envelope.mail_from, "rcpt_tos": envelope.rcpt_tos,
                                   "data_hex": envelope.original_content.hex(),
                                   "tls": session.ssl is not None})
        server.delivered = True
        return "250 OK"


class RecordingSmtp(SMTP):
    """Counts a connection that ends without a message, once."""

    def __init__(self, recorder, **arguments):
        super().__init__(SmtpRecordingHandler(recorder), **arguments)
        self.recorder = recorder
        self.delivered = False
        self.counted = False

    async def smtp_MAIL(self, arg):
        self.recorder.add_mail_command({"tls": self.session.ssl is not None})
        await super().smtp_MAIL(arg)

    def connection_lost(self, error):
        if not self.delivered and not self.counted:
            self.counted = True
            self.recorder.add_empty_connection()
        super().connection_lost(error)


class StallingProtocol(asyncio.Protocol):
    def __init__(self, recorder):
        self.recorder = recorder

    def connection_lost(self, error):
        self.recorder.add_empty_connection()


def start_smtp_server(role, recorder, tls_context):
    """Serves on an event loop of its own thread; answers the port."""
    loop = asyncio.new_event_loop()

    def protocol():
        if role == "smtp-staller":
            return StallingProtocol(recorder)
        return RecordingSmtp(recorder, tls_context=tls_context, require_starttls=tls_context is not None,
                              hostname=test_ca.TEST_HOST, loop=loop)

    started = threading.Event()
    port = []

    def run():
        asyncio.set_event_loop(loop)
        server = loop.run_until_complete(loop.create_server(protocol, "127.0.0.1", 0))
        port.append(server.sockets[0].getsockname()[1])
        started.set()
        loop.run_forever()

    threading.Thread(target=run, daemon=True).start()
    started.wait()
    return port[0]


def serve_control(control, recorder):
    reader = control.makefile("r", encoding="ascii", newline="\n")
    for line in reader:
        words = line.split()
        if words == ["CLEAR"]:
            recorder.clear()
            reply = "OK"
        elif len(words) == 4 and words[0] == "WAIT":
            reply = "RECORDS " + recorder.wait(int(words[1]), int(words[2]), int(words[3]))
        else:
            reply = "ERROR unknown command"
        control.sendall((reply + "\n").encode("ascii"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--control", type=int, required=True)
    parser.add_argument("--role", choices=["http-recorder", "https-recorder", "smtp-recorder",
                                           "smtp-plain-recorder", "smtp-staller"], required=True)
    parser.add_argument("--certificate", choices=list(test_ca.KINDS), default="trusted")
    parser.add_argument("--ca-dir", required=True)
    arguments = parser.parse_args()

    control = socket.create_connection(("127.0.0.1", arguments.control), timeout=SOCKET_TIMEOUT)
    control.settimeout(None)
    test_ca.run_certificates(arguments.ca_dir)
    control.sendall(("CA %s\n" % base64.b64encode(test_ca.trusted_ca_der(arguments.ca_dir)).decode("ascii"))
                    .encode("ascii"))
    tls_context = None
    if arguments.role in ("https-recorder", "smtp-recorder"):
        tls_context = test_ca.server_context(arguments.ca_dir, arguments.certificate)
    if arguments.role.startswith("smtp-"):
        recorder = Recorder()
        port = start_smtp_server(arguments.role, recorder, tls_context)
        server = None
    else:
        server = RecordingServer(tls_context)
        recorder = server.recorder
        port = server.server_address[1]
        threading.Thread(target=server.serve_forever, daemon=True).start()
    control.sendall(("READY %d\n" % port).encode("ascii"))
    try:
        serve_control(control, recorder)
    except OSError:
        pass
    if server:
        server.shutdown()


if __name__ == "__main__":
    main()
