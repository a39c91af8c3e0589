// Copies the files of an update to their staged names ahead of the update's own walk, on a few
// threads, so that reading the share and writing the copies overlap the walk's own work (the
// wait for the disk comes once, at the commit). The walk itself stays as it is: when it comes to a
// file it finds the staged copy equal to the source and keeps it, as it keeps one left by an
// earlier run.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_system.h"

namespace xel2 {

// One file to stage: Source copied to Staged (replacing it) unless Staged already equals
// Source by size and time, after Folder (Staged's folder) was created. A job with an empty
// Staged is skipped: the walk refuses that file itself. Size, the source's size as far as
// known, only orders the work.
struct TStagingJob {
  std::string Source;
  std::string Staged;
  std::string Folder;
  uint64_t Size = 0;
};

// Starts working through the jobs at once, the largest first: a large file takes longest, so it
// starts early and ends while the small ones are still being done. A job that failed
// only reports that it did not stage the file: the walk redoes it and raises its own error then, so
// a failure here is neither lost nor reported twice.
//
// fs must be safe for several threads (IFileSystem requires it) and outlive the object.
// Wait and the destructor belong to the thread that made the object.
class TStagingAhead {
 public:
  // threads 0 stages nothing; fewer threads than asked are used when the system cannot start
  // more.
  TStagingAhead(platform::IFileSystem& fs, std::vector<TStagingJob> jobs, unsigned threads);
  // Jobs not started yet are dropped; the running ones are finished first, so no copy is
  // still being written once the object is gone.
  ~TStagingAhead();
  TStagingAhead(const TStagingAhead&) = delete;
  TStagingAhead& operator=(const TStagingAhead&) = delete;

  // Returns once job index has been tried: true when its staged copy now equals its source
  // (copied, or found equal), false when the job failed or was skipped. False at once
  // without threads or for an index out of range.
  bool Wait(size_t index);

 private:
  void Work();
  bool Run(const TStagingJob& job) noexcept;

  platform::IFileSystem& fs_;
  const std::vector<TStagingJob> jobs_;
  std::mutex mutex_;
  std::condition_variable finished_;
  std::vector<bool> done_;
  std::vector<bool> staged_;
  // Job indexes, largest job first; next_ counts the ones handed out.
  std::vector<size_t> order_;
  size_t next_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace xel2
