/*
 * Does the framing that the connection loop applies to its receive buffer. FrameRequest finds
 * where the head ends and reads Content-Length, Transfer-Encoding and Expect from it. It then
 * decides whether the request is whole, still needs bytes, or is refused. RefusalAnswer writes the
 * short answer that closes the connection on a refusal, and WithoutExpect removes the Expect lines
 * from a head that is passed on. Nothing is kept between calls: each call scans received again
 * from its start.
 */
#include "appserver/http_framing.h"

#include <charconv>
#include <optional>

#include "platform/unicode.h"
#include "util/text_utils.h"

namespace xel2::appserver {

namespace {

using TState = THttpFrame::TState;

THttpFrame Refused(int status, std::string reason) {
  THttpFrame frame;
  frame.State = TState::kRefused;
  frame.Status = status;
  frame.Reason = std::move(reason);
  return frame;
}

// The length of the head through its blank line; nullopt while no blank line has arrived.
std::optional<size_t> HeadLength(std::string_view received) {
  size_t start = 0;
  while (start < received.size()) {
    const size_t end = received.find('\n', start);
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view line = received.substr(start, end - start);
    // The blank line must come after the request line (start > 0). For example, "GET /
    // HTTP/1.1\r\nHost: a\r\n\r\n" gives 27.
    if ((line.empty() || line == "\r") && start > 0) return end + 1;
    start = end + 1;
  }
  return std::nullopt;
}

std::string_view WithoutCr(std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

// Calls visit(name, value) for every header line of head (the request line skipped).
template <typename Visit>
void ForEachHeader(std::string_view head, Visit visit) {
  // Starts after the first LF. The head from HeadLength ends in LF, so end never becomes npos
  // inside the loop; lines without a colon are skipped.
  size_t start = head.find('\n') + 1;
  while (start < head.size()) {
    const size_t end = head.find('\n', start);
    const std::string_view line = WithoutCr(head.substr(start, end - start));
    start = end + 1;
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    visit(line.substr(0, colon), TrimBlanks(line.substr(colon + 1)));
  }
}

// Accepts only a full run of decimal digits: "12" passes, but "", "+12", "-1" and a value that
// overflows size_t do not.
std::optional<size_t> ParseLength(std::string_view text) {
  size_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

std::string_view ReasonPhrase(int status) {
  switch (status) {
    case 400:
      return "Bad Request";
    case 408:
      return "Request Timeout";
    case 411:
      return "Length Required";
    case 413:
      return "Payload Too Large";
    case 431:
      return "Request Header Fields Too Large";
    case 503:
      return "Service Unavailable";
    default:
      return "Error";
  }
}

}  // namespace

THttpFrame FrameRequest(std::string_view received, const THttpFrameLimits& limits) {
  // Only the first MaxHeaderBytes bytes are searched. A head is refused with 431 once that many
  // bytes, 16384 by default, arrive without a blank line.
  const std::optional<size_t> headLength =
      HeadLength(received.substr(0, std::min(received.size(), limits.MaxHeaderBytes)));
  if (!headLength) {
    if (received.size() >= limits.MaxHeaderBytes) {
      return Refused(
          431, "request head longer than " + std::to_string(limits.MaxHeaderBytes) + " bytes");
    }
    // An empty frame is kIncomplete with HeadBytes 0, so more bytes are needed.
    return {};
  }
  const std::string_view head = received.substr(0, *headLength);
  THttpFrame frame;
  frame.HeadBytes = *headLength;
  frame.Method = std::string(head.substr(0, head.find_first_of(" \r\n")));
  std::optional<size_t> length;
  bool badLength = false;
  bool transferEncoding = false;
  ForEachHeader(head, [&](std::string_view name, std::string_view value) {
    if (SameTextAscii(name, "Content-Length")) {
      const std::optional<size_t> parsed = ParseLength(value);
      // Repeated Content-Length headers pass only when they agree. One unreadable value marks the
      // head bad even if a later one parses.
      badLength = badLength || !parsed || (length && *length != *parsed);
      length = parsed;
    } else if (SameTextAscii(name, "Transfer-Encoding")) {
      transferEncoding = true;
    } else if (SameTextAscii(name, "Expect")) {
      // When several Expect headers are present, the last one decides.
      frame.ExpectContinue = SameTextAscii(value, "100-continue");
    }
  });
  // Checked first, so Transfer-Encoding wins over any Content-Length, matching or not.
  if (transferEncoding) return Refused(411, "a request body must come with its Content-Length");
  if (badLength) return Refused(400, "malformed Content-Length");
  // Without a Content-Length the body is empty.
  frame.BodyBytes = length.value_or(0);
  if (frame.BodyBytes > limits.MaxBodyBytes) {
    return Refused(413, "request body of " + std::to_string(frame.BodyBytes) +
                            " bytes, more than " + std::to_string(limits.MaxBodyBytes));
  }
  // Otherwise the frame stays kIncomplete, with HeadBytes, BodyBytes and ExpectContinue already
  // set.
  if (received.size() >= frame.Bytes()) frame.State = TState::kComplete;
  return frame;
}

std::string WithoutExpect(std::string_view head) {
  std::string kept;
  kept.reserve(head.size());
  size_t start = 0;
  while (start < head.size()) {
    // The min keeps a last line that has no LF inside the head. Each kept line keeps its own line
    // ending.
    const size_t end = std::min(head.find('\n', start), head.size() - 1);
    const std::string_view line = head.substr(start, end + 1 - start);
    const size_t colon = line.find(':');
    // start > 0 keeps the request line even if it begins with "Expect:".
    const bool expect = start > 0 && colon != std::string_view::npos &&
                        SameTextAscii(line.substr(0, colon), "Expect");
    if (!expect) kept += line;
    start = end + 1;
  }
  return kept;
}

std::string RefusalAnswer(int status, std::string_view reason) {
  // For RefusalAnswer(411, "x") the body is "x\n" and Content-Length is 2. A status not in
  // ReasonPhrase gets the phrase "Error".
  const std::string body = std::string(reason) + "\n";
  return "HTTP/1.1 " + std::to_string(status) + " " + std::string(ReasonPhrase(status)) +
         "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

}  // namespace xel2::appserver
