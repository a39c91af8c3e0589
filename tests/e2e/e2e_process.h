// The processes of the end-to-end tests: programs started without a shell, with an environment
// of their own (never the test's), each in a process group of its own, so that a program that
// hangs is ended together with everything it started.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace xel2::e2e {

struct TCommand {
  std::string Program;  // a path; PATH is not searched
  std::vector<std::string> Arguments;
  // The whole environment of the program, "NAME=value" entries.
  std::vector<std::string> Environment;
  // The program's current folder; empty keeps the test's.
  std::string WorkDir;
};

struct TRunResult {
  pid_t Pid = -1;
  int ExitCode = -1;  // 128 + signal for a program ended by a signal
  bool TimedOut = false;
  std::string Out;  // standard output of the program and of every process that inherited it
  std::string Err;
};

// Runs the program until it has ended and every process holding its standard output or error
// (the processes it started and that inherited them) has closed them, so a client the program
// starts at its end has finished too when this returns. After timeout the program's process
// group is killed and the result says TimedOut. Throws std::runtime_error when the program
// cannot be started.
TRunResult RunToEnd(const TCommand& command, std::chrono::milliseconds timeout);

// A running program whose standard output the test may read line by line; standard error goes
// to a file. Ended when the object dies: SIGTERM, a bounded wait, then SIGKILL of its group.
class TProcess {
 public:
  // pipeOutput false sends standard output to errorFile too. Throws std::runtime_error when
  // the program cannot be started.
  TProcess(const TCommand& command, const std::string& errorFile, bool pipeOutput);
  ~TProcess();
  TProcess(const TProcess&) = delete;
  TProcess& operator=(const TProcess&) = delete;

  pid_t Pid() const { return pid_; }

  // The next line of standard output without its line end; throws std::runtime_error when the
  // output ends or no line comes within timeout.
  std::string ReadLine(std::chrono::milliseconds timeout);

  // Whether the program has ended. It is not reaped (an ended program stays a zombie until the
  // object dies), so its pid is not reused while a test still names it.
  bool HasEnded() const;

 private:
  void Stop() noexcept;

  pid_t pid_ = -1;
  int output_ = -1;
  std::string pending_;
};

}  // namespace xel2::e2e
