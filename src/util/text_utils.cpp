/*
 * Trims blanks, splits text on a separator and writes bytes as hexadecimal. SplitTrimmed trims
 * each part with TrimBlanks, and every view it returns points into the caller's text.
 */
#include "util/text_utils.h"

#include <algorithm>

namespace xel2 {

namespace {

bool IsBlank(char c) {
  // The cast to unsigned keeps bytes of 0x80 and above, such as UTF-8 lead and continuation bytes,
  // from counting as blanks.
  return static_cast<unsigned char>(c) <= ' ';
}

}  // namespace

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

std::string HexText(const unsigned char* bytes, size_t size, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string hex;
  hex.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    hex += digits[bytes[i] >> 4];
    hex += digits[bytes[i] & 0x0F];
  }
  return hex;
}

std::vector<std::string_view> SplitTrimmed(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  // The test uses <= so the part after the last separator is read too: "a,,b," gives "a" and "b",
  // and the empty parts are dropped.
  while (start <= text.size()) {
    const size_t end = std::min(text.find(separator, start), text.size());
    const std::string_view part = TrimBlanks(text.substr(start, end - start));
    if (!part.empty()) parts.push_back(part);
    start = end + 1;
  }
  return parts;
}

}  // namespace xel2
