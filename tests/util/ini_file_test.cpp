/*
 * Checks TMemIniFile, an in-memory INI file built from text or read from a file, queried and
 * changed, and written back by Text. Section and key names match without regard to letter case,
 * Cyrillic letters included, while the first spelling seen is kept for output. The tests cover the
 * parsing rules, duplicates, integer and boolean reads, writing and deleting, round trips through
 * Text, refused writes, missing or unreadable files, file encodings and finding a file whose name
 * differs in case.
 */
#include "util/ini_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "support/temp_dir.h"
#include "util/exceptions.h"

namespace xel2 {
namespace {

using Lines = std::vector<std::string>;

// Sets an environment variable for the object's lifetime and puts the old state back.
class ScopedEnv {
 public:
  // The old value is copied into old_ before setenv, because setenv may change the memory that
  // getenv returned.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value, 1);
  }
  ~ScopedEnv() {
    // A variable that was unset has no old_, so it is removed again instead of being set to an
    // empty string.
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  // Kept as the pointer given, so the caller's string must outlive the object, which the string
  // literals used here do.
  const char* name_;
  std::optional<std::string> old_;
};

// exists says whether ValueExists should find the key; value is checked only when it does, and
// otherwise ReadString must return its default.
struct ReadCase {
  const char* name;
  std::string text;
  std::string section;
  std::string key;
  bool exists;
  std::string value;
};

TEST(TMemIniFileTest, ReadsKeysAsTheClientFilesSpellThem) {
  // Values are trimmed unless wrapped in a pair of quotes, which are then removed; a lone or inner
  // quote is kept. Only a semicolon at the start of a line, after any blanks, marks a comment, so
  // semicolons inside values stay and a hash starts a normal key. For a duplicate key the first
  // value wins, even across a repeated section, which merges into the first one; an unclosed
  // header line is ignored without ending the current section.
  const ReadCase cases[] = {
      {"plain", "[SERVER]\nServerMode=HTTP\n", "SERVER", "ServerMode", true, "HTTP"},
      {"blanks around name and value", "[S]\n  Key \t=  some value  \n", "S", "Key", true,
       "some value"},
      {"equals sign inside the value", "[HTTP]\nURL=http://h/x?a=1&b=2\n", "HTTP", "URL", true,
       "http://h/x?a=1&b=2"},
      {"semicolon inside the value", "[C]\nLibPath=a.ocx; b.ocx;c.ocx\n", "C", "LibPath", true,
       "a.ocx; b.ocx;c.ocx"},
      {"empty value", "[S]\nKey=\n", "S", "Key", true, ""},
      {"empty name", "[S]\n=v\n", "S", "", true, "v"},
      {"quoted value keeps inner blanks", "[S]\nKey=\"  a b  \"\n", "S", "Key", true, "  a b  "},
      {"quoted empty value", "[S]\nKey=\"\"\n", "S", "Key", true, ""},
      {"lone quote kept", "[S]\nKey=\"abc\n", "S", "Key", true, "\"abc"},
      {"inner quotes kept", "[S]\nKey=a \"b\" c\n", "S", "Key", true, "a \"b\" c"},
      {"section and key ignore case", "[Server]\nservermode=corba\n", "SERVER", "SERVERMODE", true,
       "corba"},
      {"Cyrillic names ignore case", "[Сервер]\nРежим=1\n", "СЕРВЕР", "режим", true, "1"},
      {"CRLF line ends", "[S]\r\nA=1\r\nB=2\r\n", "S", "B", true, "2"},
      {"lone CR line ends", "[S]\rA=1\rB=2", "S", "B", true, "2"},
      {"byte-order mark skipped", "\xEF\xBB\xBF[S]\nA=1\n", "S", "A", true, "1"},
      {"section header trimmed", "  [  S  ]  \nA=1\n", "S", "A", true, "1"},
      {"comment after the header", "[S] ; main\nA=1\n", "S", "A", true, "1"},
      {"comment line", "[S]\n;A=1\n", "S", "A", false, ""},
      {"indented comment line", "[S]\n   ; A=1\n", "S", ";A", false, ""},
      {"hash is not a comment mark", "[S]\n#A=1\n", "S", "#A", true, "1"},
      {"line without equals sign ignored", "[S]\nA\n", "S", "A", false, ""},
      {"header without closing bracket ignored", "[S]\n[T\nA=1\n", "S", "A", true, "1"},
      {"duplicate key: first wins", "[S]\nA=1\nA=2\na=3\n", "S", "A", true, "1"},
      {"duplicate section merges", "[S]\nA=1\n[T]\nB=2\n[s]\nC=3\nA=4\n", "S", "C", true, "3"},
      {"duplicate section keeps the first value", "[S]\nA=1\n[s]\nA=4\n", "S", "A", true, "1"},
      {"key before any section is in none", "A=1\n[S]\n", "S", "A", false, ""},
      {"missing section", "[S]\nA=1\n", "T", "A", false, ""},
      {"no final line end", "[S]\nA=1", "S", "A", true, "1"},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TMemIniFile ini = TMemIniFile::FromText(c.text);
    EXPECT_EQ(ini.ValueExists(c.section, c.key), c.exists);
    // "<def>" is a default that no case produces, so it shows when the key was not found.
    EXPECT_EQ(ini.ReadString(c.section, c.key, "<def>"), c.exists ? c.value : "<def>");
  }
}

TEST(TMemIniFileTest, KeepsSectionsAndKeysInFileOrderWithTheirFirstSpelling) {
  const TMemIniFile ini = TMemIniFile::FromText(
      "; header comment\n"
      "Loose=1\n"
      "\n"
      "[Server]\n"
      "ServerMode=HTTP\n"
      "[http]\n"
      "URL=u\n"
      "[SERVER]\n"
      "servermode=CORBA\n"
      "Interactive=0\n");
  // Sections and keys come back in the order first seen and with their first spelling; the later
  // [SERVER] merges into Server and its servermode is skipped as a duplicate. Comments and blank
  // lines are dropped, and the loose key is kept apart from the sections.
  EXPECT_EQ(ini.ReadSections(), (Lines{"Server", "http"}));
  EXPECT_EQ(ini.ReadSection("server"), (Lines{"ServerMode", "Interactive"}));
  EXPECT_EQ(ini.ReadSectionValues("SERVER"), (Lines{"ServerMode=HTTP", "Interactive=0"}));
  EXPECT_EQ(ini.ReadValuesBeforeSections(), (Lines{"Loose=1"}));
  EXPECT_TRUE(ini.ReadSection("missing").empty());
  EXPECT_TRUE(ini.ReadSectionValues("missing").empty());
}

TEST(TMemIniFileTest, FileWithoutSectionsHoldsItsKeysBeforeSections) {
  const TMemIniFile ini = TMemIniFile::FromText("ServerMode = HTTP\r\n;x=1\r\n\r\nURL=u\r\n");
  EXPECT_TRUE(ini.ReadSections().empty());
  // Entries come back as name=value with the blanks around the equals sign removed.
  EXPECT_EQ(ini.ReadValuesBeforeSections(), (Lines{"ServerMode=HTTP", "URL=u"}));
}

TEST(TMemIniFileTest, ReadsIntegersAndBooleansAsTheWindowsReaderDoes) {
  struct Case {
    std::string value;
    int integer;  // with default 7
    bool withTrue;
    bool withFalse;
  };
  // ReadInteger accepts the same texts as TryStrToInt and falls back to its default otherwise, so
  // "1 2" and an out-of-range number give 7. ReadBool gives false only for the integer 0, true for
  // any other integer, and its default for everything else, including "true" and "yes".
  const Case cases[] = {
      {"0", 0, false, false},
      {"1", 1, true, true},
      {"-5", -5, true, true},
      {"2", 2, true, true},
      {"$1F", 31, true, true},
      {"0x10", 16, true, true},
      {"true", 7, true, false},
      {"yes", 7, true, false},
      {"", 7, true, false},
      {"1 2", 7, true, false},
      {"99999999999", 7, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("value \"" + c.value + "\"");
    const TMemIniFile ini = TMemIniFile::FromText("[S]\nK=" + c.value + "\n");
    EXPECT_EQ(ini.ReadInteger("S", "K", 7), c.integer);
    EXPECT_EQ(ini.ReadBool("S", "K", true), c.withTrue);
    EXPECT_EQ(ini.ReadBool("S", "K", false), c.withFalse);
  }
  // A default-constructed object has no sections and answers every read with the default.
  const TMemIniFile empty;
  EXPECT_EQ(empty.ReadInteger("S", "K", 3), 3);
  EXPECT_TRUE(empty.ReadBool("S", "K", true));
}

TEST(TMemIniFileTest, WritesOverExistingKeysAndAppendsNewOnes) {
  TMemIniFile ini = TMemIniFile::FromText("[SERVER]\nServerMode=CORBA\nInteractive=1\n");
  // The existing key is matched without case and keeps its spelling ServerMode; a new key goes to
  // the end of its section and a new section to the end of the file.
  ini.WriteString("server", "SERVERMODE", "HTTP");
  ini.WriteString("SERVER", "ClientCompression", "0");
  ini.WriteString("HTTP", "URL", "https://update.example/");
  EXPECT_EQ(ini.ReadSections(), (Lines{"SERVER", "HTTP"}));
  EXPECT_EQ(ini.ReadSectionValues("SERVER"),
            (Lines{"ServerMode=HTTP", "Interactive=1", "ClientCompression=0"}));
  EXPECT_EQ(ini.ReadString("http", "url", ""), "https://update.example/");
}

TEST(TMemIniFileTest, DeletesKeysAndSections) {
  TMemIniFile ini = TMemIniFile::FromText("[A]\nx=1\ny=2\nz=3\n[B]\nw=4\n[C]\nv=5\n");
  ini.DeleteKey("a", "Y");
  EXPECT_EQ(ini.ReadSectionValues("A"), (Lines{"x=1", "z=3"}));
  // A key after the removed one must still be found, which shows the key index is updated along
  // with the list.
  EXPECT_EQ(ini.ReadString("A", "z", ""), "3");  // the index follows the removal
  ini.DeleteKey("A", "x");
  ini.DeleteKey("A", "z");
  EXPECT_TRUE(ini.SectionExists("A"));  // an emptied section stays
  // Deleting from a missing section or erasing a missing section does nothing and does not throw.
  ini.DeleteKey("missing", "x");
  ini.EraseSection("b");
  ini.EraseSection("missing");
  EXPECT_EQ(ini.ReadSections(), (Lines{"A", "C"}));
  EXPECT_EQ(ini.ReadString("C", "v", ""), "5");  // the section index follows the removal
  ini.WriteString("B", "w", "6");
  // A section written after being erased comes back as a new one, at the end.
  EXPECT_EQ(ini.ReadSections(), (Lines{"A", "C", "B"}));
}

TEST(TMemIniFileTest, TextWritesEverythingBackSoThatItReadsTheSame) {
  TMemIniFile ini = TMemIniFile::FromText(
      "Loose = 1\n"
      "[SERVER]\n"
      "; dropped comment\n"
      "ServerMode = HTTP\n"
      "Padded=\"  x  \"\n"
      "Quoted=\"\"inner\"\"\n"
      "Empty=\n"
      "[Empty]\n");
  ini.WriteString("HTTP", "Tail", "ends with blank ");
  const std::string text = ini.Text();
  // The loose keys come first, sections are separated by one blank line, comments and blanks
  // around the equals sign are dropped, and a value with leading or trailing blanks is written in
  // quotes. Quoted was read with its inner quotes, so writing wraps it in a second pair, and
  // reading strips one pair again.
  EXPECT_EQ(text,
            "Loose=1\n"
            "\n"
            "[SERVER]\n"
            "ServerMode=HTTP\n"
            "Padded=\"  x  \"\n"
            "Quoted=\"\"inner\"\"\n"
            "Empty=\n"
            "\n"
            "[Empty]\n"
            "\n"
            "[HTTP]\n"
            "Tail=\"ends with blank \"\n");
  const TMemIniFile again = TMemIniFile::FromText(text);
  // Writing the re-read object must give the same text again, so the format stays stable over
  // repeated round trips.
  EXPECT_EQ(again.Text(), text);
  EXPECT_EQ(again.ReadString("SERVER", "Quoted", ""), "\"inner\"");
  EXPECT_EQ(again.ReadString("HTTP", "Tail", ""), "ends with blank ");
  // An empty object writes nothing, not even a line end.
  EXPECT_EQ(TMemIniFile().Text(), "");
}

TEST(TMemIniFileTest, TextKeepsAKeyThatStartsWithTheByteOrderMark) {
  // The byte-order mark here is not at the start of the text, so it belongs to the key name; Text
  // must write it so that reading the output again does not take it for a mark and drop it.
  const TMemIniFile ini = TMemIniFile::FromText("\n\xEF\xBB\xBFKey=1\n");
  ASSERT_EQ(ini.ReadValuesBeforeSections(), (Lines{"\xEF\xBB\xBFKey=1"}));
  EXPECT_EQ(TMemIniFile::FromText(ini.Text()).ReadValuesBeforeSections(),
            ini.ReadValuesBeforeSections());
}

TEST(TMemIniFileTest, RefusesToWriteWhatWouldNotReadBack) {
  struct Case {
    const char* name;
    std::string section, key, value;
  };
  // Each case would break the line structure or change what is read back, such as trimmed blanks
  // or a key read as a comment or header. The write must throw an Exception and leave the object
  // unchanged, which comparing Text with the input shows.
  const Case cases[] = {
      {"line break in the value", "S", "K", "a\nB=evil"},
      {"carriage return in the value", "S", "K", "a\rb"},
      {"line break in the key", "S", "K\nX", "v"},
      {"equals sign in the key", "S", "K=X", "v"},
      {"key starting with a semicolon", "S", ";K", "v"},
      {"key starting with a bracket", "S", "[K]", "v"},
      {"blank around the key", "S", " K", "v"},
      {"closing bracket in the section", "S]x", "K", "v"},
      {"line break in the section", "S\n[T", "K", "v"},
      {"blank around the section", "S ", "K", "v"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMemIniFile ini = TMemIniFile::FromText("[S]\nK=old\n");
    EXPECT_THROW(ini.WriteString(c.section, c.key, c.value), Exception);
    EXPECT_EQ(ini.Text(), "[S]\nK=old\n");
  }
}

TEST(TMemIniFileTest, MissingFileGivesAnEmptyObject) {
  const testing::TempDir dir;
  const std::string file = dir.WriteFile("plain.txt", "x");
  // Covers an absent file, a missing folder, a path that goes through a regular file and an empty
  // path; all give an empty object instead of an exception.
  for (const std::string& path : {dir / "absent.ini", dir / "no/such/folder.ini",
                                  file + "/below-a-file.ini", std::string()}) {
    SCOPED_TRACE(path);
    const TMemIniFile ini = TMemIniFile::FromFile(path);
    EXPECT_TRUE(ini.ReadSections().empty());
    EXPECT_EQ(ini.Text(), "");
  }
}

TEST(TMemIniFileTest, TheObjectKnowsTheFileItWasReadFrom) {
  const testing::TempDir dir;
  const std::string present = dir.WriteFile("update.ini", "[CORBA]\n");
  EXPECT_EQ(TMemIniFile::FromFile(present).FileName(), present);
  // The name is kept even when the file is missing, while objects not built from a file report an
  // empty name.
  EXPECT_EQ(TMemIniFile::FromFile(dir / "absent.ini").FileName(), dir / "absent.ini");
  EXPECT_EQ(TMemIniFile::FromText("[CORBA]\n").FileName(), "");
  EXPECT_EQ(TMemIniFile().FileName(), "");
}

TEST(TMemIniFileTest, FileThatCannotBeReadThrows) {
  const testing::TempDir dir;
  // Writing a file inside folder.ini makes folder.ini a folder, which exists but cannot be read as
  // a file; that case throws instead of giving an empty object.
  dir.WriteFile("folder.ini/inside", "");
  EXPECT_THROW(TMemIniFile::FromFile(dir / "folder.ini"), std::system_error);
}

// Builds the bytes of a UTF-16 file: the byte-order mark for the chosen order, then each 16-bit
// unit split into two bytes, so the unit 0x1234 becomes 34 12 in little-endian order and 12 34 in
// big-endian order.
std::string Utf16Bytes(std::u16string_view text, bool bigEndian) {
  std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (const char16_t unit : text) {
    const char high = static_cast<char>(unit >> 8);
    const char low = static_cast<char>(unit & 0xFF);
    bytes += bigEndian ? high : low;
    bytes += bigEndian ? low : high;
  }
  return bytes;
}

TEST(TMemIniFileTest, ReadsFilesInEveryEncodingWindowsEditorsWrite) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const std::u16string wide = u"[Пути]\r\nLibPath=Библиотеки\r\n";
  // Every case must give the same section and value, so the reader has to bring each encoding to
  // the same UTF-8 text. The torn case adds one stray byte after the last full unit, which must
  // not stop the rest from being read; the case without a mark relies on the code page set below.
  const Case cases[] = {
      {"UTF-8", "[Пути]\nLibPath=Библиотеки\n"},
      {"UTF-8 with byte-order mark", "\xEF\xBB\xBF[Пути]\r\nLibPath=Библиотеки\r\n"},
      {"UTF-16LE", Utf16Bytes(wide, false)},
      {"UTF-16LE with a torn last unit", Utf16Bytes(wide, false) + "\x41"},
      {"UTF-16BE", Utf16Bytes(wide, true)},
      {"windows-1251", "[\xCF\xF3\xF2\xE8]\nLibPath=\xC1\xE8\xE1\xEB\xE8\xEE\xF2\xE5\xEA\xE8\n"},
  };
  // Set for the whole loop and put back when the test ends, so the code page does not reach other
  // tests.
  const ScopedEnv codePage("XEL2_ANSI_CODEPAGE", "windows-1251");
  const testing::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TMemIniFile ini = TMemIniFile::FromFile(dir.WriteFile("client.ini", c.bytes));
    EXPECT_EQ(ini.ReadSections(), (Lines{"Пути"}));
    EXPECT_EQ(ini.ReadString("ПУТИ", "LibPath", ""), "Библиотеки");
  }
}

TEST(TMemIniFileTest, FindsTheFileInAnyLetterCase) {
  const testing::TempDir dir;
  dir.WriteFile("Xel2Clnt.ini", "[SERVER]\nServerMode=HTTP\n");
  // The file is written with one spelling and opened with another, so the file lookup must match
  // the name without regard to letter case.
  EXPECT_EQ(TMemIniFile::FromFile(dir / "XEL2CLNT.INI").ReadString("SERVER", "ServerMode", ""),
            "HTTP");
}

}  // namespace
}  // namespace xel2
