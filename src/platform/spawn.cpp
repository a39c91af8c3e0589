#include "platform/spawn.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/fs_error.h"
#include "platform/paths.h"

extern char** environ;

namespace xel2::platform {
namespace {

constexpr int kFirstNonStandardFd = 3;

class SpawnAttributes {
 public:
  explicit SpawnAttributes(bool ownGroup) {
    posix_spawnattr_init(&attr_);
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr_, &none);
    posix_spawnattr_setsigdefault(&attr_, &all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (ownGroup) {
      posix_spawnattr_setpgroup(&attr_, 0);
      flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attr_, flags);
  }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attr_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;

  const posix_spawnattr_t* Get() const { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;

  // Each throws std::system_error when the action cannot be recorded (out of memory).
  void Dup(int from, int to) { Check(posix_spawn_file_actions_adddup2(&actions_, from, to)); }
  void ChangeFolder(int folder) { Check(posix_spawn_file_actions_addfchdir_np(&actions_, folder)); }
  void CloseNonStandard() {
    Check(posix_spawn_file_actions_addclosefrom_np(&actions_, kFirstNonStandardFd));
  }
  const posix_spawn_file_actions_t* Get() const { return &actions_; }

 private:
  static void Check(int error) {
    if (error != 0) throw std::system_error(error, std::generic_category(), "posix_spawn action");
  }
  posix_spawn_file_actions_t actions_;
};

// A descriptor the child gets as a standard one must not itself be 0, 1 or 2: the dup2 onto
// one standard descriptor could overwrite another that is still to be copied. Only a caller
// that runs with a standard stream closed meets this.
UniqueFd AboveStandard(UniqueFd fd) {
  if (fd.Get() >= kFirstNonStandardFd) return fd;
  UniqueFd moved(fcntl(fd.Get(), F_DUPFD_CLOEXEC, kFirstNonStandardFd));
  if (!moved.Valid()) throw std::system_error(errno, std::generic_category(), "fcntl F_DUPFD");
  return moved;
}

UniqueFd OpenForChild(const std::string& path, int flags, const char* operation) {
  UniqueFd fd(open(path.c_str(), flags | O_CLOEXEC, 0644));
  if (!fd.Valid()) throw FileError(errno, operation, path);
  return AboveStandard(std::move(fd));
}

// The two ends of one standard stream: the one the child gets, the one the caller keeps.
struct StreamEnds {
  UniqueFd Child;
  UniqueFd Caller;
};

StreamEnds MakePipe(bool childReads) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe2");
  UniqueFd read(ends[0]);
  UniqueFd write(ends[1]);
  if (childReads) return {AboveStandard(std::move(read)), std::move(write)};
  return {AboveStandard(std::move(write)), std::move(read)};
}

StreamEnds Prepare(const StreamTarget& target, int standardFd) {
  const bool input = standardFd == STDIN_FILENO;
  switch (target.How) {
    case StreamTarget::Kind::kFile:
      return {OpenForChild(target.Path, input ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC, "open"),
              {}};
    case StreamTarget::Kind::kPipe:
      return MakePipe(input);
    case StreamTarget::Kind::kSameAsOutput:
      if (standardFd != STDERR_FILENO) {
        throw std::invalid_argument("only standard error can go where standard output goes");
      }
      return {};
    case StreamTarget::Kind::kInherit:
      break;
  }
  return {};
}

std::string ProgramFile(std::string_view program) {
  std::string path = ResolvePath(program);
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (!error) path = absolute.string();
  return path;
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  pointers.reserve(strings.size() + 1);
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

int ExitStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Our own child can always be waited for: when no pidfd can be had (an old kernel, a
// sandbox, no descriptor left), the handle polls. None only when the child is gone already,
// which happens only where SIGCHLD is ignored and the kernel reaped it.
std::optional<ProcessHandle> HandleOf(pid_t pid) {
  try {
    if (auto handle = ProcessHandle::Open(pid)) return handle;
  } catch (const std::system_error&) {
  }
  return ProcessHandle::Open(pid, WaitMethod::kPolling);
}

int Milliseconds(std::chrono::milliseconds duration) {
  return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(duration.count(), 0, INT_MAX));
}

// A thread per child keeps SIGCHLD and every other child of the process alone (a handler or
// SIG_IGN would steal the exit status of children that other code waits for), and a child
// that outlives us is reaped by init. When no thread can be made, the child stays a zombie
// only until this process ends.
void ReapInBackground(pid_t pid) {
  try {
    std::thread([pid] {
      while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
  }
}

}  // namespace

ChildProcess::ChildProcess(pid_t pid, bool ownGroup)
    : pid_(pid), ownGroup_(ownGroup), handle_(HandleOf(pid)) {}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      ownGroup_(other.ownGroup_),
      owned_(std::exchange(other.owned_, false)),
      handle_(std::move(other.handle_)),
      status_(other.status_),
      input_(std::move(other.input_)),
      output_(std::move(other.output_)),
      error_(std::move(other.error_)) {}

ChildProcess::~ChildProcess() {
  if (pid_ <= 0 || !owned_ || status_) return;
  if (!HasEnded()) {
    if (ownGroup_) {
      killpg(pid_, SIGKILL);
    } else {
      kill(pid_, SIGKILL);
    }
  }
  // A destructor cannot report; the only failure left is a child someone else reaped.
  try {
    Reap();
  } catch (const std::system_error&) {
  }
}

std::optional<int> ChildProcess::Wait(std::chrono::milliseconds timeout) {
  if (status_) return status_;
  if (handle_ && handle_->Wait(Milliseconds(timeout)) == WaitResult::kTimedOut) {
    return std::nullopt;
  }
  return Reap();
}

int ChildProcess::Wait() {
  return status_ ? *status_ : Reap();
}

int ChildProcess::Reap() {
  int status = 0;
  pid_t reaped;
  while ((reaped = waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
  }
  if (reaped < 0) {
    throw std::system_error(errno, std::generic_category(), "waitpid " + std::to_string(pid_));
  }
  status_ = ExitStatus(status);
  return *status_;
}

bool ChildProcess::HasEnded() {
  return status_ || !handle_ || handle_->Wait(0) == WaitResult::kEnded;
}

void ChildProcess::Signal(int signal) {
  if (owned_ && !status_) kill(pid_, signal);
}

void ChildProcess::SignalGroup(int signal) {
  if (ownGroup_) killpg(pid_, signal);
}

pid_t ChildProcess::Detach() {
  if (owned_ && !status_) ReapInBackground(pid_);
  owned_ = false;
  return pid_;
}

ChildProcess Spawn(std::string_view program, const std::vector<std::string>& arguments,
                   const SpawnOptions& options) {
  const std::string path = ProgramFile(program);
  StreamEnds input = Prepare(options.Input, STDIN_FILENO);
  StreamEnds output = Prepare(options.Output, STDOUT_FILENO);
  StreamEnds error = Prepare(options.Error, STDERR_FILENO);
  UniqueFd folder;
  if (!options.WorkingFolder.empty()) {
    folder = OpenForChild(ResolvePath(options.WorkingFolder), O_PATH | O_DIRECTORY, "open folder");
  }

  FileActions actions;
  if (input.Child.Valid()) actions.Dup(input.Child.Get(), STDIN_FILENO);
  if (output.Child.Valid()) actions.Dup(output.Child.Get(), STDOUT_FILENO);
  if (error.Child.Valid()) actions.Dup(error.Child.Get(), STDERR_FILENO);
  if (options.Error.How == StreamTarget::Kind::kSameAsOutput) {
    actions.Dup(STDOUT_FILENO, STDERR_FILENO);
  }
  if (folder.Valid()) actions.ChangeFolder(folder.Get());
  actions.CloseNonStandard();

  std::vector<std::string> argv{path};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<std::string> environment = options.Environment.value_or(std::vector<std::string>{});
  const SpawnAttributes attributes(options.OwnProcessGroup);
  pid_t pid = -1;
  const int failure =
      posix_spawn(&pid, path.c_str(), actions.Get(), attributes.Get(), Pointers(argv).data(),
                  options.Environment ? Pointers(environment).data() : environ);
  if (failure != 0) throw FileError(failure, "start", path);

  ChildProcess child(pid, options.OwnProcessGroup);
  child.input_ = std::move(input.Caller);
  child.output_ = std::move(output.Caller);
  child.error_ = std::move(error.Caller);
  return child;
}

}  // namespace xel2::platform
