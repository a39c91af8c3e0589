/*
 * Tests the ANSI code page conversions. AnsiCodePage reads XEL2_ANSI_CODEPAGE and falls back to
 * windows-1251 when it is unset or empty, and Utf8ToAnsi and AnsiToUtf8 convert through that code
 * page. IconvCodePageName turns the spellings users write into iconv names, and an unknown code
 * page fails with invalid_argument naming it. CodePageOverride sets the variable for each test, so
 * every conversion sees a known code page.
 */
#include "platform/codepage.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>
#include <system_error>

namespace xel2::platform {
namespace {

// Sets XEL2_ANSI_CODEPAGE for one test and puts the old value back.
class CodePageOverride {
 public:
  explicit CodePageOverride(const char* value) {
    // Saves any old value before the change, so the destructor can restore it or unset the
    // variable.
    if (const char* old = getenv(kName)) old_ = old;
    if (value) {
      setenv(kName, value, 1);
    } else {
      unsetenv(kName);
    }
  }
  ~CodePageOverride() {
    if (old_) {
      setenv(kName, old_->c_str(), 1);
    } else {
      unsetenv(kName);
    }
  }

 private:
  static constexpr char kName[] = "XEL2_ANSI_CODEPAGE";
  std::optional<std::string> old_;
};

TEST(CodePageTest, DefaultsToWindows1251WhenUnsetOrEmpty) {
  // nullptr unsets the variable and "" sets it empty; both must give the default.
  for (const char* value : {static_cast<const char*>(nullptr), ""}) {
    SCOPED_TRACE(value ? "empty" : "unset");
    const CodePageOverride code_page(value);
    EXPECT_EQ(AnsiCodePage(), "windows-1251");
  }
}

TEST(CodePageTest, CyrillicRoundTripsThroughWindows1251) {
  const CodePageOverride code_page(nullptr);
  const std::string text = "Привет, Ёжик! ё №";
  const std::string ansi = Utf8ToAnsi(text);
  EXPECT_EQ(ansi, "\xCF\xF0\xE8\xE2\xE5\xF2, \xA8\xE6\xE8\xEA! \xB8 \xB9");
  EXPECT_EQ(AnsiToUtf8(ansi), text);
}

TEST(CodePageTest, WhatTheCodePageCannotHoldBecomesOneQuestionMarkEach) {
  const CodePageOverride code_page(nullptr);
  struct Case {
    const char* name;
    std::string utf8;
    std::string ansi;
  };
  // Each unmappable character becomes one ? whatever its length in UTF-8, while malformed input
  // gives one ? per byte, so the three-byte encoded surrogate turns into three.
  const Case cases[] = {
      {"CJK character", "a日b", "a?b"},
      {"four-byte character", "x😀y", "x?y"},
      {"two unmappable in a row", "日本", "??"},
      {"invalid byte",
       "a\xFF"
       "b",
       "a?b"},
      {"lone continuation byte",
       "\x80"
       "z",
       "?z"},
      {"truncated sequence at the end", "ok\xD0", "ok?"},
      {"encoded surrogate", "\xED\xA0\x80", "???"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Utf8ToAnsi(c.utf8), c.ansi);
  }
}

TEST(CodePageTest, UndefinedAnsiByteBecomesQuestionMark) {
  const CodePageOverride code_page(nullptr);
  // 0x98 has no character in windows-1251.
  EXPECT_EQ(AnsiToUtf8("a\x98z"), "a?z");
}

TEST(CodePageTest, EnvironmentOverridesTheCodePage) {
  const CodePageOverride code_page("1252");
  EXPECT_EQ(AnsiCodePage(), "1252");
  // Under 1252 the accented letter has a byte, while the Cyrillic one becomes ?.
  EXPECT_EQ(Utf8ToAnsi("é Ж"), "\xE9 ?");
  EXPECT_EQ(AnsiToUtf8("\xE9"), "é");
}

TEST(CodePageTest, CodePageNamesAsUsersSpellThem) {
  // Bare numbers and cp or windows prefixes in any case become CP plus the number; other names,
  // and prefixes with no number after them, pass through unchanged.
  const std::pair<const char*, const char*> cases[] = {
      {"1251", "CP1251"},         {"cp1251", "CP1251"},
      {"CP1251", "CP1251"},       {"windows-1251", "CP1251"},
      {"Windows-1252", "CP1252"}, {"KOI8-R", "KOI8-R"},
      {"windows-", "windows-"},   {"cpx", "cpx"},
  };
  for (const auto& [spelled, iconv_name] : cases) {
    SCOPED_TRACE(spelled);
    EXPECT_EQ(IconvCodePageName(spelled), iconv_name);
  }
}

TEST(CodePageTest, UnknownCodePageThrowsNamingIt) {
  const CodePageOverride code_page("no-such-encoding");
  try {
    // The unknown name is reported at the first conversion, not when the variable is set.
    Utf8ToAnsi("x");
    FAIL() << "no exception";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), std::errc::invalid_argument);
    EXPECT_NE(std::string(e.what()).find("no-such-encoding"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace xel2::platform
