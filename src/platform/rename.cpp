/*
 * Moves a file to a new name without replacing an existing one. It tries renameat2 with
 * RENAME_NOREPLACE first, then a hard link followed by unlink, and last a plain rename guarded by
 * an existence test.
 */
#include "platform/rename.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fs_error.h"

namespace xel2::platform {
namespace {

bool CannotLink(int error) {
  // These codes mean the name cannot be hard-linked at all, as opposed to a link that fails for
  // another reason such as EEXIST.
  return error == EPERM || error == EOPNOTSUPP || error == ENOTSUP || error == EMLINK;
}

void CheckedRename(const std::string& from, const std::string& to) {
  struct stat st;
  // With AT_SYMLINK_NOFOLLOW, a dangling symbolic link at the target still counts as existing.
  if (fstatat(AT_FDCWD, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
    throw FileError(EEXIST, "rename", from, to);
  if (rename(from.c_str(), to.c_str()) != 0) throw FileError(errno, "rename", from, to);
}

}  // namespace

void RenameNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
  const int error = errno;
  // Only a missing or unsupported renameat2 falls back; EEXIST and any other error are thrown as
  // they came.
  if (error != EINVAL && error != ENOSYS) throw FileError(error, "rename", from, to);
  RenameByLink(from, to);
}

void RenameByLink(const std::string& from, const std::string& to) {
  if (linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 0) != 0) {
    const int error = errno;
    if (!CannotLink(error)) throw FileError(error, "rename", from, to);
    CheckedRename(from, to);
    return;
  }
  if (unlink(from.c_str()) != 0) {
    const int error = errno;
    unlink(to.c_str());
    throw FileError(error, "rename", from, to);
  }
}

}  // namespace xel2::platform
