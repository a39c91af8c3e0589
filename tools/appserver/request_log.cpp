/*
 * Formats each request into one line and sends all lines through Emit. Emit serialises writers
 * from every thread on one mutex, writing to the kept log file or, with no path, to standard error
 * flushed per line.
 */
#include "appserver/request_log.h"

#include <cstdio>

#include "appserver/task.h"
#include "platform/file_handle.h"
#include "util/sys_utils.h"

namespace xel2::appserver {

namespace {

std::string Stamp(TDateTime now) {
  // A formatting failure yields "?" so the line is still written.
  try {
    return DateTimeToText(now);
  } catch (const std::exception&) {
    return "?";
  }
}

}  // namespace

std::string RequestLogLine(TDateTime now, const TLogEntry& entry) {
  std::string line = Stamp(now) + " " + LogSafe(entry.Peer) + " " + LogSafe(entry.Method);
  line += " session=" + LogSafe(entry.SessionId);
  line += " task=" + LogSafe(entry.TaskTag) + "/" + LogSafe(entry.Action);
  line += " in=" + std::to_string(entry.RequestBytes);
  if (entry.Binary) line += " binary";
  line += " out=" + std::to_string(entry.AnswerBytes);
  if (entry.Packed) line += " packed";
  line += " http=" + std::to_string(entry.HttpStatus) + " " + LogSafe(entry.Status) + "\n";
  return line;
}

TRequestLog::TRequestLog(std::string path) : toFile_(!path.empty()), file_(std::move(path)) {}

void TRequestLog::Write(const TLogEntry& entry) {
  Emit(RequestLogLine(NowLocal(), entry));
}

void TRequestLog::Note(std::string_view text) {
  Emit(Stamp(NowLocal()) + " " + std::string(text) + "\n");
}

void TRequestLog::Emit(const std::string& line) {
  std::lock_guard lock(mutex_);
  // toFile_ is fixed at construction from whether the path was empty.
  if (toFile_) {
    file_.Append(line);
    return;
  }
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace xel2::appserver
