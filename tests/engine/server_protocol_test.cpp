/*
 * Tests the helpers behind the update server protocol. They build the get_file request and read
 * the finished, part_size, CRC and size values out of instructions. They also check and map the
 * file names the server sends, round file times to the DOS form, and give the piece-size assertion
 * text. Most tests are tables of input text against the expected result or exception.
 */
#include "engine/server_protocol.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "util/sys_utils.h"
#include "util/xml.h"

namespace xel2 {
namespace {

TEST(GetFileRequestTest, IsTheTextOfTheProtocolWithTheBlanksAroundTheLastEqualsSign) {
  // max_size is 100000 in every request shown here, and the offset is written in full beyond 32
  // bits. Only the offset attribute has blanks around its equals sign.
  EXPECT_EQ(GetFileRequest("bin\\x.dll", 0),
            "<CLIENTUPDATE action=\"get_file\" file_name=\"bin\\x.dll\" max_size=\"100000\" "
            "offset = \"0\"/>");
  EXPECT_EQ(GetFileRequest("\\SERVINTF.DLL", 8000000000),
            "<CLIENTUPDATE action=\"get_file\" file_name=\"\\SERVINTF.DLL\" max_size=\"100000\" "
            "offset = \"8000000000\"/>");
}

TEST(GetFileRequestTest, ANameWithReservedCharactersReachesTheTaskElementUnchanged) {
  const char* names[] = {"a&b.dll",    "<x>.bpl",  "say \"hi\".txt", "it's.bpl",  "tab\there",
                         "two\nlines", "cr\rhere", "Файл №1.bpl",    "&amp;.bpl", "]]>.bpl"};
  // Each name must come back from the parser exactly, so quotes, markup characters, "&amp;" and
  // also tab and line ends must be escaped; a parser turns raw tabs and line ends in an attribute
  // into blanks.
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const XmlNode task = LoadXMLRoot(GetFileRequest(name, 200000));
    EXPECT_EQ(task.Name(), "CLIENTUPDATE");
    EXPECT_EQ(task.Attribute("action"), "get_file");
    EXPECT_EQ(task.Attribute("file_name"), name);
    EXPECT_EQ(task.Attribute("max_size"), "100000");
    EXPECT_EQ(task.Attribute("offset"), "200000");
  }
}

TEST(ParseFinishedTest, ReadsWordsInAnyCaseAndNumbers) {
  struct Case {
    const char* text;
    bool finished;
  };
  // Words are read in any letter case. Other text is read as a number that is true unless zero, so
  // "-1" and "2" are true and "0.0" false, and blanks around it are dropped.
  const Case cases[] = {{"true", true},   {"TRUE", true}, {"True", true}, {"false", false},
                        {"FALSE", false}, {"0", false},   {"1", true},    {"-1", true},
                        {"2", true},      {"0.0", false}, {" 1 ", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseFinished(c.text), c.finished);
  }
}

TEST(ParseFinishedTest, AnyOtherTextIsAConversionError) {
  for (const char* text : {"", "yes", "no", "t", "truee", "on"}) {
    SCOPED_TRACE(text);
    try {
      ParseFinished(text);
      ADD_FAILURE() << "read as a flag";
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), "'" + std::string(text) + "' is not a valid boolean value");
    }
  }
}

TEST(ParsePartSizeTest, ReadsADecimalIntegerAndRefusesAnythingElse) {
  // Negative values are accepted. Only missing text, or text that is not a whole decimal number,
  // raises.
  EXPECT_EQ(ParsePartSize("100000"), 100000);
  EXPECT_EQ(ParsePartSize("0"), 0);
  EXPECT_EQ(ParsePartSize("-5"), -5);
  for (const std::optional<std::string>& text :
       {std::optional<std::string>(), std::optional<std::string>(""),
        std::optional<std::string>("12a"), std::optional<std::string>("1.5")}) {
    SCOPED_TRACE(text.value_or("<missing>"));
    EXPECT_THROW(ParsePartSize(text), EConvertError);
  }
}

TEST(InstructionCRCTest, WhatIsNoNumberIsZeroAndLargerNumbersKeepTheirLow32Bits) {
  struct Case {
    std::optional<std::string> text;
    uint32_t crc;
  };
  // Numbers are taken modulo 2^32: 4294967296 wraps to 0, 4294967297 to 1 and -1 to 4294967295.
  // Text that is no number answers 0 rather than raising.
  const Case cases[] = {
      {std::nullopt, 0},
      {"", 0},
      {"abc", 0},
      {"12x", 0},
      {"3421780262", 3421780262u},
      {"4294967295", 4294967295u},
      {"4294967296", 0},
      {"4294967297", 1},
      {"-1", 4294967295u},
      {"99999999999999999999", 0},  // beyond 64 bits: no number at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.value_or("<missing>"));
    EXPECT_EQ(InstructionCRC(c.text), c.crc);
  }
}

TEST(InstructionSizeTest, OnlyANonNegativeIntegerIsASize) {
  struct Case {
    std::optional<std::string> text;
    std::optional<uint64_t> size;
  };
  // Unlike the CRC, a negative or unreadable size is no size at all, while the largest signed
  // 64-bit value still fits.
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"12x", std::nullopt},
      {"-1", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"0", 0},
      {"200000", 200000},
      {"9223372036854775807", 9223372036854775807u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.value_or("<missing>"));
    EXPECT_EQ(InstructionSize(c.text), c.size);
  }
}

TEST(IsServerNameBelowRootTest, AcceptsNamesInsideTheProgramFolderOnly) {
  struct Case {
    const char* name;
    bool inside;
  };
  // One leading backslash is allowed, and runs of separators count as one. After that one
  // backslash, a name must not start with a separator again, so "\\x" and "\/etc/x" are refused.
  // So is any colon, whether drive or stream, a control character, an empty name, a trailing
  // separator, or a "." or ".." part.
  const Case cases[] = {
      {"UPDATER.EXE", true},
      {"bin\\x.dll", true},
      {"bin/x.dll", true},
      {"\\SERVINTF.DLL", true},  // the server's own spelling of a name at the root
      {"\\bin\\x.dll", true},
      {"a..b.bpl", true},
      {"..bpl", true},
      {"", false},
      {"\\", false},
      {"..\\x", false},
      {"..", false},
      {"a\\..\\..\\x", false},
      {"a\\.\\x", false},
      {"bin\\", false},
      {"bin\\\\x.dll", true},  // repeated backslashes count as one
      {"bin\\/\\x.dll", true},
      {"\\bin\\\\sub\\x.dll", true},
      {"\\\\server\\share\\x", false},
      {"\\\\x", false},
      {"/etc/x", false},
      {"\\/etc/x", false},
      {"C:\\x", false},
      {"C:x", false},
      {"file.txt:stream", false},
      {"new\nline", false},
      {"nul\x01", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsServerNameBelowRoot(c.name), c.inside);
  }
}

TEST(StoredNameTest, OnlyTheLibraryAtTheRootIsStoredUnderAnotherName) {
  struct Case {
    const char* name;
    const char* stored;
  };
  const Case cases[] = {
      {"\\SERVINTF.DLL", "\\_SERVINTF.DLL"},        {"\\servintf.dll", "\\_SERVINTF.DLL"},
      {"\\ServIntf.Dll", "\\_SERVINTF.DLL"},        {"SERVINTF.DLL", "SERVINTF.DLL"},
      {"bin\\SERVINTF.DLL", "bin\\SERVINTF.DLL"},   {"\\bin\\SERVINTF.DLL", "\\bin\\SERVINTF.DLL"},
      {"\\SERVINTF.DLL.bak", "\\SERVINTF.DLL.bak"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(StoredName(c.name), c.stored);
  }
}

TEST(RelativeServerNameTest, DropsOneLeadingBackslashAndCollapsesRepeatedSeparators) {
  // One leading backslash is dropped first, and each run of separators then shrinks to its first
  // character. So "\\\x" gives "\x" rather than "x", and "\\\/" inside a name becomes "\".
  const std::pair<const char*, const char*> cases[] = {
      {"\\SERVINTF.DLL", "SERVINTF.DLL"},
      {"bin\\x.dll", "bin\\x.dll"},
      {"bin\\\\x.dll", "bin\\x.dll"},
      {"bin\\\\\\/sub//x.dll", "bin\\sub/x.dll"},
      {"\\\\x", "\\x"},  // a network name keeps its mark, for the check to refuse it
      {"\\\\\\x", "\\x"},
  };
  for (const auto& [name, relative] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(RelativeServerName(name), relative);
  }
}

TEST(DosFileTimeTest, RoundsDownToEvenSecondsWithinTheYearsTheFormHolds) {
  struct Case {
    const char* time;
    std::optional<const char*> stored;
  };
  // The DOS form keeps two-second steps and the years 1980 to 2107, so odd seconds and fractions
  // round down, and 23:59:59.999 becomes 23:59:58. A time outside those years has no stored value,
  // and a result at midnight prints as the date alone.
  const Case cases[] = {
      {"2024-05-17T10:20:31.999", "2024-05-17T10:20:30.000"},
      {"2024-05-17T10:20:30.500", "2024-05-17T10:20:30.000"},
      {"2024-05-17T10:20:30.000", "2024-05-17T10:20:30.000"},
      {"2024-05-17T23:59:59.999", "2024-05-17T23:59:58.000"},
      {"2024-05-17", "2024-05-17"},
      {"1980-01-01T00:00:01.000", "1980-01-01"},
      {"2107-12-31T23:59:59.000", "2107-12-31T23:59:58.000"},
      {"1979-12-31T23:59:59.000", std::nullopt},
      {"2108-01-01", std::nullopt},
      {"1601-01-01", std::nullopt},
      {"", std::nullopt},  // no time given
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    const std::optional<TDateTime> stored = DosFileTime(TextToDateTime(c.time));
    ASSERT_EQ(stored.has_value(), c.stored.has_value());
    if (stored) EXPECT_EQ(DateTimeToText(*stored), *c.stored);
  }
}

TEST(PieceSizeAssertionTextTest, ReadsAsTheAssertionReport) {
  // The report is fixed text, and an EAssertionFailed built from it must report that class name.
  EXPECT_EQ(PieceSizeAssertionText(),
            "Assertion failure (client\\updater\\src\\ClientUpdateUtils, line 595)");
  EXPECT_STREQ(EAssertionFailed(PieceSizeAssertionText()).ClassName(), "EAssertionFailed");
}

}  // namespace
}  // namespace xel2
