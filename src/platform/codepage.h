// The "ANSI code page" of the Windows system this program stands in for: the single-byte
// encoding of bytes that go on the wire (the password digest, undecorated HTTP text) and of the
// registry files "regedit /A" writes. Text in memory stays UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace xel2::platform {

// $XEL2_ANSI_CODEPAGE when set and not empty, else "windows-1251". Read on every call, so a
// change of the variable takes effect at once.
std::string AnsiCodePage();

// Converts UTF-8 text to the ANSI code page. Characters the code page cannot hold, and bytes
// that are not valid UTF-8, become one '?' each. Throws std::system_error (EINVAL) naming the
// code page when the system knows no such encoding.
std::string Utf8ToAnsi(std::string_view text);

// Converts bytes in the ANSI code page to UTF-8; a byte the code page leaves undefined becomes
// '?'. Throws like Utf8ToAnsi.
std::string AnsiToUtf8(std::string_view bytes);

// The name iconv knows for a code page as users spell it: "1251", "cp1251" and "windows-1251"
// all give "CP1251"; other names pass through unchanged.
std::string IconvCodePageName(std::string_view code_page);

}  // namespace xel2::platform
