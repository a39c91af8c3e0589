// Programs the tests need beside them (the openssl command, a proxy), started without a
// shell. The output goes to a file, so a failing command can be shown in the test's message.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace xel2::testing {

// A running program, stopped (SIGTERM, then waited for) when the object dies.
class ChildProcess {
 public:
  // Starts program (a path) with arguments; standard output and error go to outputFile
  // (created or truncated). Throws std::runtime_error when it cannot be started.
  ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
               const std::string& outputFile);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Waits for the end and answers the exit status (128 + signal for a killed program).
  int Wait();
  // Whether the program still runs (false once it ended).
  bool Running();
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  bool ended_ = false;
  int status_ = 0;
};

// Runs command (the program's path, then its arguments) to its end, its output going where
// the test's goes; answers the exit status (128 + signal for a killed program), 127 when it
// could not be started.
int RunTool(const std::vector<std::string>& command);

// Runs program to its end; throws std::runtime_error with its output when the exit status is
// not 0.
void RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                const std::string& outputFile);

}  // namespace xel2::testing
