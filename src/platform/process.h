// Processes: waiting for one that another program started, and starting programs without a
// shell.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace xel2::platform {

enum class WaitResult { kEnded, kTimedOut };

// How ProcessHandle learns that the process ended. kAuto uses a pidfd and falls back to
// polling when the kernel has none or a sandbox forbids it; kPolling forces the fallback (a
// seam for tests).
enum class WaitMethod { kAuto, kPolling };

// A process opened for waiting only. Movable, not copyable; the pidfd is closed with the
// object. Polling cannot tell a process from a later one that reuses its pid, so prefer the
// pidfd wherever the kernel has it.
class ProcessHandle {
 public:
  // nullopt when no process has that pid (or pid <= 0). Throws std::system_error for other
  // failures of pidfd_open.
  static std::optional<ProcessHandle> Open(pid_t pid, WaitMethod method = WaitMethod::kAuto);

  ~ProcessHandle();
  ProcessHandle(ProcessHandle&& other) noexcept;
  ProcessHandle& operator=(ProcessHandle&& other) noexcept;
  ProcessHandle(const ProcessHandle&) = delete;
  ProcessHandle& operator=(const ProcessHandle&) = delete;

  // Waits up to timeout_ms (>= 0) milliseconds for the process to end. A process that ended
  // but was not yet reaped by its parent (a zombie) counts as ended. Throws std::system_error
  // when the wait itself fails.
  WaitResult Wait(int timeout_ms);

  pid_t Pid() const { return pid_; }
  bool UsesPidfd() const { return pidfd_ >= 0; }

 private:
  ProcessHandle(pid_t pid, int pidfd) : pid_(pid), pidfd_(pidfd) {}
  WaitResult WaitPidfd(int timeout_ms);
  WaitResult WaitPolling(int timeout_ms);

  pid_t pid_ = 0;
  int pidfd_ = -1;
};

// Starts program (a path, resolved by ResolvePath; no search of PATH) with arguments, each
// element reaching the program as one argv entry exactly as given: no shell, no quoting. The
// program inherits the current folder, the environment and the standard streams, and no other
// descriptor; signal dispositions and the signal mask start at their defaults (Spawn with its
// default options). Does not wait; answers the pid.
// The process is reaped by a detached thread of ours when it ends, so it never lingers as a
// zombie; the pid is therefore informative only and must not be waited for with waitpid.
// Throws std::system_error naming the program when it cannot be started.
pid_t StartProcess(std::string_view program, const std::vector<std::string>& arguments);

}  // namespace xel2::platform
