#include "util/boot_log.h"

#include <atomic>

#include "platform/file_handle.h"
#include "platform/paths.h"
#include "util/client_env.h"
#include "util/exceptions.h"
#include "util/format_settings.h"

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
  std::string line = DateTimeToStr(now);
  line += ' ';
  line += text;
  line += '\n';
  return line;
}

void SetBootLogClock(BootLogClock clock) noexcept {
  Clock().store(clock);
}

}  // namespace xel2
