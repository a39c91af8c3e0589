/*
 * Waits for a process to end, either through a pidfd that poll reports readable once the process
 * ends, or by checking every 10 ms whether the pid still names a live, non-zombie process. Open
 * chooses the method once, and Wait dispatches on whether a pidfd was kept. Both waits count
 * against a steady-clock deadline, so retries and sleeps do not add to the requested timeout.
 * StartProcess leaves the start to Spawn and returns the detached pid.
 */
#include "platform/process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/spawn.h"

namespace xel2::platform {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kPollingStep = std::chrono::milliseconds(10);

int OpenPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  // Flags are 0; on failure it gives -1 with errno set, which Open reads to choose between
  // nullopt, polling and throwing.
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  errno = ENOSYS;
  return -1;
#endif
}

// The state letter of /proc/<pid>/stat, '\0' when the file cannot be read. The command name
// before it is in parentheses and may itself hold ')' and blanks, so look after the last ')'.
char ProcessState(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return '\0';
  char buffer[512];
  ssize_t size;
  do {
    size = read(fd, buffer, sizeof buffer);
  } while (size < 0 && errno == EINTR);
  close(fd);
  if (size <= 0) return '\0';
  const std::string_view text(buffer, static_cast<size_t>(size));
  const size_t close_paren = text.rfind(')');
  // The state letter follows the last ')' after one blank. For "12 (a) b) S 1", rfind finds the
  // second ')' and the letter is 'S'.
  if (close_paren == std::string_view::npos || close_paren + 2 >= text.size()) return '\0';
  return text[close_paren + 2];
}

bool ProcessExists(pid_t pid) {
  // EPERM means the pid exists but belongs to another user, so it still counts as existing.
  return kill(pid, 0) == 0 || errno == EPERM;
}

bool ProcessRunning(pid_t pid) {
  if (!ProcessExists(pid)) return false;
  const char state = ProcessState(pid);
  // An unreadable stat file ('\0') counts as running; only zombie 'Z' and dead 'X' count as ended.
  return state != 'Z' && state != 'X';
}

int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  // Clamped at 0 because poll would take a negative timeout as waiting forever.
  return static_cast<int>(std::max<int64_t>(0, left.count()));
}

}  // namespace

std::optional<ProcessHandle> ProcessHandle::Open(pid_t pid, WaitMethod method) {
  if (pid <= 0) return std::nullopt;
  if (method == WaitMethod::kAuto) {
    const int pidfd = OpenPidfd(pid);
    if (pidfd >= 0) return ProcessHandle(pid, pidfd);
    // EINVAL: a thread id rather than a process.
    if (errno == ESRCH || errno == EINVAL) return std::nullopt;
    // ENOSYS: an old kernel; EPERM: a sandbox that filters the call.
    if (errno != ENOSYS && errno != EPERM) {
      throw std::system_error(errno, std::generic_category(), "pidfd_open " + std::to_string(pid));
    }
  }
  // The polling path checks the pid up front, so a missing process gives nullopt just as ESRCH
  // does.
  if (!ProcessExists(pid)) return std::nullopt;
  return ProcessHandle(pid, -1);
}

ProcessHandle::~ProcessHandle() {
  if (pidfd_ >= 0) close(pidfd_);
}

ProcessHandle::ProcessHandle(ProcessHandle&& other) noexcept
    : pid_(other.pid_), pidfd_(std::exchange(other.pidfd_, -1)) {}

ProcessHandle& ProcessHandle::operator=(ProcessHandle&& other) noexcept {
  if (this != &other) {
    if (pidfd_ >= 0) close(pidfd_);
    pid_ = other.pid_;
    pidfd_ = std::exchange(other.pidfd_, -1);
  }
  return *this;
}

WaitResult ProcessHandle::Wait(int timeout_ms) {
  // A negative timeout becomes one check with no waiting.
  timeout_ms = std::max(timeout_ms, 0);
  return pidfd_ >= 0 ? WaitPidfd(timeout_ms) : WaitPolling(timeout_ms);
}

WaitResult ProcessHandle::WaitPidfd(int timeout_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  pollfd entry{pidfd_, POLLIN, 0};
  int ready;
  // Each retry after EINTR waits only for the time left.
  while ((ready = poll(&entry, 1, RemainingMs(deadline))) < 0 && errno == EINTR) {
  }
  if (ready < 0) {
    throw std::system_error(errno, std::generic_category(), "poll pidfd " + std::to_string(pid_));
  }
  return ready > 0 ? WaitResult::kEnded : WaitResult::kTimedOut;
}

WaitResult ProcessHandle::WaitPolling(int timeout_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (ProcessRunning(pid_)) {
    const int left = RemainingMs(deadline);
    if (left == 0) return WaitResult::kTimedOut;
    // With 25 ms it sleeps 10, 10, then 5, after which left is 0 and a still-running process gives
    // kTimedOut.
    std::this_thread::sleep_for(
        std::min<std::chrono::milliseconds>(kPollingStep, std::chrono::milliseconds(left)));
  }
  return WaitResult::kEnded;
}

pid_t StartProcess(std::string_view program, const std::vector<std::string>& arguments) {
  return Spawn(program, arguments).Detach();
}

}  // namespace xel2::platform
