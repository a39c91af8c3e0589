/*
 * Converts identifiers between TGUID and their braced text, and makes the wide texts that cross
 * library boundaries. GUIDToString writes the fixed 38-character form. StringToGUID checks the
 * length, the braces and the dash positions before parsing each field with ParseHex, and returns
 * nullopt at the first bad digit. SysAllocString and SysFreeString go through CoTaskMemAlloc and
 * CoTaskMemFree, so a BSTR is released by the same allocator that made it.
 */
#include "com/com_types.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/unicode.h"

namespace xel2::com {
namespace {

// The value of a run of hexadecimal digits; false when any character is not one.
bool ParseHex(std::string_view digits, uint64_t& value) {
  // Reset on each call, so every field is parsed from zero; with at most 8 digits per call the
  // uint64_t cannot overflow.
  value = 0;
  for (const char c : digits) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else {
      return false;
    }
    value = value * 16 + static_cast<uint64_t>(digit);
  }
  return true;
}

// The positions of the braces and dashes of "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
constexpr size_t kGuidTextLength = 38;
// With "{" at offset 0 and "}" at 37, these dashes leave hex groups at 1-8, 10-13, 15-18, 20-23
// and 25-36.
constexpr size_t kDashes[] = {9, 14, 19, 24};

}  // namespace

std::string GUIDToString(const TGUID& guid) {
  char text[kGuidTextLength + 1];
  // Data4 is written as two bytes, a dash, then six bytes, matching the dash at offset 24 that
  // StringToGUID checks.
  snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
           static_cast<unsigned>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1],
           guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6],
           guid.Data4[7]);
  return text;
}

std::optional<TGUID> StringToGUID(std::string_view text) {
  if (text.size() != kGuidTextLength || text.front() != '{' || text.back() != '}') {
    return std::nullopt;
  }
  for (const size_t dash : kDashes) {
    if (text[dash] != '-') return std::nullopt;
  }
  uint64_t value = 0;
  TGUID guid;
  if (!ParseHex(text.substr(1, 8), value)) return std::nullopt;
  guid.Data1 = static_cast<uint32_t>(value);
  if (!ParseHex(text.substr(10, 4), value)) return std::nullopt;
  guid.Data2 = static_cast<uint16_t>(value);
  if (!ParseHex(text.substr(15, 4), value)) return std::nullopt;
  guid.Data3 = static_cast<uint16_t>(value);
  for (size_t i = 0; i < 8; ++i) {
    // The first two bytes of Data4 come from offsets 20 and 22, the other six from 25 on: i = 3
    // reads offset 27.
    const size_t at = i < 2 ? 20 + 2 * i : 25 + 2 * (i - 2);
    if (!ParseHex(text.substr(at, 2), value)) return std::nullopt;
    guid.Data4[i] = static_cast<uint8_t>(value);
  }
  return guid;
}

// The C heap is one per process, whichever ELF object calls it, so a block allocated by a
// library may be freed by its caller.
void* CoTaskMemAlloc(size_t size) noexcept {
  return std::malloc(size);
}

void CoTaskMemFree(void* block) noexcept {
  std::free(block);
}

BSTR SysAllocString(std::string_view text) noexcept {
  try {
    const std::u16string wide = Utf8ToUtf16(text);
    // The size counts the terminating NUL: "ab" is 2 UTF-16 units, so 6 bytes are allocated and
    // copied.
    auto* result = static_cast<BSTR>(CoTaskMemAlloc((wide.size() + 1) * sizeof(char16_t)));
    if (!result) return nullptr;
    std::memcpy(result, wide.c_str(), (wide.size() + 1) * sizeof(char16_t));
    return result;
  } catch (...) {
    return nullptr;
  }
}

void SysFreeString(BSTR text) noexcept {
  CoTaskMemFree(text);
}

std::string WideToUtf8(const char16_t* text) {
  if (!text) return {};
  return Utf16ToUtf8(std::u16string_view(text));
}

}  // namespace xel2::com
