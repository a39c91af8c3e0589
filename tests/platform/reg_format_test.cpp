/*
 * Tests ParseRegText and FormatRegText, which turn registry export text into a RegDocument and
 * back. The writer must produce exactly what reg export writes: UTF-16 with a byte order mark,
 * CRLF line ends, and hex lists wrapped where that tool wraps them. RegExportBytes and
 * RegExportText convert between that form and plain '\n' text so the expectations stay readable.
 * The reader also accepts regedit's ANSI form in a chosen code page, a UTF-8 BOM, comments,
 * deletion lines and loose spacing. Malformed input throws RegFormatError naming the file and the
 * line.
 */
#include "platform/reg_format.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/reg_file_bytes.h"
#include "support/scoped_env.h"

namespace xel2::platform {
namespace {

constexpr char kKey[] = "HKEY_CURRENT_USER\\Software\\Brelvo";

std::string Header() {
  return "Windows Registry Editor Version 5.00\n\n";
}

using testing::RegExportBytes;

// The text of what the writer wrote; it must be in the reg export form.
std::string WrittenText(const std::string& bytes) {
  // "\xFF\xFE" is the UTF-16 little-endian byte order mark, which reg export writes first.
  EXPECT_TRUE(bytes.starts_with("\xFF\xFE"));
  return testing::RegExportText(bytes);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    // Lines split at CRLF only: a final CRLF gives no empty last line, and a lone '\n' stays
    // inside a line.
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

std::string Fixture(const std::string& name) {
  // XEL2_REG_FIXTURES names the fixture folder, and binary mode keeps every byte, CR and NUL
  // included.
  std::ifstream file(std::string(XEL2_REG_FIXTURES) + "/" + name, std::ios::binary);
  // EXPECT rather than ASSERT: a missing file yields an empty string, and the comparisons that
  // follow fail as well.
  EXPECT_TRUE(file) << name;
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

RegDocument RoundTrip(const RegDocument& document) {
  // The reader gets exactly what the writer produced, so both sides must agree on every escape and
  // encoding.
  return ParseRegText(FormatRegText(document), "round-trip.reg");
}

TEST(RegFormat, EveryValueKindSurvivesARoundTrip) {
  struct Case {
    std::string name;
    RegValue value;
  };
  // The empty name is the default value, written as @, so a value really named "@" must come back
  // as a separate quoted name. std::string("a\0b", 3) keeps the NUL that a C string would cut off,
  // and MakeOther carries raw bytes under a numeric type.
  const std::vector<Case> cases = {
      {"Plain", RegValue::MakeString("text")},
      {"Путь \"в\" C:\\Program Files\\=]", RegValue::MakeString("Значение \"q\" \\ = ] [x]")},
      {"", RegValue::MakeString("default value")},
      {"@", RegValue::MakeString("a value named @, not the default")},
      {"Lines", RegValue::MakeString("first\r\nsecond\nthird")},
      {"WithNul", RegValue::MakeString(std::string("a\0b", 3))},
      {"Empty", RegValue::MakeString("")},
      {"Expand", RegValue::MakeExpandString("%HOME%\\Обновление")},
      {"ExpandEmpty", RegValue::MakeExpandString("")},
      {"DWord", RegValue::MakeDWord(42)},
      {"DWordMax", RegValue::MakeDWord(0xFFFFFFFFu)},
      {"QWord", RegValue::MakeQWord(0x0123456789ABCDEFull)},
      {"QWordZero", RegValue::MakeQWord(0)},
      {"Binary", RegValue::MakeBinary({0x00, 0xFF, 0x10, 0x7F})},
      {"BinaryEmpty", RegValue::MakeBinary({})},
      {"BinaryLong", RegValue::MakeBinary(std::vector<uint8_t>(300, 0xAB))},
      {"Multi", RegValue::MakeMultiString({"один", "", "three \"3\""})},
      {"MultiTrailingEmpty", RegValue::MakeMultiString({"a", ""})},
      {"MultiNone", RegValue::MakeMultiString({})},
      {"None", RegValue::MakeOther(0, {1, 2, 3})},
      {"BigEndian", RegValue::MakeOther(5, {0, 0, 0, 1})},
  };
  RegDocument document;
  // The key name holds brackets, '=' and quotes, so the key line's parsing is tested along with
  // the values.
  RegDocumentKey& key = document.Ensure(std::string(kKey) + "\\Ключ [1] = \"x\"");
  // Values are set in case order, and the comparison by index below checks that the order survives
  // the round trip.
  for (const Case& c : cases) key.Set(c.name, c.value);

  const RegDocument back = RoundTrip(document);
  const RegDocumentKey* read = back.Find(key.Path());
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->Path(), key.Path());
  ASSERT_EQ(read->Values().size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(read->Values()[i].Name, cases[i].name);
    // RegValue equality compares the type as well as the data.
    EXPECT_EQ(read->Values()[i].Data, cases[i].value);
  }
}

TEST(RegFormat, WritesTheExportFormInUtf16WithCrlf) {
  RegDocument document;
  RegDocumentKey& key = document.Ensure(std::string(kKey) + "\\Updater");
  key.Set("", RegValue::MakeString("d"));
  key.Set("Path", RegValue::MakeString("C:\\a \"b\""));
  // 42 is written as dword:0000002a: eight lower-case hex digits.
  key.Set("UpdateKind", RegValue::MakeDWord(42));
  // The qword 1 comes out as eight bytes, least significant first, under hex(b).
  key.Set("Q", RegValue::MakeQWord(1));
  key.Set("Bin", RegValue::MakeBinary({0xDE, 0xAD}));
  // "%A%" is three UTF-16 units plus a closing NUL, which makes eight bytes under hex(2).
  key.Set("Exp", RegValue::MakeExpandString("%A%"));
  // Each string ends with a zero unit, and one more ends the list: a, NUL, b, NUL, NUL is five
  // units, or ten bytes.
  key.Set("Multi", RegValue::MakeMultiString({"a", "b"}));
  // Ensure made the two parents below HKEY_CURRENT_USER, so they are written as keys without
  // values ahead of Updater; the default value is written as @, and quotes and backslashes are
  // escaped with '\'.
  EXPECT_EQ(FormatRegText(document),
            RegExportBytes(Header() + "[HKEY_CURRENT_USER\\Software]\n\n"
                                      "[HKEY_CURRENT_USER\\Software\\Brelvo]\n\n"
                                      "[HKEY_CURRENT_USER\\Software\\Brelvo\\Updater]\n"
                                      "@=\"d\"\n"
                                      "\"Path\"=\"C:\\\\a \\\"b\\\"\"\n"
                                      "\"UpdateKind\"=dword:0000002a\n"
                                      "\"Q\"=hex(b):01,00,00,00,00,00,00,00\n"
                                      "\"Bin\"=hex:de,ad\n"
                                      "\"Exp\"=hex(2):25,00,41,00,25,00,00,00\n"
                                      "\"Multi\"=hex(7):61,00,00,00,62,00,00,00,00,00\n"
                                      "\n"));
}

TEST(RegFormat, LongHexListsWrapAtEightyColumnsAndReadBack) {
  RegDocument document;
  std::vector<uint8_t> bytes(200);
  // The bytes run from 0 to 199, so a byte that is lost or moved changes what is read back.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
  document.Ensure(kKey).Set("Blob", RegValue::MakeBinary(bytes));
  int continued = 0;
  for (const std::string& line : Lines(WrittenText(FormatRegText(document)))) {
    // The size counts UTF-8 bytes, which here equals columns because the text is all ASCII.
    EXPECT_LE(line.size(), 80u) << line;
    // A wrapped line ends with ",\" and the next line continues the list.
    if (line.ends_with(",\\")) ++continued;
  }
  // With 22 bytes on the first line and 25 on each line after, 200 bytes take nine lines, eight of
  // them continued.
  EXPECT_GT(continued, 3);
  EXPECT_EQ(RoundTrip(document).Find(kKey)->Find("Blob")->Bytes, bytes);
}

// reg export ends a line after the comma that brings it to 77 characters or more, as long as
// more bytes follow, and counts characters in UTF-16 units.
TEST(RegFormat, HexListsBreakWhereRegExportBreaksThem) {
  struct Case {
    const char* what;
    std::string name;
    size_t size;
    // The number of bytes expected on each written line of the value, first line first.
    std::vector<size_t> bytesPerLine;
  };
  // With the long name, the first line is 1 + 80 + 6 = 87 characters before any byte, so it ends
  // after a single byte. "Путь" is four UTF-16 units like "Blob", so it breaks at the same place
  // although it has more UTF-8 bytes.
  const std::vector<Case> cases = {
      // "Blob"=hex: is 11 characters; 22 bytes bring the line to 77.
      {"a list that fills its line exactly", "Blob", 22, {22}},
      {"one byte past a full line goes on alone", "Blob", 23, {22, 1}},
      {"continuation lines hold 25 bytes", "Blob", 22 + 25 + 25 + 3, {22, 25, 25, 3}},
      {"Cyrillic counts one unit per letter", "Путь", 23, {22, 1}},
      {"a name longer than the line keeps one byte", std::string(80, 'n'), 3, {1, 2}},
      {"no bytes", "Blob", 0, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RegDocument document;
    document.Ensure("HKEY_CURRENT_USER\\A")
        .Set(c.name, RegValue::MakeBinary(std::vector<uint8_t>(c.size, 0x5A)));
    const std::vector<std::string> lines = Lines(WrittenText(FormatRegText(document)));
    // The header, a blank line, the key, the value's lines and the blank line after the key.
    ASSERT_EQ(lines.size(), 4 + c.bytesPerLine.size());
    const std::string prefix = "\"" + c.name + "\"=hex:";
    for (size_t i = 0; i < c.bytesPerLine.size(); ++i) {
      SCOPED_TRACE(i);
      // Continuation lines start with two spaces, and 2 + 25 × 3 = 77 is why they hold 25 bytes.
      std::string expected = i == 0 ? prefix : "  ";
      // Bytes are written in lower-case hex, 0x5A as "5a", joined by commas.
      for (size_t b = 0; b < c.bytesPerLine[i]; ++b) expected += b == 0 ? "5a" : ",5a";
      if (i + 1 < c.bytesPerLine.size()) expected += ",\\";
      // lines[3] is the first value line, after the header, the blank line and the key line.
      EXPECT_EQ(lines[3 + i], expected);
    }
  }
}

// The same settings as reg_export.reg holds them, built value by value.
RegDocument ExportedSettings() {
  // Keys and values are set in the fixture's order, because ExpectSameDocument compares them by
  // index.
  RegDocument document;
  RegDocumentKey& key =
      document.Ensure("HKEY_CURRENT_USER\\Software\\Brelvo\\ClientUpdater\\1.0\\Updater");
  key.Set("", RegValue::MakeString("Обновление клиентской части"));
  key.Set("UpdateKind", RegValue::MakeDWord(4));
  key.Set("ServerUpdateKind", RegValue::MakeDWord(1));
  key.Set("CheckUpdate", RegValue::MakeDWord(1));
  key.Set("Path", RegValue::MakeString("\\\\files\\Общая папка\\XEL2"));
  key.Set("ExPathes", RegValue::MakeString("D:\\XEL2;\\\\backup\\xel2"));
  key.Set("Caption", RegValue::MakeString("Сервер \"Основной\""));
  key.Set("LogFolder", RegValue::MakeExpandString("%APPDATA%\\Brelvo\\Журнал"));
  key.Set("Mirrors", RegValue::MakeMultiString({"\\\\files\\xel2", "D:\\Клиент", "Резерв"}));
  key.Set("Window", RegValue::MakeBinary({0x0A, 0x00, 0x14, 0x00, 0x90, 0x01, 0x2C, 0x01}));
  // 0x100000000 needs more than 32 bits, so only a qword can hold it.
  key.Set("Size", RegValue::MakeQWord(0x100000000ull));
  // The empty subkey checks that a key with no values is both written and read.
  document.Ensure(key.Path() + "\\Пустой");
  return document;
}

void ExpectSameDocument(const RegDocument& actual, const RegDocument& expected) {
  // ASSERT stops here on a count mismatch, since KeyAt would otherwise go past the end.
  ASSERT_EQ(actual.KeyCount(), expected.KeyCount());
  for (size_t i = 0; i < expected.KeyCount(); ++i) {
    SCOPED_TRACE(expected.KeyAt(i).Path());
    EXPECT_EQ(actual.KeyAt(i).Path(), expected.KeyAt(i).Path());
    const auto& values = actual.KeyAt(i).Values();
    const auto& expectedValues = expected.KeyAt(i).Values();
    // The same guard applies to values before they are indexed.
    ASSERT_EQ(values.size(), expectedValues.size());
    for (size_t v = 0; v < values.size(); ++v) {
      SCOPED_TRACE(expectedValues[v].Name);
      EXPECT_EQ(values[v].Name, expectedValues[v].Name);
      EXPECT_EQ(values[v].Data, expectedValues[v].Data);
    }
  }
}

TEST(RegFormat, WritesWhatRegExportWritesByteForByte) {
  const std::string exported = Fixture("reg_export.reg");
  // The fixture is checked three ways: reading it, writing the built document, and reading then
  // writing it unchanged.
  ExpectSameDocument(ParseRegText(exported, "reg_export.reg"), ExportedSettings());
  EXPECT_EQ(FormatRegText(ExportedSettings()), exported);
  EXPECT_EQ(FormatRegText(ParseRegText(exported, "reg_export.reg")), exported);
}

TEST(RegFormat, ReadsRegeditAnsiFilesAsWindowsDoes) {
  const std::string ansi = Fixture("regedit_ansi.reg");
  const RegDocument document = ParseRegText(ansi, "regedit_ansi.reg");
  // The ANSI file holds the same settings, so parsing it gives the same document as the Unicode
  // export.
  ExpectSameDocument(document, ExportedSettings());
  // Writing does not keep the input's form: the output is always the Unicode export.
  EXPECT_EQ(FormatRegText(document), Fixture("reg_export.reg")) << "written in the Unicode form";
}

TEST(RegFormat, AnsiFilesAreReadInTheInstallationsCodePage) {
  // 0xC0 is the Cyrillic А in windows-1251 and the Latin À in windows-1252.
  const std::string ansi =
      "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n\"\xC0\"=\"\xC0\"\r\n\"E\"=hex(2):c0,00\r\n"
      "\"M\"=hex(7):c0,00,c0,c0,00,00\r\n\r\n";
  struct Case {
    const char* codePage;
    std::string letter;
  };
  // An empty XEL2_ANSI_CODEPAGE keeps the default, which reads 0xC0 as the Cyrillic letter. Each
  // pass sets the variable through ScopedEnvVars for that pass only.
  for (const Case& c : {Case{"", "А"}, Case{"windows-1252", "À"}}) {
    SCOPED_TRACE(c.codePage);
    testing::ScopedEnvVars env;
    env.Set("XEL2_ANSI_CODEPAGE", c.codePage);
    const RegDocument document = ParseRegText(ansi, "ansi.reg");
    const RegDocumentKey* key = document.Find("HKEY_CURRENT_USER\\A");
    ASSERT_NE(key, nullptr);
    ASSERT_EQ(key->Values().size(), 3u);
    EXPECT_EQ(key->Values()[0].Name, c.letter);
    EXPECT_EQ(key->Values()[0].Data, RegValue::MakeString(c.letter));
    // In ANSI files hex(2) holds single-byte characters: c0,00 is one letter and its NUL, not one
    // UTF-16 unit.
    EXPECT_EQ(*key->Find("E"), RegValue::MakeExpandString(c.letter));
    // c0,00,c0,c0,00,00 splits at each NUL into a one-letter string and a two-letter string, and
    // the last NUL ends the list.
    EXPECT_EQ(*key->Find("M"), RegValue::MakeMultiString({c.letter, c.letter + c.letter}));
  }
}

TEST(RegFormat, ReadsUtf16WithBomAndCrlfAsRegExportWritesIt) {
  const std::string exported =
      "Windows Registry Editor Version 5.00\n"
      "\n"
      "[HKEY_CURRENT_USER\\Software\\Brelvo\\ClientUpdater\\1.0\\Updater]\n"
      "\"UpdateKind\"=dword:00000003\n"
      "\"Path\"=\"\\\\\\\\server\\\\Общая папка\"\n"
      "\"Expand\"=hex(2):25,00,54,00,45,00,4d,00,50,00,25,00,5c,00,1f,04,30,04,3f,04,\\\n"
      "  3a,04,30,04,00,00\n"
      "\"Multi\"=hex(7):61,00,00,00,11,04,00,00,00,00\n"
      "\"Size\"=hex(b):00,00,00,00,01,00,00,00\n"
      "@=\"по умолчанию\"\n"
      "\n"
      "[HKEY_CURRENT_USER\\Software\\Brelvo\\ClientUpdater\\1.0\\Updater\\Пустой]\n"
      "\n";
  // RegExportBytes gives the same UTF-16 CRLF form the writer produces, including the continued
  // hex(2) line.
  const RegDocument document = ParseRegText(RegExportBytes(exported), "export.reg");
  const RegDocumentKey* key =
      document.Find("HKEY_CURRENT_USER\\Software\\Brelvo\\ClientUpdater\\1.0\\Updater");
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(*key->Find("UpdateKind"), RegValue::MakeDWord(3));
  // In the file every '\' in the string is doubled; the value holds each one single.
  EXPECT_EQ(*key->Find("Path"), RegValue::MakeString("\\\\server\\Общая папка"));
  EXPECT_EQ(*key->Find("Expand"), RegValue::MakeExpandString("%TEMP%\\Папка"));
  EXPECT_EQ(*key->Find("Multi"), RegValue::MakeMultiString({"a", "Б"}));
  EXPECT_EQ(*key->Find("Size"), RegValue::MakeQWord(0x100000000ull));
  // @ is read as the empty name, which is the default value.
  EXPECT_EQ(*key->Find(""), RegValue::MakeString("по умолчанию"));
  // The key without values still shows up as a subkey.
  EXPECT_EQ(document.SubKeyNames(key->Path()), std::vector<std::string>{"Пустой"});
}

TEST(RegFormat, Utf8BomAndCommentsAreSkipped) {
  // A UTF-8 BOM and a ';' comment are accepted even before the header, and an indented comment is
  // skipped as well. dword:1 shows that fewer than eight digits are allowed.
  const std::string text = "\xEF\xBB\xBF; written by hand\n" + Header() +
                           "[HKEY_CURRENT_USER\\A]\n  ; a comment line\n\"x\"=dword:1\n";
  EXPECT_EQ(*ParseRegText(text, "f.reg").Find("HKEY_CURRENT_USER\\A")->Find("x"),
            RegValue::MakeDWord(1));
}

TEST(RegFormat, BlankTextIsAnEmptyDocument) {
  // Text with no content at all needs no header and gives no keys.
  for (const std::string text : {"", "\n\n", "  \r\n", "\xEF\xBB\xBF", "\xFF\xFE"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ParseRegText(text, "f.reg").KeyCount(), 0u);
  }
}

TEST(RegFormat, NamesMatchIgnoringCaseAndKeepTheirFirstSpelling) {
  const std::string text = Header() +
                           "[HKEY_CURRENT_USER\\Software\\ПРОГРАММА]\n\"Имя\"=\"1\"\n\n"
                           "[hkey_current_user\\software\\программа]\n\"ИМЯ\"=\"2\"\n\"b\"=\"3\"\n";
  const RegDocument document = ParseRegText(text, "f.reg");
  const RegDocumentKey* key = document.Find("HKEY_CURRENT_USER\\SOFTWARE\\программа");
  ASSERT_NE(key, nullptr);
  // The first spelling of the key wins over the later lower-case section for the same key.
  EXPECT_EQ(key->Path(), "HKEY_CURRENT_USER\\Software\\ПРОГРАММА");
  ASSERT_EQ(key->Values().size(), 2u);
  EXPECT_EQ(key->Values()[0].Name, "Имя");
  // ИМЯ replaced the data of Имя but kept its name and its place.
  EXPECT_EQ(key->Values()[0].Data, RegValue::MakeString("2"));
  EXPECT_EQ(key->Find("B")->Text, "3");
  // HKEY_CURRENT_USER itself does not count as a key.
  EXPECT_EQ(document.KeyCount(), 2u);  // Software and the key itself
}

TEST(RegFormat, DeletionFormsRemoveWhatEarlierLinesMade) {
  const std::string text = Header() +
                           "[HKEY_CURRENT_USER\\A\\B]\n\"keep\"=\"1\"\n\"drop\"=\"2\"\n"
                           "\"drop\"=-\n\n"
                           "[HKEY_CURRENT_USER\\A\\C\\D]\n\"x\"=\"y\"\n\n"
                           "[-HKEY_CURRENT_USER\\a\\c]\n";
  const RegDocument document = ParseRegText(text, "f.reg");
  // "drop"=- erased the value set on the line before it.
  EXPECT_EQ(document.Find("HKEY_CURRENT_USER\\A\\B")->Find("drop"), nullptr);
  EXPECT_NE(document.Find("HKEY_CURRENT_USER\\A\\B")->Find("keep"), nullptr);
  // The [-...] line erases C and everything below it, matching ignoring case.
  EXPECT_EQ(document.Find("HKEY_CURRENT_USER\\A\\C"), nullptr);
  EXPECT_EQ(document.Find("HKEY_CURRENT_USER\\A\\C\\D"), nullptr);
  // B is left as the only child of A.
  EXPECT_EQ(document.SubKeyNames("HKEY_CURRENT_USER\\A"), std::vector<std::string>{"B"});
}

TEST(RegFormat, MalformedTextFailsNamingFileAndLine) {
  struct Case {
    const char* what;
    std::string text;
    size_t line;
  };
  const std::string h = Header();  // lines 1 and 2
  const std::vector<Case> cases = {
      {"no header", "[HKEY_CURRENT_USER\\A]\n", 1},
      {"another header", "Windows Registry Editor Version 4.00\n\n[HKEY_CURRENT_USER\\A]\n", 1},
      {"ANSI header after a key", "[HKEY_CURRENT_USER\\A]\nREGEDIT4\n", 1},
      {"value before any key", h + "\"a\"=\"b\"\n", 3},
      {"value after a deleted key", h + "[-HKEY_CURRENT_USER\\A]\n\"a\"=\"b\"\n", 4},
      {"unclosed key", h + "[HKEY_CURRENT_USER\\A\n", 3},
      {"empty key", h + "[\\\\]\n", 3},
      {"unclosed name", h + "[HKEY_CURRENT_USER\\A]\n\"abc=1\n", 4},
      {"unclosed string", h + "[HKEY_CURRENT_USER\\A]\n\"a\"=\"b\n", 4},
      {"text after string", h + "[HKEY_CURRENT_USER\\A]\n\"a\"=\"b\" c\n", 4},
      {"missing =", h + "[HKEY_CURRENT_USER\\A]\n\"a\" \"b\"\n", 4},
      {"bare word", h + "[HKEY_CURRENT_USER\\A]\nname=1\n", 4},
      {"unknown kind", h + "[HKEY_CURRENT_USER\\A]\n\"a\"=qword:1\n", 4},
      {"dword too long", h + "[HKEY_CURRENT_USER\\A]\n\"a\"=dword:123456789\n", 4},
      {"dword not hex", h + "[HKEY_CURRENT_USER\\A]\n\"a\"=dword:12g4\n", 4},
      {"dword empty", h + "[HKEY_CURRENT_USER\\A]\n\"a\"=dword:\n", 4},
      {"bad hex byte", h + "[HKEY_CURRENT_USER\\A]\n\"a\"=hex:01,xyz\n", 4},
      {"hex byte too wide", h + "[HKEY_CURRENT_USER\\A]\n\"a\"=hex:100\n", 4},
      {"empty hex byte", h + "[HKEY_CURRENT_USER\\A]\n\"a\"=hex:01,,02\n", 4},
      {"hex type unclosed", h + "[HKEY_CURRENT_USER\\A]\n\"a\"=hex(2:00\n", 4},
      {"hex type too big", h + "[HKEY_CURRENT_USER\\A]\n\"a\"=hex(123456789):00\n", 4},
      {"hex type without colon", h + "[HKEY_CURRENT_USER\\A]\n\"a\"=hex(2)00\n", 4},
      {"odd UTF-16 string", h + "[HKEY_CURRENT_USER\\A]\n\"a\"=hex(2):41,00,00\n", 4},
      {"short qword", h + "[HKEY_CURRENT_USER\\A]\n\"a\"=hex(b):01,00\n", 4},
      {"long hex dword", h + "[HKEY_CURRENT_USER\\A]\n\"a\"=hex(4):01,00,00,00,00\n", 4},
      {"continuation past end", h + "[HKEY_CURRENT_USER\\A]\n\"a\"=hex:01,\\\n", 4},
      {"bad byte on continuation", h + "[HKEY_CURRENT_USER\\A]\n\"a\"=hex:01,\\\n  zz\n", 5},
      {"CR inside a name", h + "[HKEY_CURRENT_USER\\A]\n\"a\rb\"=\"c\"\n", 4},
      {"NUL inside a key", h + std::string("[HKEY_CURRENT_USER\\A\0B]\n", 24), 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      ParseRegText(c.text, "/home/u/.config/Brelvo/user.reg");
      // ADD_FAILURE rather than FAIL, so the loop goes on to check the remaining cases.
      ADD_FAILURE() << "no error";
    } catch (const RegFormatError& e) {
      EXPECT_EQ(e.Line(), c.line);
      EXPECT_EQ(e.File(), "/home/u/.config/Brelvo/user.reg");
      // Parse errors carry the invalid_argument code.
      EXPECT_EQ(e.code(), std::errc::invalid_argument);
      // what() is "file:line: reason", built from the same parts that the accessors return.
      EXPECT_EQ(std::string(e.what()),
                "/home/u/.config/Brelvo/user.reg:" + std::to_string(c.line) + ": " + e.Reason());
    }
  }
}

TEST(RegFormat, OddUtf16FileFailsWithoutALine) {
  try {
    // One byte past the UTF-16 text leaves half a unit. That is caught before any line is read, so
    // Line() is 0 and the message has no line number.
    ParseRegText(RegExportBytes(Header()) + "x", "f.reg");
    FAIL() << "no error";
  } catch (const RegFormatError& e) {
    EXPECT_EQ(e.Line(), 0u);
    // rfind at position 0 checks that the message starts with the file name and ": ".
    EXPECT_EQ(std::string(e.what()).rfind("f.reg: ", 0), 0u) << e.what();
  }
}

TEST(RegFormat, ToleratesLooseSpacingAndUpperCaseHex) {
  const std::string text =
      "Windows Registry Editor Version 5.00   \r\n"
      "[HKEY_CURRENT_USER\\A]  \r\n"
      "  \"a\" = DWORD:0000002A  \r\n"
      "\"b\"=HEX:0A , FF,\\\r\n"
      "\t 1\r\n"
      "\"c\"=hex(7):41,00\r\n";
  // Spaces around '=' and ',', upper-case DWORD and HEX, a tab-indented continuation and no blank
  // line after the header are all accepted.
  const RegDocument document = ParseRegText(text, "f.reg");
  const RegDocumentKey* key = document.Find("HKEY_CURRENT_USER\\A");
  EXPECT_EQ(*key->Find("a"), RegValue::MakeDWord(42));
  // The continued line's lone "1" is read as the byte 0x01.
  EXPECT_EQ(*key->Find("b"), RegValue::MakeBinary({0x0A, 0xFF, 0x01}));
  EXPECT_EQ(*key->Find("c"), RegValue::MakeMultiString({"A"}));  // no terminating NUL
}

TEST(RegFormat, RefusesToWriteNamesTheFormCannotCarry) {
  struct Case {
    const char* what;
    std::string key;
    std::string value;
  };
  // A key starting with '-' would read back as a deletion, and CR, LF or NUL would split or end a
  // line, so the writer refuses them.
  const std::vector<Case> cases = {
      {"LF in a value name", kKey, "a\nb"},
      {"CR in a value name", kKey, "a\rb"},
      {"NUL in a value name", kKey, std::string("a\0b", 3)},
      {"LF in a key", std::string(kKey) + "\\a\nb", "v"},
      {"key read back as a deletion", "-HKEY_CURRENT_USER\\A", "v"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RegDocument document;
    // Ensure and Set accept these names; only FormatRegText rejects them.
    document.Ensure(c.key).Set(c.value, RegValue::MakeDWord(1));
    try {
      FormatRegText(document);
      ADD_FAILURE() << "no error";
    } catch (const std::system_error& e) {
      // The writer reports these with invalid_argument, the same code the parser uses.
      EXPECT_EQ(e.code(), std::errc::invalid_argument);
    }
  }
}

}  // namespace
}  // namespace xel2::platform
