/*
 * Reads values out of raw XML text by plain string search, without building a document, and
 * escapes text for attribute values. TryExtractVal answers the raw text between the first start
 * tag and the first end tag after it; ExtractVal and ExtractIntVal throw instead of answering
 * false. TryExtractCDataValue hands the text after an element's opening tag to ReadXMLText, which
 * joins CDATA sections and plain runs and decodes references through DecodeHtmlEntity.
 */
#include "util/xml_text.h"

#include <algorithm>
#include <optional>

#include "platform/unicode.h"
#include "util/convert.h"
#include "util/exceptions.h"
#include "util/html_entities.h"

namespace xel2 {
namespace {

constexpr std::string_view kCDataOpen = "<![CDATA[";
constexpr std::string_view kCDataClose = "]]>";
constexpr char32_t kMaxCodePoint = 0x10FFFF;

[[noreturn]] void ThrowInvalidXml() {
  throw Exception("Invalid XML format");
}

// A letter is a digit only when radix is 16: 'a' gives 10, which is not below radix 10, so it
// answers -1.
int DigitValue(char c, int radix) {
  int value = -1;
  if (c >= '0' && c <= '9') value = c - '0';
  if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
  if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
  return value < radix ? value : -1;
}

// The code point of "#1025" or "#x401"; none for anything else or beyond Unicode.
std::optional<char32_t> NumericReference(std::string_view body) {
  if (!body.starts_with('#')) return std::nullopt;
  body.remove_prefix(1);
  int radix = 10;
  if (body.starts_with('x') || body.starts_with('X')) {
    radix = 16;
    body.remove_prefix(1);
  }
  // "#" or "#x" alone has no digits and is no reference.
  if (body.empty()) return std::nullopt;
  char32_t value = 0;
  for (const char c : body) {
    const int digit = DigitValue(c, radix);
    if (digit < 0) return std::nullopt;
    value = value * static_cast<char32_t>(radix) + static_cast<char32_t>(digit);
    // Checking after every digit keeps value at most 0x10FFFF before the next multiply, so value *
    // 16 + 15 cannot overflow char32_t.
    if (value > kMaxCodePoint) return std::nullopt;
  }
  return value;
}

// Zero and the surrogate range D800 to DFFF cannot be encoded, so references to them stay as
// written.
bool IsCharacter(char32_t cp) {
  return cp != 0 && (cp < 0xD800 || cp > 0xDFFF);
}

}  // namespace

bool TryExtractVal(std::string_view text, std::string_view startTag, std::string_view endTag,
                   std::string& value) {
  value.clear();
  if (startTag.empty() || endTag.empty()) return false;
  const size_t start = text.find(startTag);
  if (start == std::string_view::npos) return false;
  const size_t from = start + startTag.size();
  // The end tag is searched only after the start tag: "<a>1</a><a>2</a>" with "<a>" and "</a>"
  // gives "1". No references are decoded.
  const size_t end = text.find(endTag, from);
  if (end == std::string_view::npos) return false;
  value = text.substr(from, end - from);
  return true;
}

std::string ExtractVal(std::string_view text, std::string_view startTag, std::string_view endTag) {
  std::string value;
  if (!TryExtractVal(text, startTag, endTag, value)) {
    throw Exception("XMLPr.ExtractVal:\rXML format error!");
  }
  return value;
}

int ExtractIntVal(std::string_view text, std::string_view startTag, std::string_view endTag) {
  return StrToInt(ExtractVal(text, startTag, endTag));
}

std::string DecodeHtmlEntity(std::string_view reference) {
  if (reference.size() < 3 || reference.front() != '&' || reference.back() != ';') {
    return std::string(reference);
  }
  const std::string_view body = reference.substr(1, reference.size() - 2);
  std::optional<char32_t> cp = NumericReference(body);
  if (!cp) cp = FindHtmlEntity(body);
  // Unknown names and unusable code points come back unchanged: "&#65;" gives "A", but "&#0;"
  // stays "&#0;".
  if (!cp || !IsCharacter(*cp)) return std::string(reference);
  return Utf32ToUtf8(std::u32string(1, *cp));
}

void ReadXMLText(std::string_view text, size_t& pos, std::string& value) {
  while (pos < text.size()) {
    const char c = text[pos];
    if (c == '<') {
      // A '<' that does not open CDATA, such as a closing tag, ends the text and is left at pos
      // for the caller.
      if (text.substr(pos, kCDataOpen.size()) != kCDataOpen) return;
      const size_t from = pos + kCDataOpen.size();
      const size_t end = text.find(kCDataClose, from);
      if (end == std::string_view::npos) ThrowInvalidXml();
      value.append(text.substr(from, end - from));
      pos = end + kCDataClose.size();
    } else if (c == '&') {
      // The reference runs to the next ';', however far away; with none left the text is invalid.
      const size_t end = text.find(';', pos);
      if (end == std::string_view::npos) ThrowInvalidXml();
      value += DecodeHtmlEntity(text.substr(pos, end - pos + 1));
      pos = end + 1;
    } else {
      // Plain runs are copied whole; only "<" and "&" end them.
      const size_t end = std::min(text.find_first_of("<&", pos), text.size());
      value.append(text.substr(pos, end - pos));
      pos = end;
    }
  }
}

bool TryExtractCDataValue(std::string_view text, std::string_view name, std::string& value) {
  value.clear();
  const std::string openTag = "<" + std::string(name) + ">";
  // Only an element whose content starts with CDATA directly after "<name>" is found; further
  // CDATA and plain text may follow it.
  const size_t start = text.find(openTag + std::string(kCDataOpen));
  if (start == std::string_view::npos) return false;
  size_t pos = start + openTag.size();
  ReadXMLText(text, pos, value);
  const std::string closeTag = "</" + std::string(name) + ">";
  // The close tag must come right after the text: "<n><![CDATA[x]]><b/></n>" stops at "<b/>" and
  // throws.
  if (text.substr(pos, closeTag.size()) != closeTag) ThrowInvalidXml();
  return true;
}

std::string DecodeLineBreakRefs(std::string_view text, bool crlf) {
  if (text.find("&#13;") == std::string_view::npos &&
      text.find("&#10;") == std::string_view::npos) {
    return std::string(text);
  }
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    // "&#13;" is dropped and "&#10;" becomes a line break, so "a&#13;&#10;b" gives "a\r\nb" with
    // crlf and "a\nb" without; other forms such as "&#11;" are copied as they stand.
    const bool lineBreakRef = i + 5 <= text.size() && text.substr(i, 3) == "&#1" &&
                              text[i + 3] >= '0' && text[i + 3] <= '9' && text[i + 4] == ';';
    if (lineBreakRef && text[i + 3] == '3') {
      i += 5;
    } else if (lineBreakRef && text[i + 3] == '0') {
      out += crlf ? "\r\n" : "\n";
      i += 5;
    } else {
      out += text[i];
      ++i;
    }
  }
  return out;
}

std::string EscapeXmlAttribute(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&apos;";
        break;
      // Tab, LF and CR become references because a parser turns literal ones in an attribute value
      // into spaces.
      case '\t':
        escaped += "&#9;";
        break;
      case '\n':
        escaped += "&#10;";
        break;
      case '\r':
        escaped += "&#13;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

}  // namespace xel2
