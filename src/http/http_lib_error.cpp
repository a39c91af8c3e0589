/*
 * Builds the back end's transport error and decides, from libcurl's code and the socket's errno,
 * whether a failure means a lost connection.
 */
#include "http/http_lib_error.h"

#include <curl/curl.h>

#include <cerrno>

namespace xel2 {

EHttpLibError::EHttpLibError(std::string message, int curlCode, int osErrno)
    : Exception(std::move(message)), curlCode_(curlCode), osErrno_(osErrno) {}

const char* EHttpLibError::ClassName() const noexcept {
  return "EHttpLibError";
}

// CURLE_RECV_ERROR with ECONNRESET gives true; CURLE_OPERATION_TIMEDOUT gives false whatever the
// errno.
bool IsLostConnection(int curlCode, int osErrno) {
  const bool socketFailure = curlCode == CURLE_COULDNT_CONNECT || curlCode == CURLE_SEND_ERROR ||
                             curlCode == CURLE_RECV_ERROR;
  return socketFailure &&
         (osErrno == ECONNREFUSED || osErrno == ECONNRESET || osErrno == ECONNABORTED);
}

}  // namespace xel2
