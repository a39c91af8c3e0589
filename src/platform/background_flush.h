// Getting what a long writer puts in the page cache to the disk while it still writes, so that
// its one wait for the disk at the end covers only the last moments, not everything. A disk
// behind a virtual machine flushes at the speed of the host's disk; waiting for all of an
// update's files at once stalls the commit for as long as they take to write.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string_view>
#include <thread>

#include "platform/unique_fd.h"

namespace xel2::platform {

// Flushes the file system that folder lies on (syncfs, which also covers what others wrote
// there) every period, on a thread of its own, until the object ends; the end waits for a
// round in progress. Best effort: a folder that cannot be opened, a thread that cannot be
// started or a round that fails is passed over; a wait for the disk that must succeed is
// IFileSystem::FlushToDisk's.
class TBackgroundFlush {
 public:
  TBackgroundFlush(std::string_view folder, std::chrono::milliseconds period);
  ~TBackgroundFlush();
  TBackgroundFlush(const TBackgroundFlush&) = delete;
  TBackgroundFlush& operator=(const TBackgroundFlush&) = delete;

 private:
  void Run();

  UniqueFd fd_;
  const std::chrono::milliseconds period_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace xel2::platform
