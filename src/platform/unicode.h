// UTF-8 text helpers and the one family of case-insensitive comparisons every module uses.
// Strings are UTF-8 std::string. Bytes that are not valid UTF-8 are kept as they are: they
// decode to the code points U+DC80..U+DCFF and encode back to the same bytes, so a name read
// from the disk never changes on its way through these helpers.
#pragma once

#include <string>
#include <string_view>

namespace xel2 {

std::u32string Utf8ToUtf32(std::string_view text);
std::string Utf32ToUtf8(std::u32string_view text);
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// Unicode simple case mapping (Latin, Cyrillic, Greek and the rest that the C library knows).
std::string UpperCase(std::string_view text);
std::string LowerCase(std::string_view text);

// Case-insensitive comparison for names and texts that the user's locale would fold
// ("ФАЙЛ" equals "файл"). CompareText orders by the folded code points: <0, 0, >0.
bool SameText(std::string_view a, std::string_view b);
int CompareText(std::string_view a, std::string_view b);

// Folds only the letters A to Z; every other byte must match exactly.
bool SameTextAscii(std::string_view a, std::string_view b);
int CompareTextAscii(std::string_view a, std::string_view b);
std::string UpperCaseAscii(std::string_view text);

}  // namespace xel2
