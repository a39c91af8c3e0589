// Watching folders for the moment a file appears or is renamed (inotify), so a test can act at
// that moment instead of sleeping and hoping.
#pragma once

#include <sys/inotify.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/unique_fd.h"

namespace xel2::testing {

class FolderWatch {
 public:
  // Watches each folder (not its subfolders) for the inotify events of mask (IN_CREATE,
  // IN_MOVED_FROM, ...). Throws std::system_error when a watch cannot be set.
  FolderWatch(const std::vector<std::string>& folders, uint32_t mask);

  // Waits until an event arrives whose entry name satisfies wanted and answers that name;
  // nullopt when none comes within timeout. Events before the call that were not yet read
  // count too. One thread.
  std::optional<std::string> WaitFor(const std::function<bool(std::string_view name)>& wanted,
                                     std::chrono::milliseconds timeout);

 private:
  platform::UniqueFd fd_;
};

}  // namespace xel2::testing
