// Small text helpers shared by modules that otherwise have nothing in common.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace xel2 {

// text without the blanks and control characters (bytes up to U+0020) at either end, as
// Pascal's Trim treats white space.
std::string_view TrimBlanks(std::string_view text);

// The parts of text between the separators, each trimmed as TrimBlanks does, empty ones left
// out, in order. The views point into text.
std::vector<std::string_view> SplitTrimmed(std::string_view text, char separator);

// Two hexadecimal digits per byte, in order; upper-case digits when upper.
std::string HexText(const unsigned char* bytes, size_t size, bool upper);

}  // namespace xel2
