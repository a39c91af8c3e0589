#include "platform/fd_readiness.h"

#include <errno.h>
#include <poll.h>

#include <system_error>

namespace xel2::platform {

std::vector<bool> ReadableNow(std::span<const int> fds) {
  std::vector<pollfd> entries;
  entries.reserve(fds.size());
  for (int fd : fds) entries.push_back({fd, POLLIN, 0});
  // A signal may land between the calls (the session end signals do); a zero wait loses
  // nothing by asking again.
  while (poll(entries.data(), entries.size(), 0) < 0) {
    if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "poll");
  }
  std::vector<bool> ready;
  ready.reserve(entries.size());
  for (const pollfd& entry : entries) {
    ready.push_back((entry.revents & POLLNVAL) == 0 &&
                    (entry.revents & (POLLIN | POLLHUP | POLLERR)) != 0);
  }
  return ready;
}

}  // namespace xel2::platform
