#include "util/boot_log.h"

#include <atomic>
#include <cstdio>

#include "platform/file_handle.h"
#include "platform/paths.h"
#include "util/client_env.h"
#include "util/exceptions.h"

namespace xel2 {

namespace {

std::atomic<BootLogClock>& Clock() {
  static std::atomic<BootLogClock> clock{nullptr};
  return clock;
}

TDateTime Now() {
  const BootLogClock clock = Clock().load();
  return clock ? clock() : NowLocal();
}

bool IsMidnight(const TimeParts& time) {
  return time.Hour == 0 && time.Minute == 0 && time.Second == 0 && time.Millisecond == 0;
}

std::string TimeStamp(TDateTime now) {
  DateParts date;
  TimeParts time;
  DecodeDateTime(now, date, time);
  char stamp[32];
  if (IsMidnight(time)) {
    std::snprintf(stamp, sizeof stamp, "%02d.%02d.%04d", date.Day, date.Month, date.Year);
  } else {
    std::snprintf(stamp, sizeof stamp, "%02d.%02d.%04d %02d:%02d:%02d", date.Day, date.Month,
                  date.Year, time.Hour, time.Minute, time.Second);
  }
  return stamp;
}

}  // namespace

void InitBootLog() {
  ClientEnv& env = ClientEnvironment();
  env.BootLogDir = platform::UserDataDir() + env.AppName + "/ClientLog/";
  platform::CreateDirectories(env.BootLogDir);
}

void BootLog(std::string_view text) noexcept {
  try {
    const ClientEnv& env = ClientEnvironment();
    // Before InitBootLog there is no folder; a bare file name would land in the current one.
    if (env.BootLogDir.empty()) return;
    platform::AppendToFile(env.BootLogDir + BootLogFileName(env.LogSuffix),
                           BootLogLine(Now(), text));
  } catch (...) {
    // Logging must never change what the caller does; the line is lost.
  }
}

void LogException(const std::exception& e) noexcept {
  try {
    BootLog(ExceptionClassName(e) + ": " + e.what());
  } catch (...) {
  }
}

std::string BootLogFileName(std::string_view logSuffix) {
  if (logSuffix.empty()) return "XelBoot.log";
  std::string name = "XelBoot_";
  for (char c : logSuffix) name += platform::IsPathSeparator(c) ? '_' : c;
  return name + ".log";
}

std::string BootLogLine(TDateTime now, std::string_view text) {
  std::string line = TimeStamp(now);
  line += ' ';
  line += text;
  line += '\n';
  return line;
}

void SetBootLogClock(BootLogClock clock) noexcept {
  Clock().store(clock);
}

}  // namespace xel2
