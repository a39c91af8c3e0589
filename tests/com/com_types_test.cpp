/*
 * Tests the text and string helpers of the COM types. GUIDToString writes the braced upper-case
 * form, and StringToGUID accepts either case but gives std::nullopt for anything not exactly in
 * that shape. SysAllocString turns UTF-8 into NUL-terminated UTF-16 that WideToUtf8 turns back,
 * and null pointers read as empty and free as nothing.
 */
#include "com/com_types.h"

#include <gtest/gtest.h>

#include <cstring>

namespace xel2::com {
namespace {

constexpr TGUID kSample = Guid("{DD4EDEFA-9DFF-4A53-993D-81DF64C1EBA9}");

TEST(GuidText, WritesUpperCaseBracedForm) {
  EXPECT_EQ(GUIDToString(kSample), "{DD4EDEFA-9DFF-4A53-993D-81DF64C1EBA9}");
  // A zero GUID still gets every leading zero, so the text always has the same fixed length.
  EXPECT_EQ(GUIDToString(TGUID{}), "{00000000-0000-0000-0000-000000000000}");
}

TEST(GuidText, ReadsEitherCaseAndRoundTrips) {
  EXPECT_EQ(StringToGUID("{dd4edefa-9dff-4a53-993d-81df64c1eba9}"), kSample);
  const TGUID odd = Guid("{0123ABCD-0F1E-A0B0-FF01-0203040506FF}");
  // Every group of odd mixes digits and letters, so a round trip checks each field's hex
  // conversion in both directions.
  EXPECT_EQ(StringToGUID(GUIDToString(odd)), odd);
}

TEST(GuidText, RefusesMalformedTexts) {
  // Each entry breaks exactly one rule of the shape; the last has the right length and dashes but
  // parentheses instead of braces.
  const char* const cases[] = {
      "",
      "DD4EDEFA-9DFF-4A53-993D-81DF64C1EBA9",     // no braces
      "{DD4EDEFA-9DFF-4A53-993D-81DF64C1EBA9",    // no closing brace
      "{DD4EDEFA-9DFF-4A53-993D-81DF64C1EBA9}}",  // one character too many
      "{DD4EDEFA-9DFF-4A53-993D-81DF64C1EBAG}",   // not a hex digit
      "{DD4EDEFA 9DFF-4A53-993D-81DF64C1EBA9}",   // a dash missing
      "{DD4EDEF-A9DFF-4A53-993D-81DF64C1EBA9}",   // a dash moved
      "{+D4EDEFA-9DFF-4A53-993D-81DF64C1EBA9}",   // a sign is not a digit
      "(DD4EDEFA-9DFF-4A53-993D-81DF64C1EBA9)",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(StringToGUID(text), std::nullopt);
  }
}

TEST(WideText, RoundTripsThroughTheTaskAllocator) {
  // Covers empty text, ASCII, Cyrillic (two UTF-8 bytes per letter) and an emoji that needs a
  // UTF-16 surrogate pair.
  const char* const cases[] = {"", "ServIntf", "Ошибка при создании", "😀 outside the BMP"};
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    BSTR wide = SysAllocString(text);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(WideToUtf8(wide), text);
    SysFreeString(wide);
  }
}

TEST(WideText, NullReadsAsEmptyAndFreesAsNothing) {
  EXPECT_EQ(WideToUtf8(nullptr), "");
  // Freeing null through either call must do nothing; the test passes if it does not crash.
  SysFreeString(nullptr);
  CoTaskMemFree(nullptr);
}

TEST(WideText, IsNulTerminatedUtf16) {
  BSTR wide = SysAllocString("Яz");
  ASSERT_NE(wide, nullptr);
  // Each of the two letters is one UTF-16 unit, so the third unit is the terminator.
  EXPECT_EQ(wide[0], u'Я');
  EXPECT_EQ(wide[1], u'z');
  EXPECT_EQ(wide[2], u'\0');
  SysFreeString(wide);
}

}  // namespace
}  // namespace xel2::com
