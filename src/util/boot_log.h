// The boot log: one time-stamped line per stage of start-up, connection and update, appended
// to a plain file in the user's data folder. Logging never fails its caller: a line that cannot
// be written is lost.
//
// Lines are UTF-8 with a LF line end, like every file this program writes; each line goes out
// in one append, so logs shared with other processes do not mix parts of lines.
#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "platform/datetime.h"

namespace xel2 {

// Sets BootLogDir of the client environment to UserDataDir() + AppName + "/ClientLog/" and
// creates it with its parents. Throws std::system_error only when there is no user data
// folder; a folder that cannot be created shows only as lost lines.
void InitBootLog();

// Appends "dd.mm.yyyy hh:mm:ss Text" (without the time at exactly midnight) to BootLogDir +
// BootLogFileName(LogSuffix). Writes nothing before InitBootLog. Any thread.
void BootLog(std::string_view text) noexcept;

// BootLog of the exception's class name, ": " and its message.
void LogException(const std::exception& e) noexcept;

// "XelBoot.log" for an empty suffix, else "XelBoot_" + suffix + ".log". A path separator in
// the suffix (it comes from the command line) becomes '_', so the log always stays in its
// folder.
std::string BootLogFileName(std::string_view logSuffix);

// The line for Text written at Now, with its line end.
std::string BootLogLine(TDateTime now, std::string_view text);

// Where BootLog takes the time from; nullptr restores the local clock. For tests.
using BootLogClock = TDateTime (*)();
void SetBootLogClock(BootLogClock clock) noexcept;

}  // namespace xel2
