/*
 * Converts between text and numbers. Integers may have leading spaces, a sign and decimal or
 * "$"/"0x" hexadecimal digits, and must fit the width; floats must be finite. ParseInteger does
 * the integer work for both widths through HasHexPrefix and ReadMagnitude. The Try functions
 * return false and leave value untouched; the others throw EConvertError.
 */
#include "util/convert.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "util/exceptions.h"

namespace xel2 {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads the magnitude of an integer text with the given radix; false on a stray character, no
// digit at all, or a value above limit.
bool ReadMagnitude(std::string_view digits, int radix, uint64_t limit, uint64_t& magnitude) {
  if (digits.empty()) return false;
  uint64_t result = 0;
  for (const char c : digits) {
    const int digit = HexDigit(c);
    if (digit < 0 || digit >= radix) return false;
    // This is result * radix + digit > limit rearranged so that nothing overflows: with limit 255
    // and radix 16, result 15 and digit 15 pass because (255 - 15) / 16 = 15, but result 16 fails.
    if (result > (limit - static_cast<uint64_t>(digit)) / static_cast<uint64_t>(radix)) {
      return false;
    }
    result = result * static_cast<uint64_t>(radix) + static_cast<uint64_t>(digit);
  }
  magnitude = result;
  return true;
}

bool HasHexPrefix(std::string_view text, size_t& prefixLength) {
  if (text.starts_with('$')) {
    prefixLength = 1;
    return true;
  }
  if (text.starts_with("0x") || text.starts_with("0X")) {
    prefixLength = 2;
    return true;
  }
  return false;
}

// Parses an integer of the given width in bits (32 or 64).
bool ParseInteger(std::string_view text, int bits, int64_t& value) {
  // Only leading spaces are skipped; a trailing space is a stray character to ReadMagnitude.
  const size_t start = text.find_first_not_of(' ');
  if (start == std::string_view::npos) return false;
  text.remove_prefix(start);
  bool negative = false;
  if (text.starts_with('+') || text.starts_with('-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  const uint64_t maxPositive = (uint64_t{1} << (bits - 1)) - 1;
  size_t prefixLength = 0;
  uint64_t magnitude = 0;
  int64_t result = 0;
  if (HasHexPrefix(text, prefixLength)) {
    // Hexadecimal texts spell the bit pattern, so they may use the sign bit.
    const uint64_t mask = bits == 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
    if (!ReadMagnitude(text.substr(prefixLength), 16, mask, magnitude)) return false;
    // With 32 bits "$FFFFFFFF" has the sign bit and becomes -1, and "-$1" gives the pattern
    // FFFFFFFF and so also -1.
    uint64_t pattern = negative ? (~magnitude + 1) & mask : magnitude;
    if (bits < 64 && (pattern >> (bits - 1)) != 0) pattern |= ~mask;  // sign-extend
    result = static_cast<int64_t>(pattern);
  } else {
    // For 32 bits maxPositive is 2147483647; a minus lets the magnitude reach 2147483648.
    const uint64_t limit = negative ? maxPositive + 1 : maxPositive;
    if (!ReadMagnitude(text, 10, limit, magnitude)) return false;
    // Negating in unsigned arithmetic avoids signed overflow: magnitude 2^31 gives -2147483648,
    // and 2^63 becomes INT64_MIN by the conversion's wrap-around in C++20.
    result = negative ? static_cast<int64_t>(~magnitude + 1) : static_cast<int64_t>(magnitude);
  }
  value = result;
  return true;
}

[[noreturn]] void ThrowInvalidInteger(std::string_view text) {
  throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
}

}  // namespace

bool TryStrToInt(std::string_view text, int& value) {
  int64_t wide = 0;
  if (!ParseInteger(text, 32, wide)) return false;
  // ParseInteger has already kept the value within 32 bits, so the narrowing loses nothing.
  value = static_cast<int>(wide);
  return true;
}

int StrToInt(std::string_view text) {
  int value = 0;
  if (!TryStrToInt(text, value)) ThrowInvalidInteger(text);
  return value;
}

bool TryStrToInt64(std::string_view text, int64_t& value) {
  return ParseInteger(text, 64, value);
}

int64_t StrToInt64(std::string_view text) {
  int64_t value = 0;
  if (!TryStrToInt64(text, value)) ThrowInvalidInteger(text);
  return value;
}

std::string IntToStr(int64_t value) {
  return std::to_string(value);
}

bool TryStrToFloat(std::string_view text, double& value) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return false;
  // Spaces and tabs are trimmed at both ends here, unlike the integer parsers, which skip only
  // leading spaces.
  text = text.substr(first, text.find_last_not_of(" \t") - first + 1);
  // from_chars takes no "+"; a second sign after it must still fail.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return false;
  }
  double result = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), result, std::chars_format::general);
  // The whole text must be used and the result finite: "1e999" is out of range and "inf" parses to
  // infinity, so both fail.
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(result)) {
    return false;
  }
  value = result;
  return true;
}

std::string FloatToStr(double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  // Negative zero also compares equal, so it prints as "0" with no sign.
  if (value == 0) return "0";
  char buffer[40];
  // At most 15 significant digits with trailing zeros dropped: 0.1 gives "0.1", and 1e20 gives
  // "1E+20".
  std::snprintf(buffer, sizeof buffer, "%.15G", value);
  std::string text = buffer;
  const size_t e = text.find('E');
  if (e == std::string::npos) return text;
  // "1E+20" -> "1E20", "1.5E-05" -> "1.5E-5".
  std::string exponent = text.substr(e + 1);
  const bool negative = exponent.front() == '-';
  exponent.erase(0, exponent.find_first_not_of("+-0"));
  return text.substr(0, e + 1) + (negative ? "-" : "") + exponent;
}

}  // namespace xel2
