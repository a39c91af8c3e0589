// The transport failure of the pooled back end: what went wrong between us and the server,
// with the library's code and the operating system's error behind it.
#pragma once

#include <string>

#include "util/exceptions.h"

namespace xel2 {

class EHttpLibError : public Exception {
 public:
  // message is shown to users and logged: it never holds a password.
  // curlCode is libcurl's CURLcode (0 when the failure is ours, before any transfer);
  // osErrno the errno value libcurl saw on the socket, 0 when none.
  EHttpLibError(std::string message, int curlCode, int osErrno);

  int CurlCode() const noexcept { return curlCode_; }
  int OsErrno() const noexcept { return osErrno_; }
  const char* ClassName() const noexcept override;

 private:
  int curlCode_;
  int osErrno_;
};

// Whether a transport failure means that no connection to the server could be made or kept:
// the connection was refused, reset or aborted. Time-outs, name resolution and every other
// failure are not. osErrno counts only for the failures of connect, send and receive, the only
// ones for which libcurl saves a fresh errno.
bool IsLostConnection(int curlCode, int osErrno);

}  // namespace xel2
