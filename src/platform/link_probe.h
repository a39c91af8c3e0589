// Whether a directory entry is a symbolic link. The listing of the file-system seam follows
// links, as the Windows listing it stands in for sees no difference; a scan that must stay
// inside one folder asks here before it descends.
#pragma once

#include <string_view>

namespace xel2::platform {

// True when path, resolved with ResolvePath, names a symbolic link itself (dangling or not);
// false for every other entry and when nothing of that name exists. Never throws except
// std::bad_alloc; thread-safe.
bool IsSymbolicLink(std::string_view path);

}  // namespace xel2::platform
