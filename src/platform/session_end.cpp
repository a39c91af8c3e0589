/*
 * Turns SIGTERM and SIGHUP into bytes on a non-blocking pipe, so a session end is noticed by
 * reading a descriptor rather than inside a handler. The constructor claims a process-wide flag,
 * makes the pipe, publishes its write end and installs the handlers, and the destructor reverses
 * these steps.
 */
#include "platform/session_end.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace xel2::platform {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP};

// The handler may run on any thread at any moment, so it sees only this lock-free descriptor.
std::atomic<int> g_write_fd{-1};
std::atomic<bool> g_installed{false};
struct sigaction g_previous[std::size(kSignals)];

static_assert(std::atomic<int>::is_always_lock_free);

void OnSessionEnd(int signal_number) {
  // write may change errno, and the interrupted code must find its own value afterwards.
  const int saved_errno = errno;
  const int fd = g_write_fd.load();
  if (fd >= 0) {
    const auto byte = static_cast<unsigned char>(signal_number);
    // A full pipe already says "pending"; losing this byte loses nothing.
    [[maybe_unused]] const ssize_t ignored = write(fd, &byte, 1);
  }
  errno = saved_errno;
}

void RestoreHandlers(size_t count) {
  for (size_t i = 0; i < count; ++i) sigaction(kSignals[i], &g_previous[i], nullptr);
}

}  // namespace

SessionEndSignals::SessionEndSignals() {
  if (g_installed.exchange(true)) {
    throw std::logic_error("the session end signals are already being watched");
  }
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) < 0) {
    g_installed = false;
    throw std::system_error(errno, std::generic_category(), "pipe for session end signals");
  }
  read_fd_ = fds[0];
  write_fd_ = fds[1];
  // This is published before any handler is installed, so a signal arriving right after sigaction
  // already finds the pipe.
  g_write_fd = write_fd_;

  struct sigaction action {};
  action.sa_handler = OnSessionEnd;
  // SA_RESTART lets system calls interrupted by these signals resume instead of failing with
  // EINTR.
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < std::size(kSignals); ++i) {
    if (sigaction(kSignals[i], &action, &g_previous[i]) < 0) {
      const int error = errno;
      // Only the first i signals have saved previous actions to put back.
      RestoreHandlers(i);
      g_write_fd = -1;
      close(read_fd_);
      close(write_fd_);
      g_installed = false;
      throw std::system_error(error, std::generic_category(), "sigaction");
    }
  }
}

SessionEndSignals::~SessionEndSignals() {
  // The handlers are restored before the descriptors are closed, so later deliveries no longer
  // reach OnSessionEnd.
  RestoreHandlers(std::size(kSignals));
  g_write_fd = -1;
  close(read_fd_);
  close(write_fd_);
  g_installed = false;
}

bool SessionEndSignals::Pending() const {
  pollfd entry{read_fd_, POLLIN, 0};
  int ready;
  while ((ready = poll(&entry, 1, 0)) < 0 && errno == EINTR) {
  }
  return ready > 0;
}

int SessionEndSignals::Consume() {
  int last = 0;
  unsigned char buffer[64];
  ssize_t size;
  while ((size = read(read_fd_, buffer, sizeof buffer)) > 0 || (size < 0 && errno == EINTR)) {
    // Only the final byte read is kept, so after SIGTERM then SIGHUP the answer is SIGHUP. The
    // loop ends when the non-blocking read finds the pipe empty.
    if (size > 0) last = buffer[size - 1];
  }
  return last;
}

}  // namespace xel2::platform
