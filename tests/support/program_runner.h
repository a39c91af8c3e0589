// The programs tests start (the executables under test, openssl, a proxy, objcopy), through
// the platform's one spawn: no shell, standard input from /dev/null so no program waits for a
// user, each in a process group of its own so that one that hangs is ended together with
// everything it started, and every run bounded in time.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/spawn.h"

namespace xel2::testing {

struct Command {
  std::string Program;  // a path; PATH is not searched
  std::vector<std::string> Arguments = {};
  // The whole environment of the program, "NAME=value" entries; nullopt: the test's own.
  std::optional<std::vector<std::string>> Environment = std::nullopt;
  // The program's current folder; empty keeps the test's.
  std::string WorkDir = {};
};

struct RunResult {
  pid_t Pid = -1;
  int ExitCode = -1;  // 128 + signal for a program ended by a signal
  bool TimedOut = false;
  std::string Out;  // standard output of the program and of every process that inherited it
  std::string Err;
};

// Everything a failed expectation on a run should show: the exit, both outputs.
std::string Describe(const RunResult& run);

// Runs the program until it has ended and every process holding its standard output or error
// (the processes it started and that inherited them) has closed them, so a client the program
// starts at its end has finished too when this returns. After timeout the program's process
// group is killed and the result says TimedOut. Throws std::system_error when the program
// cannot be started.
RunResult RunToEnd(const Command& command, std::chrono::milliseconds timeout);

// What a helper tool (objcopy, mkversion, openssl) gets: ample for one small job on a loaded
// machine under the sanitizers.
inline constexpr std::chrono::milliseconds kToolTimeout{30000};

// Runs a helper tool to its end; throws std::runtime_error with Describe of the run when it
// fails, is killed or times out, std::system_error when it cannot be started.
void RunTool(const Command& command, std::chrono::milliseconds timeout = kToolTimeout);

// Where a RunningProgram's standard output goes; standard error always goes to its log file.
enum class StandardOutput { kToLog, kToPipe };

// A program that runs beside the test. Stopped when the object dies: SIGTERM, a bounded wait,
// then SIGKILL of its group. One thread.
class RunningProgram {
 public:
  // Standard error goes to logFile (created or truncated), standard output there too or to a
  // pipe ReadLine reads. Throws std::system_error when the program cannot be started.
  RunningProgram(const Command& command, const std::string& logFile,
                 StandardOutput output = StandardOutput::kToLog);
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  pid_t Pid() const { return child_.Pid(); }

  // The next line of standard output without its line end; throws std::runtime_error when the
  // output ends, is not a pipe, or no line comes within timeout.
  std::string ReadLine(std::chrono::milliseconds timeout);

  // Whether the program has ended. It is not reaped (an ended program stays a zombie until
  // Wait or the object's end), so its pid is not reused while a test still names it.
  bool HasEnded() { return child_.HasEnded(); }

  // Waits for the end, reaps the program and answers its exit status (128 + signal for a
  // killed one); throws std::runtime_error when it does not end within timeout.
  int Wait(std::chrono::milliseconds timeout);

 private:
  void Stop() noexcept;

  platform::ChildProcess child_;
  platform::UniqueFd output_;
  std::string pending_;
};

}  // namespace xel2::testing
