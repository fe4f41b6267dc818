/*
 * Verifies by hand the server certificate of an established Schannel context. CheckTlsServer
 * fetches the remote certificate, and CheckChain builds its chain for server authentication, then
 * runs the SSL chain policy against the host name. Each step that fails yields a text naming the
 * step and its hex code; the empty text means every step passed.
 */
#include "TlsPeerCheck.h"

#include <schannel.h>
#include <wincrypt.h>

#include <cstdio>

namespace {

std::string Hex(DWORD value)
{
    char text[16];
    // Eight hex digits with a 0x prefix: 5 prints as 0x00000005.
    std::snprintf(text, sizeof(text), "0x%08lx", value);
    return text;
}

std::string CheckChain(PCCERT_CONTEXT certificate, const std::string& hostName)
{
    char serverAuthentication[] = szOID_PKIX_KP_SERVER_AUTH;
    LPSTR usages[] = {serverAuthentication};
    CERT_CHAIN_PARA parameters = {};
    parameters.cbSize = sizeof(parameters);
    // An OR match over one identifier, so the chain must allow server authentication.
    parameters.RequestedUsage.dwType = USAGE_MATCH_TYPE_OR;
    parameters.RequestedUsage.Usage.cUsageIdentifier = 1;
    parameters.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    // The certificates the server sent along serve as intermediates.
    if (!CertGetCertificateChain(nullptr, certificate, nullptr, certificate->hCertStore, &parameters, 0, nullptr,
                                 &chain))
        return "no certificate chain (" + Hex(GetLastError()) + ")";
    std::string refusal;
    // Any trust error bit, such as an untrusted root or an expired certificate, refuses the
    // certificate before the name is checked.
    if (chain->TrustStatus.dwErrorStatus != CERT_TRUST_NO_ERROR)
        refusal = "certificate chain error " + Hex(chain->TrustStatus.dwErrorStatus);
    else {
        // Each char becomes one wchar_t, which keeps an ASCII host name unchanged.
        const std::wstring wideName(hostName.begin(), hostName.end());
        SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl = {};
        ssl.cbSize = sizeof(ssl);
        ssl.dwAuthType = AUTHTYPE_SERVER;
        ssl.pwszServerName = const_cast<wchar_t*>(wideName.c_str());
        CERT_CHAIN_POLICY_PARA policy = {};
        policy.cbSize = sizeof(policy);
        policy.pvExtraPolicyPara = &ssl;
        CERT_CHAIN_POLICY_STATUS status = {};
        status.cbSize = sizeof(status);
        if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &status))
            refusal = "no SSL policy check (" + Hex(GetLastError()) + ")";
        else if (status.dwError != 0)
            refusal = "SSL policy error " + Hex(status.dwError);
    }
    // Freed on every path after the chain was built; the certificate itself is freed by the
    // caller.
    CertFreeCertificateChain(chain);
    return refusal;
}

} // namespace

std::string CheckTlsServer(CtxtHandle* context, const std::string& hostName)
{
    PCCERT_CONTEXT certificate = nullptr;
    const SECURITY_STATUS status = QueryContextAttributesA(context, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &certificate);
    if (status != SEC_E_OK || !certificate)
        return "no server certificate (" + Hex(DWORD(status)) + ")";
    const std::string refusal = CheckChain(certificate, hostName);
    CertFreeCertificateContext(certificate);
    return refusal;
}
