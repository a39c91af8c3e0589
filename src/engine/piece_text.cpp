#include "engine/piece_text.h"

#include <cstddef>
#include <string_view>
#include <utility>

namespace xel2 {
namespace {

// Stands for the digits in the parsed text; never part of Base64.
constexpr std::string_view kMark = "#";
constexpr std::string_view kStartTag = "<FILE";
constexpr std::string_view kEndTag = "</FILE";

bool IsXmlBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The end of the start tag at from ('>' included) when it has content; npos for an empty
// element or a tag that does not end. Attribute values may hold '>' and '/'.
size_t StartTagEnd(std::string_view text, size_t from) {
  char quote = 0;
  for (size_t i = from; i < text.size(); ++i) {
    const char c = text[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return text[i - 1] == '/' ? std::string_view::npos : i + 1;
    }
  }
  return std::string_view::npos;
}

// Whether the parser would not pass text through as it is: an entity, a line end it joins, or
// a NUL, where it stops. One fast search per character: a search for any of a set tests each
// position against each of them, which on 133 KB costs more than the parse it saves.
bool AlteredByParser(std::string_view text) {
  for (const char c : {'&', '\r', '\0'})
    if (text.find(c) != std::string_view::npos) return true;
  return false;
}

// Whether text starts with the FILE element's end tag.
bool IsEndTag(std::string_view text) {
  return text.starts_with(kEndTag) && text.size() > kEndTag.size() &&
         (text[kEndTag.size()] == '>' || IsXmlBlank(text[kEndTag.size()]));
}

// Whether the text before the FILE element holds only elements, attributes and text: no
// comment, CDATA section or processing instruction, inside which "<FILE" would be no element.
bool PlainMarkupBefore(std::string_view head) {
  if (head.starts_with("<?xml")) {
    const size_t end = head.find("?>");
    if (end == std::string_view::npos) return false;
    head.remove_prefix(end + 2);
  }
  return head.find("<!") == std::string_view::npos && head.find("<?") == std::string_view::npos;
}

}  // namespace

TPieceText::TPieceText(std::string answer) : answer_(std::move(answer)) {
  const std::string_view text(answer_);
  size_t tag = text.find(kStartTag);
  while (tag != std::string_view::npos && tag + kStartTag.size() < text.size() &&
         !IsXmlBlank(text[tag + kStartTag.size()]) && text[tag + kStartTag.size()] != '>')
    tag = text.find(kStartTag, tag + 1);
  if (tag == std::string_view::npos || !PlainMarkupBefore(text.substr(0, tag))) return;
  const size_t begin = StartTagEnd(text, tag + kStartTag.size());
  if (begin == std::string_view::npos) return;
  const size_t end = text.find('<', begin);
  if (end == std::string_view::npos || !IsEndTag(text.substr(end))) return;
  const std::string_view digits = text.substr(begin, end - begin);
  // A text of blanks only is no node at all in the parsed tree.
  if (digits.find_first_not_of(" \t\n") == std::string_view::npos || AlteredByParser(digits))
    return;
  rest_.reserve(text.size() - digits.size() + kMark.size());
  rest_.append(text.substr(0, begin)).append(kMark).append(text.substr(end));
  digitsAt_ = begin;
  digitsSize_ = digits.size();
  cut_ = true;
}

std::string_view TPieceText::Data(std::string_view parsedText) const {
  if (!cut_ || parsedText != kMark) return parsedText;
  return std::string_view(answer_).substr(digitsAt_, digitsSize_);
}

}  // namespace xel2
