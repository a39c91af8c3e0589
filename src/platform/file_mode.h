// Permission bits on file systems that may not keep them. FAT and exFAT (and some network file
// systems) show every file with one fixed mode and refuse or ignore a change; an update there
// must go on with the bits the file system gives rather than fail on each file.
#pragma once

#include <sys/types.h>

#include <string_view>

namespace xel2::platform {

// Whether a failed change of the permission bits of path only says that its file system keeps
// none: ENOSYS or EOPNOTSUPP (ENOTSUP), or EPERM for a file this user owns (for a file of
// another user EPERM means the right is missing, which is a real failure). Never throws.
bool ModesNotKept(std::string_view path, int error) noexcept;

// Gives the open file fd the permission bits mode (07777) unless it has them already; where
// its file system keeps no modes (as ModesNotKept tells) the file keeps the bits it has, and
// that is success. 0 or the errno of the failure.
int SetModeIfDifferent(int fd, mode_t mode) noexcept;

}  // namespace xel2::platform
