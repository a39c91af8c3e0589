/*
 * Takes an exclusive flock in the constructor, retrying the wait after EINTR and closing the
 * descriptor before any throw, and releases it by closing in the destructor.
 */
#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fs_error.h"

namespace xel2::platform {

ExclusiveFileLock::ExclusiveFileLock(const std::string& lockPath, mode_t mode) {
  fd_ = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, mode);
  if (fd_ < 0) throw FileError(errno, "open the lock file", lockPath);
  while (flock(fd_, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    const int error = errno;
    close(fd_);
    throw FileError(error, "lock", lockPath);
  }
}

ExclusiveFileLock::~ExclusiveFileLock() {
  close(fd_);
}

}  // namespace xel2::platform
