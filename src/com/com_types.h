// The base types of the component model: result codes, class and interface identifiers, COM
// Booleans and the wide texts that cross a library boundary, with the task allocator that owns
// them. A library and its caller are separate ELF objects, each with its own copy of this
// code; what they share is the process's C heap, which is the task allocator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace xel2::com {

using HRESULT = int32_t;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003);
inline constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFF);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154);
inline constexpr HRESULT TYPE_E_CANTLOADLIBRARY = static_cast<HRESULT>(0x80029C4A);

constexpr bool Succeeded(HRESULT hr) noexcept {
  return hr >= 0;
}
constexpr bool Failed(HRESULT hr) noexcept {
  return hr < 0;
}

// A class or interface identifier, laid out as the Windows GUID record.
struct TGUID {
  uint32_t Data1 = 0;
  uint16_t Data2 = 0;
  uint16_t Data3 = 0;
  uint8_t Data4[8] = {};

  friend constexpr bool operator==(const TGUID&, const TGUID&) = default;
};

namespace detail {
consteval uint8_t HexDigit(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
  throw "not a hexadecimal digit";
}
consteval uint64_t HexNumber(const char* text, size_t digits) {
  uint64_t value = 0;
  for (size_t i = 0; i < digits; ++i) value = value * 16 + HexDigit(text[i]);
  return value;
}
}  // namespace detail

// The identifier written in braced text form, checked when compiling:
// Guid("{DD4EDEFA-9DFF-4A53-993D-81DF64C1EBA9}").
consteval TGUID Guid(const char (&text)[39]) {
  if (text[0] != '{' || text[9] != '-' || text[14] != '-' || text[19] != '-' || text[24] != '-' ||
      text[37] != '}')
    throw "not a braced identifier";
  TGUID guid;
  guid.Data1 = static_cast<uint32_t>(detail::HexNumber(text + 1, 8));
  guid.Data2 = static_cast<uint16_t>(detail::HexNumber(text + 10, 4));
  guid.Data3 = static_cast<uint16_t>(detail::HexNumber(text + 15, 4));
  guid.Data4[0] = static_cast<uint8_t>(detail::HexNumber(text + 20, 2));
  guid.Data4[1] = static_cast<uint8_t>(detail::HexNumber(text + 22, 2));
  for (size_t i = 0; i < 6; ++i)
    guid.Data4[2 + i] = static_cast<uint8_t>(detail::HexNumber(text + 25 + 2 * i, 2));
  return guid;
}

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case, as GUIDToString writes it.
std::string GUIDToString(const TGUID& guid);
// The braced text form in either case; nullopt for anything else.
std::optional<TGUID> StringToGUID(std::string_view text);

// VARIANT_BOOL: true is -1, false is 0.
using ComBool = int16_t;
inline constexpr ComBool kComTrue = -1;
inline constexpr ComBool kComFalse = 0;
constexpr ComBool ToComBool(bool value) noexcept {
  return value ? kComTrue : kComFalse;
}

// A wide text argument: NUL-terminated UTF-16, owned by the caller for the call.
using PCWideChar = const char16_t*;
// A wide text result: NUL-terminated UTF-16 from the task allocator; the receiver frees it
// with SysFreeString. Null reads as the empty text.
using BSTR = char16_t*;

// The task allocator: the blocks that one side of a call allocates and the other frees.
void* CoTaskMemAlloc(size_t size) noexcept;
void CoTaskMemFree(void* block) noexcept;

// A BSTR holding text (UTF-8), or null when memory runs out.
BSTR SysAllocString(std::string_view text) noexcept;
void SysFreeString(BSTR text) noexcept;
// The UTF-8 text of a wide text (platform/unicode.h converts); null gives "".
std::string WideToUtf8(const char16_t* text);

}  // namespace xel2::com
