#include "platform/background_flush.h"

#include <fcntl.h>
#include <unistd.h>

#include <system_error>

#include "platform/paths.h"

namespace xel2::platform {

TBackgroundFlush::TBackgroundFlush(std::string_view folder, std::chrono::milliseconds period)
    : fd_(open(ResolvePath(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), period_(period) {
  if (!fd_.Valid()) return;
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    // No thread to spare: the commit's own wait for the disk covers everything then.
  }
}

TBackgroundFlush::~TBackgroundFlush() {
  if (!thread_.joinable()) return;
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void TBackgroundFlush::Run() {
  std::unique_lock lock(mutex_);
  while (!wake_.wait_for(lock, period_, [this] { return stopping_; })) {
    lock.unlock();
    // A failure here is found again by the wait that must succeed.
    syncfs(fd_.Get());
    lock.lock();
  }
}

}  // namespace xel2::platform
