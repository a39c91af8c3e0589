/*
 * Starts helper programs through posix_spawn, with no shell and no PATH search, handing on the
 * test's environment. ChildProcess sends the child's standard output and error into one file. Wait
 * or Running reaps the child once and caches its exit status, and the destructor signals a child
 * that is still running. RunProgram builds on ChildProcess and turns a nonzero status into an
 * exception carrying that file, while RunTool leaves the output where the test's goes.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <stdexcept>

extern char** environ;

namespace xel2::testing {

namespace {

// Owns the spawn file actions for one constructor call. It cannot be copied, since two copies
// would destroy the same actions.
class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t* Get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// A death by signal maps past 128: SIGTERM (15) gives 143; any other status gives -1.
int ExitStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

std::string ReadAll(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const std::string& outputFile) {
  SpawnActions actions;
  posix_spawn_file_actions_addopen(actions.Get(), 1, outputFile.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The child applies these in order: descriptor 1 is opened on the file, then copied to 2, so
  // both streams share one file offset.
  posix_spawn_file_actions_adddup2(actions.Get(), 1, 2);
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> pointers;
  // These point into argv's strings, which must stay unchanged until posix_spawn returns.
  for (std::string& argument : argv) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  const int error =
      posix_spawn(&pid_, program.c_str(), actions.Get(), nullptr, pointers.data(), environ);
  if (error != 0) throw std::runtime_error("cannot start " + program);
}

int RunTool(const std::vector<std::string>& command) {
  if (command.empty()) return 127;
  std::vector<std::string> argv = command;
  std::vector<char*> pointers;
  for (std::string& argument : argv) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0].c_str(), nullptr, nullptr, pointers.data(), environ) != 0)
    return 127;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return ExitStatus(status);
}

ChildProcess::~ChildProcess() {
  // Running reaps a child that has already ended, so only a live one gets SIGTERM, and Wait then
  // collects it.
  if (!Running()) return;
  kill(pid_, SIGTERM);
  Wait();
}

int ChildProcess::Wait() {
  if (!ended_) {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    status_ = ExitStatus(status);
    ended_ = true;
  }
  return status_;
}

bool ChildProcess::Running() {
  if (ended_) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    status_ = ExitStatus(status);
    ended_ = true;
  }
  return !ended_;
}

void RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                const std::string& outputFile) {
  ChildProcess child(program, arguments, outputFile);
  if (child.Wait() != 0) {
    throw std::runtime_error(program + " failed: " + ReadAll(outputFile));
  }
}

}  // namespace xel2::testing
