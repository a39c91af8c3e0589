/*
 * Decides whether a failed chmod only means that the file system keeps no modes, and sets modes
 * through a descriptor, counting such failures as success.
 */
#include "platform/file_mode.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace xel2::platform {
namespace {

// EPERM counts only when the effective user owns the file, because a chmod of one's own file fails
// with EPERM only where the file system refuses modes.
bool NotKept(int error, uid_t owner) {
  return error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP ||
         (error == EPERM && owner == geteuid());
}

bool Owner(const std::string& path, uid_t& owner) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  owner = st.st_uid;
  return true;
}

}  // namespace

bool ModesNotKept(std::string_view path, int error) noexcept {
  try {
    // Only EPERM needs the owner; the others say it whoever owns the file.
    uid_t owner = static_cast<uid_t>(-1);
    // When the owner cannot be read, the failure is taken as real.
    if (error == EPERM && !Owner(std::string(path), owner)) return false;
    return NotKept(error, owner);
  } catch (...) {
    return false;
  }
}

int SetModeIfDifferent(int fd, mode_t mode) noexcept {
  struct stat st;
  if (fstat(fd, &st) != 0) return errno;
  // An fchmod is attempted only when the bits differ.
  if ((st.st_mode & 07777) == (mode & 07777) || fchmod(fd, mode & 07777) == 0) return 0;
  const int error = errno;
  return NotKept(error, st.st_uid) ? 0 : error;
}

}  // namespace xel2::platform
