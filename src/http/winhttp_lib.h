// The one-exchange HTTP back end ("WINHTTP") on libcurl. Every DoRequest makes a curl handle of
// its own and ends it with the exchange, so nothing (socket, cookies, TLS session, credentials)
// is carried from one exchange to the next.
//
// Behaviour of DoRequest: HTTP/1.1 with "Accept-Encoding: identity"; no time-outs; no
// redirects followed (3xx comes back as a response) and answers of every status delivered as
// responses; Content-Type, Cookie and the custom header lines taken from the record; the proxy
// is the record's alone (the environment's proxy variables are ignored), reached with the
// current user's own logon (Negotiate or NTLM) when ProxyAutoAuth is set, else with the
// record's user name and password. HTTPS speaks TLS 1.2 or newer (1.3 where the server does)
// and verifies the server against the system's trust store,
// OpenSSL's default verify locations (SSL_CERT_FILE and SSL_CERT_DIR apply); the client
// certificate is the one SSLConfigure names by its store location (winhttp_cert_store.h).
//
// Failures raise com::EOleSysError with WinHTTP's result code (winhttp_error.h); those of the
// exchange itself, once the request is on its way, carry the "Error code: " suffix. The texts of
// the back end's own begin with "HTTP (WINHTTP): ".
#pragma once

#include "http/http_intf.h"

namespace xel2 {

// A new back end with an empty certificate location. Never null. Initialises libcurl for the
// process on first use; throws com::EOleSysError when that fails.
IfxHttpLibPtr CreateWinHttpLib();

}  // namespace xel2
