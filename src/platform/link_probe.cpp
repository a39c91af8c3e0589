/*
 * Examines the resolved entry itself, without following a link, to answer whether it is a symbolic
 * link.
 */
#include "platform/link_probe.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <string>

#include "platform/paths.h"

namespace xel2::platform {

bool IsSymbolicLink(std::string_view path) {
  const std::string resolved = ResolvePath(path);
  struct stat st;
  return fstatat(AT_FDCWD, resolved.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace xel2::platform
