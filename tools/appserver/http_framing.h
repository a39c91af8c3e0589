// Where one HTTP/1.1 request ends in the bytes a connection has received so far, decided
// before any worker sees the request: the connection loop hands a worker only whole requests
// and refuses the ones that break the server's limits without reading them to the end.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace xel2::appserver {

struct THttpFrameLimits {
  size_t MaxHeaderBytes = 16 * 1024;       // request line and headers, through the blank line
  size_t MaxBodyBytes = size_t{64} << 20;  // the declared Content-Length
};

struct THttpFrame {
  enum class TState {
    kIncomplete,  // more bytes are needed; HeadBytes > 0 once the head is whole
    kComplete,    // HeadBytes + BodyBytes bytes form the request
    kRefused,     // Status and Reason say why; nothing more of the request is needed
  };
  TState State = TState::kIncomplete;
  size_t HeadBytes = 0;  // through the blank line; 0 while the head is not whole
  size_t BodyBytes = 0;
  bool ExpectContinue = false;  // the client waits for "100 Continue" before its body
  std::string Method;           // the first word of the request line once the head is whole
  int Status = 0;               // kRefused: 400, 411, 413 or 431
  std::string Reason;           // kRefused: one line for the client and the request log

  size_t Bytes() const { return HeadBytes + BodyBytes; }
};

// Frames the request at the start of received. Lines end in LF, with or without CR. The body
// is as long as Content-Length says (none without it); a Transfer-Encoding body is refused
// with 411, since every client of the protocol sends its length. Header names compare
// ignoring case.
THttpFrame FrameRequest(std::string_view received, const THttpFrameLimits& limits);

// The head without its Expect lines: once the connection loop has answered "100 Continue"
// itself, the request must not ask for it again.
std::string WithoutExpect(std::string_view head);

// The bytes of a complete answer that refuses a request: status line, a plain-text body with
// reason, and Connection: close.
std::string RefusalAnswer(int status, std::string_view reason);

}  // namespace xel2::appserver
