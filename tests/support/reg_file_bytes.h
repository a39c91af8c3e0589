// The bytes of a registry file in the form "reg export" writes (a UTF-16LE BOM, then UTF-16LE
// text with CRLF line ends), so tests can write such files and read what the store wrote.
#pragma once

#include <string>
#include <string_view>

#include "platform/unicode.h"

namespace xel2::testing {

// utf8WithLf as reg export would write it: every LF becomes CRLF.
inline std::string RegExportBytes(std::string_view utf8WithLf) {
  std::string crlf;
  for (char c : utf8WithLf) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  std::string bytes = "\xFF\xFE";
  for (char16_t unit : Utf8ToUtf16(crlf)) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

// The UTF-8 text (line ends kept) of bytes in that form; empty without the BOM.
inline std::string RegExportText(std::string_view bytes) {
  if (!bytes.starts_with("\xFF\xFE")) return std::string();
  std::u16string units;
  for (size_t i = 2; i + 1 < bytes.size(); i += 2)
    units += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                   static_cast<unsigned char>(bytes[i + 1]) << 8);
  return Utf16ToUtf8(units);
}

}  // namespace xel2::testing
