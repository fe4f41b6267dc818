#pragma once
// Our own check of a TLS server, for where the TLS layer checks nothing (Schannel under Wine
// accepts any certificate): the server's certificate must chain to a trusted root for server
// authentication without any error, and the SSL policy must accept it for the host name.

#define SECURITY_WIN32
#include <windows.h>
#include <security.h>

#include <string>

// The empty text when the server of the established Schannel context is trusted for the host
// name; otherwise why not.
std::string CheckTlsServer(CtxtHandle* context, const std::string& hostName);
