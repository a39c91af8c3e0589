// An exclusive lock that several processes writing one file take around each write, so that
// one of them may clean up what a killed writer left without taking a live writer's file.
#pragma once

#include <sys/types.h>

#include <string>

namespace xel2::platform {

// Holds an exclusive flock on the file lockPath (created with mode when missing; its folder
// must exist) for the life of the object, waiting as long as another holder has it. flock
// treats separate opens as separate owners, so threads of one process exclude each other too;
// the lock dies with its holder. Throws std::system_error naming the lock file.
class ExclusiveFileLock {
 public:
  ExclusiveFileLock(const std::string& lockPath, mode_t mode);
  ~ExclusiveFileLock();
  ExclusiveFileLock(const ExclusiveFileLock&) = delete;
  ExclusiveFileLock& operator=(const ExclusiveFileLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace xel2::platform
