/*
 * Sets up one non-blocking inotify descriptor with a watch on each folder. WaitFor then reads
 * queued event records in batches, passes each entry name to the caller's predicate, and sleeps in
 * poll between empty reads until the deadline. Events that are read but not wanted are gone, as
 * are those after the wanted one in the same batch, so a later WaitFor does not see them.
 */
#include "support/folder_watch.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace xel2::testing {

FolderWatch::FolderWatch(const std::vector<std::string>& folders, uint32_t mask)
    : fd_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
  if (fd_.Get() < 0) throw std::system_error(errno, std::generic_category(), "inotify_init1");
  for (const std::string& folder : folders)
    if (inotify_add_watch(fd_.Get(), folder.c_str(), mask) < 0)
      throw std::system_error(errno, std::generic_category(), "inotify_add_watch " + folder);
}

std::optional<std::string> FolderWatch::WaitFor(
    const std::function<bool(std::string_view name)>& wanted, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  alignas(inotify_event) char buffer[64 * 1024];
  while (true) {
    const ssize_t n = read(fd_.Get(), buffer, sizeof buffer);
    for (ssize_t at = 0; at < n;) {
      // Each record is a fixed header followed by len bytes of padded name, so the next record
      // starts sizeof(inotify_event) + len bytes further on.
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      const std::string name = event->len > 0 ? std::string(event->name) : std::string();
      if (wanted(name)) return name;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR)
      throw std::system_error(errno, std::generic_category(), "read inotify events");
    if (n > 0) continue;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd pfd{fd_.Get(), POLLIN, 0};
    poll(&pfd, 1, static_cast<int>(left.count()));
  }
}

}  // namespace xel2::testing
