// Small text helpers shared by modules that otherwise have nothing in common.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace xel2 {

// text without the blanks and control characters (bytes up to U+0020) at either end, as
// Pascal's Trim treats white space.
std::string_view TrimBlanks(std::string_view text);

// Two hexadecimal digits per byte, in order; upper-case digits when upper.
std::string HexText(const unsigned char* bytes, size_t size, bool upper);

}  // namespace xel2
