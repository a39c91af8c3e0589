/*
 * Starts test programs through posix_spawn, each with standard input from /dev/null, only the
 * given environment and a new process group of its own. RunToEnd polls the read ends of two pipes
 * in short slices and reaps the child without blocking. It returns only once both pipes have
 * reached end of file and the program has exited, or once the deadline passes. TProcess keeps the
 * pid and the read end of an output pipe. ReadLine gathers bytes in pending_ until a newline
 * arrives, and the destructor calls Stop before closing that pipe.
 */
#include "e2e/e2e_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <stdexcept>

namespace xel2::e2e {

namespace {

using Clock = std::chrono::steady_clock;

// How long a poll waits before the loop looks at the program's exit again; it bounds nothing
// but the delay between an exit and its notice.
constexpr int kPollSliceMs = 50;
// How long a stopped program gets to end on SIGTERM before its group is killed.
constexpr auto kStopGrace = std::chrono::seconds(5);

class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* Get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// Clears the child's signal mask, resets signals to their default actions and puts the child in a
// new group whose id is its pid, which is what lets killpg(pid, ...) reach the program and every
// process it started.
class SpawnAttributes {
 public:
  SpawnAttributes() {
    posix_spawnattr_init(&attr_);
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr_, &none);
    posix_spawnattr_setsigdefault(&attr_, &all);
    posix_spawnattr_setpgroup(&attr_, 0);
    posix_spawnattr_setflags(
        &attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attr_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  const posix_spawnattr_t* Get() const { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

// Owns one descriptor; a move hands it over and leaves the source at -1, so each descriptor is
// closed once, by its last owner.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { Close(); }
  Fd(Fd&& other) noexcept : fd_(other.Release()) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      Close();
      fd_ = other.Release();
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int Get() const { return fd_; }
  bool Open() const { return fd_ >= 0; }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd Read;
  Fd Write;
};

Pipe MakePipe() {
  int ends[2];
  // O_CLOEXEC keeps both ends out of the spawned program except through the dup2 onto 1 and 2; a
  // stray inherited write end would keep the pipe from ever reaching end of file.
  if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  Pipe pipe;
  pipe.Read = Fd(ends[0]);
  pipe.Write = Fd(ends[1]);
  return pipe;
}

// The pointers borrow the strings' buffers, so the strings must outlive every use of the result;
// the trailing null ends the argv or envp list.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  pointers.reserve(strings.size() + 1);
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Standard input is always /dev/null: no program under test may wait for a user.
pid_t Spawn(const TCommand& command, int outFd, int errFd) {
  FileActions actions;
  posix_spawn_file_actions_addopen(actions.Get(), 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(actions.Get(), outFd, 1);
  posix_spawn_file_actions_adddup2(actions.Get(), errFd, 2);
  if (!command.WorkDir.empty()) {
    posix_spawn_file_actions_addchdir_np(actions.Get(), command.WorkDir.c_str());
  }
  const SpawnAttributes attributes;
  std::vector<std::string> argv{command.Program};
  argv.insert(argv.end(), command.Arguments.begin(), command.Arguments.end());
  std::vector<std::string> envp = command.Environment;
  pid_t pid = -1;
  // The vectors returned by Pointers are temporaries that live until the end of this full
  // expression, which covers the whole posix_spawn call.
  const int error = posix_spawn(&pid, command.Program.c_str(), actions.Get(), attributes.Get(),
                                Pointers(argv).data(), Pointers(envp).data());
  if (error != 0) throw std::runtime_error("cannot start " + command.Program);
  return pid;
}

int ExitStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // For example, a program ended by SIGKILL (9) reports 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

bool TryReap(pid_t pid, int& exitCode) {
  int status = 0;
  if (waitpid(pid, &status, WNOHANG) != pid) return false;
  exitCode = ExitStatus(status);
  return true;
}

int Reap(pid_t pid) {
  int status = 0;
  // Retries only calls cut short by a signal; any other failure leaves status at 0, which reads as
  // exit code 0.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return ExitStatus(status);
}

int MillisecondsUntil(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  // Clamped at 0 so that poll returns at once after the deadline instead of getting a negative
  // timeout, which would make it wait without end.
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// Appends what fd has to text; closes fd at its end.
void Drain(Fd& fd, std::string& text) {
  char buffer[16384];
  const ssize_t count = read(fd.Get(), buffer, sizeof buffer);
  if (count > 0) {
    text.append(buffer, static_cast<size_t>(count));
  } else if (count == 0 || errno != EINTR) {
    fd.Close();
  }
}

}  // namespace

TRunResult RunToEnd(const TCommand& command, std::chrono::milliseconds timeout) {
  Pipe out = MakePipe();
  Pipe err = MakePipe();
  const pid_t pid = Spawn(command, out.Write.Get(), err.Write.Get());
  // The parent's copies of the write ends must go, or end of file would never come once the
  // program and its children close theirs.
  out.Write.Close();
  err.Write.Close();

  TRunResult result;
  result.Pid = pid;
  bool reaped = false;
  const Clock::time_point deadline = Clock::now() + timeout;
  // Output is still awaited after the program exits, because processes it started may hold the
  // pipes open.
  while (out.Read.Open() || err.Read.Open() || !reaped) {
    if (Clock::now() >= deadline) {
      result.TimedOut = true;
      break;
    }
    std::array<pollfd, 2> fds{};
    nfds_t count = 0;
    for (Fd* fd : {&out.Read, &err.Read}) {
      if (fd->Open()) fds[count++] = {fd->Get(), POLLIN, 0};
    }
    // For example, with 30 ms left before the deadline, poll waits 30 ms rather than the 50 ms
    // slice.
    poll(fds.data(), count, std::min(kPollSliceMs, MillisecondsUntil(deadline)));
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == out.Read.Get()) Drain(out.Read, result.Out);
      if (fds[i].fd == err.Read.Get()) Drain(err.Read, result.Err);
    }
    if (!reaped) reaped = TryReap(pid, result.ExitCode);
  }
  if (result.TimedOut) {
    // Kills the whole group, so children still holding the pipes end too.
    killpg(pid, SIGKILL);
    // Blocks until SIGKILL has ended the program, so it is never left as a zombie.
    if (!reaped) result.ExitCode = Reap(pid);
  }
  return result;
}

TProcess::TProcess(const TCommand& command, const std::string& errorFile, bool pipeOutput) {
  Fd error(open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!error.Open()) throw std::runtime_error("cannot create " + errorFile);
  if (!pipeOutput) {
    // Without a pipe, standard output and standard error share the one truncated file.
    pid_ = Spawn(command, error.Get(), error.Get());
    return;
  }
  Pipe out = MakePipe();
  pid_ = Spawn(command, out.Write.Get(), error.Get());
  // Only the read end is kept; the parent's write end and error descriptor close when this scope
  // ends.
  output_ = out.Read.Release();
}

TProcess::~TProcess() {
  Stop();
  if (output_ >= 0) close(output_);
}

std::string TProcess::ReadLine(std::chrono::milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    // Earlier reads may already have buffered a whole line, or several.
    if (const size_t end = pending_.find('\n'); end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return line;
    }
    if (output_ < 0) throw std::runtime_error("the program's output is not read");
    pollfd fd{output_, POLLIN, 0};
    // A poll error also ends in this exception.
    if (poll(&fd, 1, MillisecondsUntil(deadline)) <= 0) {
      throw std::runtime_error("no line of output in time");
    }
    char buffer[4096];
    const ssize_t count = read(output_, buffer, sizeof buffer);
    if (count == 0) throw std::runtime_error("the output ended");
    // A failed read, such as one interrupted by a signal, appends nothing and the loop tries
    // again.
    if (count > 0) pending_.append(buffer, static_cast<size_t>(count));
  }
}

bool TProcess::HasEnded() const {
  siginfo_t info{};
  // WNOWAIT leaves the ended child waitable, so Stop can still reap it.
  return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid_;
}

void TProcess::Stop() noexcept {
  // pid_ is -1 after a first call, so the destructor's call after an earlier Stop does nothing.
  if (pid_ <= 0) return;
  int exitCode = 0;
  if (!TryReap(pid_, exitCode)) {
    // SIGTERM goes to the program alone; only after the grace period does SIGKILL reach its whole
    // group.
    kill(pid_, SIGTERM);
    const Clock::time_point deadline = Clock::now() + kStopGrace;
    bool reaped = false;
    while (!(reaped = TryReap(pid_, exitCode)) && Clock::now() < deadline) {
      // poll with no descriptors serves as a 10 ms sleep between reap attempts.
      poll(nullptr, 0, 10);
    }
    if (!reaped) {
      killpg(pid_, SIGKILL);
      Reap(pid_);
    }
  }
  pid_ = -1;
}

}  // namespace xel2::e2e
