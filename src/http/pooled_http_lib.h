// The pooled HTTP back end on libcurl. Every request that runs while others are running gets a
// connection of its own (one curl handle each), so the job thread and the GUI thread talk to
// the server over separate sockets; each connection keeps its socket open between requests,
// and a single-threaded caller keeps using one connection and one socket.
//
// Behaviour of DoRequest, in short: HTTP/1.1, no redirects followed (3xx comes back as a
// response), answers of every status, 4xx and 5xx included, delivered as responses (the
// transport turns a status other than 200 into its error); cookies, custom headers and proxy
// taken from the record of each request; HTTPS with TLS 1.2 or newer, the server verified.
// Cookies: every connection starts each exchange with exactly the request's cookies and hands
// back those and the ones the server set; connections keep none between exchanges and share
// none, so a session's cookies are the ones its caller carries from answer to request.
// Transport failures raise EHttpLibError and drop the connection's socket, so the next request
// on it connects again.
#pragma once

#include "http/http_intf.h"
#include "http/http_lib_error.h"

namespace xel2 {

// A new back end with an empty pool and no TLS files configured. Never null. Initialises
// libcurl for the process on first use; throws EHttpLibError when that fails.
IfxHttpLibPtr CreateIndyHttpLib();

}  // namespace xel2
