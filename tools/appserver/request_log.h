// The request log: one line per request with what identifies it (peer, method, session, task
// tag and action), the sizes and the outcome. Task bodies never reach it: they may carry
// password digests.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/datetime.h"
#include "platform/file_handle.h"

namespace xel2::appserver {

struct TLogEntry {
  std::string Peer;       // "address:port"; the CORBA face: "corba address:port"
  std::string Method;     // the protocol method, or the HTTP method for a refused request
  std::string SessionId;  // as sent
  std::string TaskTag;
  std::string Action;
  size_t RequestBytes = 0;  // the HTTP body as received
  size_t AnswerBytes = 0;   // the HTTP body as sent
  bool Binary = false;      // the task came as the body
  bool Packed = false;      // the answer went out packed
  int HttpStatus = 200;
  std::string Status;  // "ok", "job <N>", "error <code>", or the reason of a refusal
};

// The line for an entry written at now, with its LF: the time as DateTimeToText writes it,
// then "peer method session=S task=TAG/ACTION in=N[ binary] out=N[ packed] http=C status".
// Every text taken from the request is made safe with LogSafe, so a request cannot forge
// lines.
std::string RequestLogLine(TDateTime now, const TLogEntry& entry);

// Thread-safe. Lines go to the file (appended, created when missing) or, without one, to
// standard error. A line that cannot be written is lost; logging never fails a request.
class TRequestLog {
 public:
  // path empty: standard error.
  explicit TRequestLog(std::string path);

  void Write(const TLogEntry& entry);
  // A line of the server's own (start, stop), with the time in front.
  void Note(std::string_view text);

 private:
  void Emit(const std::string& line);

  const bool toFile_;
  platform::KeptLogFile file_;
  std::mutex mutex_;
};

}  // namespace xel2::appserver
