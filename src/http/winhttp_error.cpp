#include "http/winhttp_error.h"

#include <curl/curl.h>

#include <cerrno>

#include "http/http_intf.h"

namespace xel2 {

namespace {

// Send and receive failures: the socket's errno says whether the peer reset the connection;
// every other broken transfer is an aborted connection.
com::HRESULT BrokenTransferCode(int osErrno) {
  return osErrno == ECONNRESET ? kWinHttpConnectionReset : kWinHttpConnectionAborted;
}

}  // namespace

com::HRESULT WinHttpResultCode(int curlCode, int osErrno) {
  switch (curlCode) {
    case CURLE_COULDNT_CONNECT:
      return kWinHttpCannotConnect;
    case CURLE_OPERATION_TIMEDOUT:
      return kWinHttpTimeout;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return kWinHttpNameNotResolved;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
      return BrokenTransferCode(osErrno);
    case CURLE_GOT_NOTHING:
      return kWinHttpConnectionAborted;
    case CURLE_URL_MALFORMAT:
      return kWinHttpInvalidUrl;
    case CURLE_UNSUPPORTED_PROTOCOL:
      return kWinHttpUnrecognizedScheme;
    case CURLE_WEIRD_SERVER_REPLY:
      return kWinHttpInvalidServerResponse;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
      return kWinHttpSecureFailure;
    case CURLE_SSL_CONNECT_ERROR:
      return kWinHttpSecureChannelError;
    case CURLE_SSL_CERTPROBLEM:
      return kWinHttpClientCertNeeded;
    case CURLE_OUT_OF_MEMORY:
      return com::E_OUTOFMEMORY;
    default:
      return kWinHttpInternalError;
  }
}

com::EOleSysError ExchangeError(const std::string& message, com::HRESULT code) {
  return com::EOleSysError(message + "\rError code: " + std::to_string(code), code);
}

bool IsWinHttpConnectionError(const std::exception& E, int AErrCode) {
  const auto* error = dynamic_cast<const com::EOleSysError*>(&E);
  return AErrCode == kConnectionErrorCategory && error != nullptr &&
         error->ErrorCode() == kWinHttpCannotConnect;
}

}  // namespace xel2
