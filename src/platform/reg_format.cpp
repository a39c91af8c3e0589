/*
 * Converts between the bytes of a registry export file and a RegDocument. Reading turns the bytes
 * into UTF-8 text first: DecodeFileText chooses UTF-16LE, UTF-8 or the ANSI code page from the BOM
 * or the REGEDIT4 header. Parser then walks the text line by line, sending key lines to Ensure or
 * EraseTree and value lines to the current key's Set or Erase. HexBytes pulls continuation lines
 * through the same cursor, so line numbers in errors stay right. Writing builds the whole text in
 * UTF-8 with CRLF line ends, picks the quoted, dword: or wrapped hex form for each value, and
 * turns the result into UTF-16LE behind a BOM only at the end.
 */
#include "platform/reg_format.h"

#include <cerrno>
#include <utility>
#include <vector>

#include "platform/codepage.h"
#include "platform/unicode.h"

namespace xel2::platform {
namespace {

// Both headers are compared exactly after trimming, so a header in other letter case is refused.
constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
// What "regedit /A" writes: the whole text, and the strings of hex(1), hex(2) and hex(7), in
// the ANSI code page.
constexpr std::string_view kAnsiHeader = "REGEDIT4";
// DecodeFileText tests for this before the UTF-8 BOM, and FormatRegText writes it in front of its
// output.
constexpr std::string_view kUtf16Bom = "\xFF\xFE";
// Only the writer uses this; the reader accepts LF or CRLF and strips any number of trailing CRs
// from a line.
constexpr std::string_view kLineEnd = "\r\n";

// Byte i is the low half and byte i+1 the high half, so 41 00 42 00 gives u"AB". An odd last byte
// is dropped, which is why both callers refuse an odd size first.
std::u16string Utf16FromLittleEndian(std::string_view bytes) {
  std::u16string text;
  text.reserve(bytes.size() / 2);
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                  static_cast<unsigned char>(bytes[i + 1]) << 8);
  return text;
}

// ---- Small scanning helpers ----------------------------------------------------------------

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  return s;
}

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view Trim(std::string_view s) {
  return TrimRight(TrimLeft(s));
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// 1 to maxDigits hex digits and nothing else.
bool ParseHexNumber(std::string_view digits, size_t maxDigits, uint64_t& number) {
  // The digit limit keeps the number in range: 8 digits fill 32 bits, so dword:100000000 fails
  // here instead of being cut short by the later cast.
  if (digits.empty() || digits.size() > maxDigits) return false;
  number = 0;
  for (char c : digits) {
    const int d = HexDigit(c);
    if (d < 0) return false;
    // For "1f" this gives 0x1, then 0x1 << 4 | 0xf = 0x1f.
    number = number << 4 | static_cast<uint64_t>(d);
  }
  return true;
}

bool ConsumePrefixIgnoringCase(std::string_view& s, std::string_view prefix) {
  // Letter case is ignored, so "DWORD:" and "HEX(" match too. On a mismatch s is left unchanged,
  // so the next prefix can be tried.
  if (s.size() < prefix.size() || !SameTextAscii(s.substr(0, prefix.size()), prefix)) return false;
  s.remove_prefix(prefix.size());
  return true;
}

// ---- Bytes to text -------------------------------------------------------------------------

// Whether the first line that is neither blank nor a comment is the ANSI form's header. The
// header is ASCII, which every ANSI code page spells alike, so the bytes can be looked at
// before their code page is applied.
bool IsAnsiExport(std::string_view bytes) {
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = bytes.substr(start, end - start);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string_view content = Trim(line);
    // Only the first meaningful line decides, so "REGEDIT4" further down, or after another header,
    // does not make the file ANSI.
    if (!content.empty() && content.front() != ';') return content == kAnsiHeader;
    start = end + 1;
  }
  return false;
}

std::string DecodeFileText(std::string_view bytes, std::string_view fileName) {
  if (bytes.starts_with(kUtf16Bom)) {
    bytes.remove_prefix(kUtf16Bom.size());
    if (bytes.size() % 2 != 0)
      throw RegFormatError(std::string(fileName), 0, "UTF-16 text with an odd number of bytes");
    return Utf16ToUtf8(Utf16FromLittleEndian(bytes));
  }
  // After the UTF-8 BOM the rest is taken as it stands, without the REGEDIT4 test.
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    bytes.remove_prefix(3);
    return std::string(bytes);
  }
  // The whole text is converted, names and quoted strings included. Bytes in hex lists stay raw
  // until HexStringText reads them.
  if (IsAnsiExport(bytes)) return AnsiToUtf8(bytes);
  return std::string(bytes);
}

// ---- Typed values from hex bytes -----------------------------------------------------------

// The registry ends a string with one NUL character; text after a further NUL stays part of it.
std::string StringFromText(std::string text) {
  // "ab\0" gives "ab", and "a\0b\0" gives "a\0b".
  if (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

// Each string ends with a NUL and the list with one more; a missing final NUL is tolerated.
std::vector<std::string> StringsFromText(std::string text) {
  // Trace for "a\0b\0\0": the list's NUL goes here, then the last string's NUL below, leaving
  // "a\0b", which splits into "a" and "b". For "a\0b\0" the second pop finds 'b' and does nothing,
  // with the same result.
  if (!text.empty() && text.back() == '\0') text.pop_back();
  std::vector<std::string> strings;
  // No text at all, or a lone NUL, is the empty list.
  if (text.empty()) return strings;
  if (text.back() == '\0') text.pop_back();
  size_t start = 0;
  while (true) {
    const size_t end = text.find('\0', start);
    strings.push_back(
        text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return strings;
}

uint64_t LittleEndianNumber(const std::vector<uint8_t>& bytes) {
  uint64_t number = 0;
  // Works from the last byte down, so bytes 78 56 34 12 give 0x12345678.
  for (size_t i = bytes.size(); i > 0; --i) number = number << 8 | bytes[i - 1];
  return number;
}

// ---- The parser ----------------------------------------------------------------------------

class Parser {
 public:
  // Only views are kept, so text must outlive the parser; ParseRegText keeps it in a local for the
  // whole Run.
  Parser(std::string_view text, std::string_view fileName) : text_(text), fileName_(fileName) {}

  // The first line that is neither blank nor a comment must be a header. After it, a line starting
  // with "[" is a key line and anything else is a value line. ";" marks a comment only as the
  // first character after leading blanks.
  RegDocument Run() {
    bool headerSeen = false;
    std::string_view line;
    while (NextLine(line)) {
      const std::string_view content = TrimLeft(line);
      // The empty test comes first, so front() is never read on an empty view.
      if (Trim(content).empty() || content.front() == ';') continue;
      if (!headerSeen) {
        Header(TrimRight(content));
        headerSeen = true;
      } else if (content.front() == '[') {
        KeyLine(content);
      } else {
        ValueLine(content);
      }
    }
    return std::move(document_);
  }

 private:
  // The next line without its line end; false at the end of the text.
  bool NextLine(std::string_view& line) {
    // A text ending in "\n" yields no extra empty line, because position_ then equals the size.
    if (position_ >= text_.size()) return false;
    size_t end = text_.find('\n', position_);
    if (end == std::string_view::npos) end = text_.size();
    line = text_.substr(position_, end - position_);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Past the last line without a newline, end + 1 is size + 1; the >= test above still ends the
    // walk.
    position_ = end + 1;
    // Continuation lines read by HexBytes are counted as well, so Fail names the line actually
    // being read.
    ++lineNumber_;
    return true;
  }

  [[noreturn]] void Fail(const std::string& reason) const {
    throw RegFormatError(std::string(fileName_), lineNumber_, reason);
  }

  // REGEDIT4 only changes how hex(1), hex(2) and hex(7) bytes are read; the text itself was
  // already converted by DecodeFileText.
  void Header(std::string_view line) {
    if (line == kAnsiHeader) {
      ansiStrings_ = true;
    } else if (line != kHeader) {
      Fail("expected the header \"" + std::string(kHeader) + "\" or \"" + std::string(kAnsiHeader) +
           "\"");
    }
  }

  void KeyLine(std::string_view line) {
    line = TrimRight(line);
    // A size under 2 refuses a lone "[", and the back test refuses a line such as "[abc".
    if (line.size() < 2 || line.back() != ']') Fail("a key line must end with \"]\"");
    // Strips the brackets, so "[-Software\X]" leaves "-Software\X", and the next lines drop the
    // "-" and mark a deletion.
    std::string_view path = line.substr(1, line.size() - 2);
    const bool erase = path.starts_with('-');
    if (erase) path.remove_prefix(1);
    // A path that normalizes to nothing, such as "[]" or "[-]", would name the root of the
    // document and is refused.
    if (NormalizeRegPath(path).empty()) Fail("empty key name");
    RequireName(path);
    if (erase) {
      // With key_ null, value lines that follow fail until the next key line.
      document_.EraseTree(path);
      key_ = nullptr;
    } else {
      key_ = &document_.Ensure(path);
    }
  }

  void ValueLine(std::string_view line) {
    std::string name;
    // "@" is the default value, whose name stays empty.
    if (line.front() == '@') {
      line.remove_prefix(1);
    } else if (line.front() == '"') {
      name = Quoted(line);
    } else {
      Fail("expected a key in \"[...]\" or a value name in quotes");
    }
    RequireName(name);
    line = TrimLeft(line);
    if (!line.starts_with('=')) Fail("expected \"=\" after the value name");
    line = TrimLeft(line.substr(1));
    // Checked after the syntax, so a malformed line reports its syntax fault even outside a key.
    if (key_ == nullptr) Fail("a value outside of any key");

    // Only a bare "-" deletes; the quoted "\"-\"" reaches Data and becomes a one-character string.
    if (Trim(line) == "-") {
      // The result of Erase is ignored, so deleting a value that does not exist is not an error.
      key_->Erase(name);
      return;
    }
    key_->Set(name, Data(line));
  }

  // A name the writer could not write back would make the whole store unchangeable, so it is
  // refused here, where the line is known.
  void RequireName(std::string_view name) const {
    if (!IsWritableRegName(name)) Fail("a name cannot hold a CR or a NUL");
  }

  // Reads a quoted text at the start of line and removes it from line.
  std::string Quoted(std::string_view& line) {
    std::string text;
    // Starts at 1 because callers have already seen the opening quote at index 0.
    for (size_t i = 1; i < line.size(); ++i) {
      const char c = line[i];
      if (c == '"') {
        line.remove_prefix(i + 1);
        return text;
      }
      if (c == '\\' && i + 1 < line.size() && (line[i + 1] == '\\' || line[i + 1] == '"')) {
        text += line[++i];
      } else {
        text += c;
      }
    }
    // Fail never returns, so the function needs no return after the loop.
    Fail("quoted text without its closing quote");
  }

  RegValue Data(std::string_view data) {
    if (data.starts_with('"')) {
      std::string text = Quoted(data);
      // Blanks after the closing quote are allowed; "x" y fails.
      if (!Trim(data).empty()) Fail("unexpected text after the quoted string");
      return RegValue::MakeString(std::move(text));
    }
    if (ConsumePrefixIgnoringCase(data, "dword:")) {
      uint64_t number = 0;
      if (!ParseHexNumber(Trim(data), 8, number)) Fail("dword: needs 1 to 8 hex digits");
      return RegValue::MakeDWord(static_cast<uint32_t>(number));
    }
    // "hex:" with nothing after it gives an empty binary value.
    if (ConsumePrefixIgnoringCase(data, "hex:")) return RegValue::MakeBinary(HexBytes(data));
    if (ConsumePrefixIgnoringCase(data, "hex(")) {
      const size_t close = data.find(')');
      uint64_t type = 0;
      // "hex()" fails because its digits are empty, and "hex(7" fails because it has no ")".
      if (close == std::string_view::npos || !ParseHexNumber(data.substr(0, close), 8, type))
        Fail("hex( needs a hex type number and \")\"");
      data.remove_prefix(close + 1);
      if (!data.starts_with(':')) Fail("expected \":\" after hex(...)");
      return TypedHex(static_cast<uint32_t>(type), HexBytes(data.substr(1)));
    }
    Fail("unknown kind of value data");
  }

  RegValue TypedHex(uint32_t type, std::vector<uint8_t> bytes) {
    const auto needSize = [&](bool ok, const char* what) {
      if (!ok) Fail(std::string("wrong number of bytes for ") + what);
    };
    // The cast maps the number from hex(N) back to a RegType, the reverse of the cast HexPrefix
    // writes out.
    switch (static_cast<RegType>(type)) {
      case RegType::String:
        return RegValue::MakeString(StringFromText(HexStringText(bytes)));
      case RegType::ExpandString:
        return RegValue::MakeExpandString(StringFromText(HexStringText(bytes)));
      case RegType::MultiString:
        return RegValue::MakeMultiString(StringsFromText(HexStringText(bytes)));
      case RegType::DWord:
        // Three or five bytes fail here instead of being padded or cut.
        needSize(bytes.size() == 4, "a 32-bit number");
        return RegValue::MakeDWord(static_cast<uint32_t>(LittleEndianNumber(bytes)));
      case RegType::QWord:
        needSize(bytes.size() == 8, "a 64-bit number");
        return RegValue::MakeQWord(LittleEndianNumber(bytes));
      case RegType::Binary:
        return RegValue::MakeBinary(std::move(bytes));
    }
    // A type number the switch does not name keeps its number and raw bytes, and AppendValue's
    // final line writes it back the same way.
    return RegValue::MakeOther(type, std::move(bytes));
  }

  // The text of a string kind's bytes: UTF-16LE in the Unicode form, the ANSI code page in the
  // ANSI form.
  std::string HexStringText(const std::vector<uint8_t>& bytes) {
    const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // Bytes in the ANSI form are single code units, so their count may be odd.
    if (ansiStrings_) return AnsiToUtf8(raw);
    if (bytes.size() % 2 != 0) Fail("wrong number of bytes for a UTF-16 string");
    return Utf16ToUtf8(Utf16FromLittleEndian(raw));
  }

  // A comma-separated list of bytes, continued on the next line while a line ends with "\".
  std::vector<uint8_t> HexBytes(std::string_view first) {
    std::vector<uint8_t> bytes;
    std::string_view line = Trim(first);
    while (true) {
      // The "\" must be the last character after trimming; it and any blanks before it are removed
      // before the bytes are read.
      const bool continued = line.ends_with('\\');
      if (continued) line = TrimRight(line.substr(0, line.size() - 1));
      AppendHexBytes(line, bytes);
      if (!continued) return bytes;
      std::string_view next;
      // A "\" on the last line of the text has nothing to continue with.
      if (!NextLine(next)) Fail("the hex list continues past the end of the text");
      // Continuation lines are trimmed, so reg export's two-blank indent, or any other indent, is
      // accepted.
      line = Trim(next);
    }
  }

  // A comma that ends the list (before a line break) is allowed; an empty byte between commas
  // is not.
  void AppendHexBytes(std::string_view list, std::vector<uint8_t>& bytes) {
    // "01, 2,ff" gives 01 02 ff; one digit per byte is enough.
    while (!list.empty()) {
      const size_t comma = list.find(',');
      const std::string_view token = Trim(list.substr(0, comma));
      uint64_t byte = 0;
      // A token of three or more digits, or an empty one from ",,", fails here.
      if (!ParseHexNumber(token, 2, byte)) Fail("\"" + std::string(token) + "\" is not a hex byte");
      bytes.push_back(static_cast<uint8_t>(byte));
      // After a final comma the rest is empty, so the loop ends; this is the trailing comma that
      // the comment above allows.
      list =
          comma == std::string_view::npos ? std::string_view() : TrimLeft(list.substr(comma + 1));
    }
  }

  std::string_view text_;
  std::string_view fileName_;
  // The offset where the next unread line starts.
  size_t position_ = 0;
  // One-based number of the last line read; 0 before the first.
  size_t lineNumber_ = 0;
  RegDocument document_;
  // Points into document_; null before the first key line and after a "[-...]" line.
  RegDocumentKey* key_ = nullptr;
  // Set only when the header is REGEDIT4.
  bool ansiStrings_ = false;
};

// ---- The writer ----------------------------------------------------------------------------

std::string QuotedText(std::string_view text) {
  // a"b\c becomes "a\"b\\c", the exact reverse of what Quoted reads.
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

std::vector<uint8_t> Utf16Bytes(std::u16string_view text) {
  std::vector<uint8_t> bytes;
  bytes.reserve(text.size() * 2);
  for (char16_t c : text) {
    bytes.push_back(static_cast<uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<uint8_t>(c >> 8));
  }
  return bytes;
}

// One NUL unit (two zero bytes) ends the string; StringFromText removes it again on reading.
std::vector<uint8_t> StringBytes(std::string_view text) {
  std::u16string wide = Utf8ToUtf16(text);
  wide += u'\0';
  return Utf16Bytes(wide);
}

// For {"a","b"} the units are a, NUL, b, NUL, NUL, which is 10 bytes; an empty list is a single
// NUL, which StringsFromText reads back as no strings.
std::vector<uint8_t> StringsBytes(const std::vector<std::string>& strings) {
  std::u16string wide;
  for (const std::string& s : strings) {
    wide += Utf8ToUtf16(s);
    wide += u'\0';
  }
  wide += u'\0';
  return Utf16Bytes(wide);
}

std::vector<uint8_t> LittleEndianBytes(uint64_t number, size_t size) {
  std::vector<uint8_t> bytes(size);
  // 0x0102 with size 8 gives 02 01 00 00 00 00 00 00.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(number >> (8 * i));
  return bytes;
}

// The do-while writes "0" for zero. Padding then gives HexNumber(0x1a, 8) = "0000001a". Digits are
// lowercase.
std::string HexNumber(uint64_t number, int minDigits) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  do {
    out.insert(out.begin(), kDigits[number & 0xF]);
    number >>= 4;
  } while (number != 0);
  while (out.size() < static_cast<size_t>(minDigits)) out.insert(out.begin(), '0');
  return out;
}

// As "reg export" wraps a list: a line ends after the comma that brings it to 77 characters
// or more while more bytes follow, with "\" after that comma, and the list goes on after two
// blanks; so no line passes 80 characters unless the name alone is that long. Characters are
// counted as Windows counts them, in UTF-16 units.
void AppendHexList(std::string& out, std::string line, const std::vector<uint8_t>& bytes) {
  constexpr size_t kBreakAt = 77;
  constexpr std::string_view kIndent = "  ";
  // The starting width is the prefix in UTF-16 units, so a name outside the BMP counts as two.
  size_t width = Utf8ToUtf16(line).size();
  for (size_t i = 0; i < bytes.size(); ++i) {
    line += HexNumber(bytes[i], 2);
    // The last byte gets no comma, and no "\" follows it, so the list never ends on an empty
    // continued line.
    if (i + 1 == bytes.size()) break;
    line += ',';
    // Two digits plus a comma. With the prefix @=hex: (width 6), the first line breaks after 24
    // bytes (6 + 72 = 78). Each following line starts at 2 and breaks after 25 bytes (2 + 75 =
    // 77).
    width += 3;
    if (width >= kBreakAt) {
      out += line;
      out += '\\';
      out += kLineEnd;
      line = kIndent;
      width = kIndent.size();
    }
  }
  out += line;
  out += kLineEnd;
}

std::string HexPrefix(RegType type) {
  if (type == RegType::Binary) return "hex:";
  // For example hex(7): for a multi-string; the number is lowercase hex with no padding.
  return "hex(" + HexNumber(static_cast<uint32_t>(type), 1) + "):";
}

bool NeedsHexForm(std::string_view text) {
  // The view is built with length 3 so that the NUL is part of the set; a plain literal would stop
  // before it.
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

void AppendValue(std::string& out, const RegDocumentKey::Value& value) {
  // An empty name becomes "@=", which Parser reads back as the empty name.
  std::string line = value.Name.empty() ? "@=" : QuotedText(value.Name) + "=";
  const RegValue& data = value.Data;
  switch (data.Type) {
    case RegType::String:
      // A quoted string holding CR, LF or NUL would break across lines or lose data, so such
      // strings take the hex(1) form below.
      if (!NeedsHexForm(data.Text)) {
        out += line + QuotedText(data.Text);
        out += kLineEnd;
        return;
      }
      return AppendHexList(out, line + HexPrefix(data.Type), StringBytes(data.Text));
    case RegType::ExpandString:
      return AppendHexList(out, line + HexPrefix(data.Type), StringBytes(data.Text));
    case RegType::MultiString:
      return AppendHexList(out, line + HexPrefix(data.Type), StringsBytes(data.Strings));
    case RegType::DWord:
      // The mask keeps 32 bits, so 255 becomes dword:000000ff.
      out += line + "dword:" + HexNumber(data.Number & 0xFFFFFFFFu, 8);
      out += kLineEnd;
      return;
    case RegType::QWord:
      // Written as eight little-endian bytes, which TypedHex requires exactly on reading.
      return AppendHexList(out, line + HexPrefix(data.Type), LittleEndianBytes(data.Number, 8));
    case RegType::Binary:
      // Binary falls through to the shared final line, which also handles any type the switch does
      // not return for.
      break;
  }
  AppendHexList(out, line + HexPrefix(data.Type), data.Bytes);
}

std::system_error UnwritableName(std::string_view what, std::string_view name,
                                 std::string_view why) {
  return std::system_error(EINVAL, std::generic_category(),
                           "write registry " + std::string(what) + " \"" + std::string(name) +
                               "\": " + std::string(why));
}

constexpr std::string_view kBadCharacter = "the name holds a line break or a NUL";

}  // namespace

RegFormatError::RegFormatError(std::string file, size_t line, std::string reason)
    : std::system_error(EINVAL, std::generic_category()),
      file_(std::move(file)),
      line_(line),
      reason_(std::move(reason)),
      message_(file_ + (line_ > 0 ? ":" + std::to_string(line_) : std::string()) + ": " + reason_) {
}

RegDocument ParseRegText(std::string_view bytes, std::string_view fileName) {
  // The decoded text lives in this local until Run returns, outliving the views Parser holds.
  const std::string text = DecodeFileText(bytes, fileName);
  return Parser(text, fileName).Run();
}

std::string FormatRegText(const RegDocument& document) {
  std::string text(kHeader);
  text += kLineEnd;
  text += kLineEnd;
  for (size_t i = 0; i < document.KeyCount(); ++i) {
    const RegDocumentKey& key = document.KeyAt(i);
    // Each check throws before anything is returned, so a bad name never yields a partial text.
    if (!IsWritableRegName(key.Path())) throw UnwritableName("key", key.Path(), kBadCharacter);
    // Parser reads "[-" as a deletion, so such a path could not survive a round trip.
    if (key.Path().starts_with('-'))
      throw UnwritableName("key", key.Path(), "\"[-\" would read back as a deletion");
    text += "[" + key.Path() + "]";
    text += kLineEnd;
    for (const RegDocumentKey::Value& value : key.Values()) {
      if (!IsWritableRegName(value.Name)) throw UnwritableName("value", value.Name, kBadCharacter);
      AppendValue(text, value);
    }
    // The blank line follows every key, the last one included.
    text += kLineEnd;
  }
  // The conversion happens once, on the finished text; each UTF-16 unit becomes two bytes, low
  // byte first.
  const std::vector<uint8_t> units = Utf16Bytes(Utf8ToUtf16(text));
  std::string bytes(kUtf16Bom);
  bytes.append(reinterpret_cast<const char*>(units.data()), units.size());
  return bytes;
}

bool IsWritableRegName(std::string_view name) {
  // The same length-3 view as NeedsHexForm, so a NUL inside the name is found too.
  return name.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

}  // namespace xel2::platform
