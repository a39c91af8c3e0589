/*
 * Checks the text helpers. SameText, CompareText, UpperCase and LowerCase fold case for Cyrillic
 * as well as Latin, while the Ascii variants fold only A to Z. Bytes that are not valid UTF-8 pass
 * through unchanged, and UTF-16 conversion round-trips.
 */
#include "platform/unicode.h"

#include <gtest/gtest.h>

namespace xel2 {
namespace {

TEST(Unicode, FoldsCyrillicAndLatin) {
  EXPECT_TRUE(SameText("ServIntf.DLL", "SERVINTF.dll"));
  EXPECT_TRUE(SameText("Файл", "ФАЙЛ"));
  EXPECT_TRUE(SameText("ёлка", "ЁЛКА"));
  EXPECT_FALSE(SameText("a", "ab"));
  // Case is ignored here, so abc sorts before ABD only because c comes before d.
  EXPECT_LT(CompareText("abc", "ABD"), 0);
  EXPECT_GT(CompareText("b", "A"), 0);
  EXPECT_EQ(UpperCase("updater.exe"), "UPDATER.EXE");
  EXPECT_EQ(LowerCase("ОБНОВЛЕНИЕ"), "обновление");
}

TEST(Unicode, AsciiHelpersFoldOnlyAToZ) {
  EXPECT_TRUE(SameTextAscii("Resource", "RESOURCE"));
  EXPECT_FALSE(SameTextAscii("Файл", "ФАЙЛ"));
  EXPECT_EQ(UpperCaseAscii("aяz"), "AяZ");
}

TEST(Unicode, InvalidBytesSurviveEveryConversion) {
  const std::string raw = std::string("a\xFF\xC3") + "b\xE2\x82";
  EXPECT_EQ(Utf32ToUtf8(Utf8ToUtf32(raw)), raw);
  // Only a and b change; the invalid bytes between them stay as they were.
  EXPECT_EQ(UpperCase(raw), std::string("A\xFF\xC3") + "B\xE2\x82");
  EXPECT_TRUE(SameText(raw, UpperCase(raw)));
}

TEST(Unicode, Utf16RoundTripIncludingSurrogatePairs) {
  const std::string text = "Ж€😀";
  const std::u16string wide = Utf8ToUtf16(text);
  // Ж and € take one unit each and the emoji a surrogate pair of two, giving 4.
  EXPECT_EQ(wide.size(), 4u);
  EXPECT_EQ(Utf16ToUtf8(wide), text);
}

}  // namespace
}  // namespace xel2
