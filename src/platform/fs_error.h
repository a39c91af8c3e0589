// How the platform's file functions report an operating-system failure: a std::system_error in
// the generic (errno) category whose text names the operation and the path(s), so callers can
// both show it and test code() against std::errc.
#pragma once

#include <string_view>
#include <system_error>

namespace xel2::platform {

// what() reads like: rename "a" to "b": File exists
std::system_error FileError(int error, std::string_view operation, std::string_view path);
std::system_error FileError(int error, std::string_view operation, std::string_view from,
                            std::string_view to);

}  // namespace xel2::platform
