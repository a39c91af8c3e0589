/*
 * Stages update files on worker threads. The constructor orders job indexes largest first and
 * starts the threads. Each thread takes the next index under the mutex, runs the job outside it,
 * records the result and notifies. Wait blocks on the condition variable for one index, and the
 * destructor sets stopping_ and joins every thread.
 */
#include "engine/staging_ahead.h"

#include <algorithm>
#include <numeric>
#include <system_error>
#include <utility>

#include "engine/file_info.h"

namespace xel2 {

TStagingAhead::TStagingAhead(platform::IFileSystem& fs, std::vector<TStagingJob> jobs,
                             unsigned threads)
    : fs_(fs),
      jobs_(std::move(jobs)),
      done_(jobs_.size(), false),
      staged_(jobs_.size(), false),
      order_(jobs_.size()) {
  std::iota(order_.begin(), order_.end(), size_t{0});
  // Being stable, the sort keeps equal sizes in list order: sizes 5, 9, 5 give the order 1, 0, 2.
  std::stable_sort(order_.begin(), order_.end(),
                   [this](size_t a, size_t b) { return jobs_[a].Size > jobs_[b].Size; });
  for (unsigned i = 0; i < threads && i < jobs_.size(); ++i) {
    try {
      // A thread starts working at once, while more are still being made; order_ and jobs_ are
      // complete by then.
      threads_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      // Fewer threads only stage less ahead; the walk copies the rest itself.
      break;
    }
  }
}

TStagingAhead::~TStagingAhead() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  for (std::thread& thread : threads_) thread.join();
}

bool TStagingAhead::Wait(size_t index) {
  if (threads_.empty() || index >= jobs_.size()) return false;
  std::unique_lock<std::mutex> lock(mutex_);
  // When the wait ends through stopping_ before the job was done, staged_ is still false.
  finished_.wait(lock, [&] { return done_[index] || stopping_; });
  return staged_[index];
}

void TStagingAhead::Work() {
  while (true) {
    size_t index = 0;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_ || next_ >= order_.size()) return;
      index = order_[next_++];
    }
    // The copy runs without the lock so that jobs overlap. Each index is handed out once and jobs_
    // is const, so reading it needs no lock.
    const bool staged = Run(jobs_[index]);
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      staged_[index] = staged;
      done_[index] = true;
    }
    // Every waiter wakes and checks its own index again.
    finished_.notify_all();
  }
}

// Catching everything keeps any exception from leaving the thread, where it would end the program.
bool TStagingAhead::Run(const TStagingJob& job) noexcept {
  if (job.Staged.empty()) return false;
  try {
    fs_.CreateDirectories(job.Folder);
    // A staged copy that an earlier run left and that already equals the source is kept without a
    // copy.
    if (!TFileInfo::CompareFilesEquals(job.Source, job.Staged, false, fs_))
      fs_.CopyFile(job.Source, job.Staged, false);
    return true;
  } catch (...) {
    // The walk comes to this file, finds no equal staged copy, and fails it properly.
    return false;
  }
}

}  // namespace xel2
