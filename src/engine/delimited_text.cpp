/*
 * Splits a line into items in one pass: DelimitedReader keeps a position in the text, reads one
 * plain or quoted item at a time, and then skips blanks and at most one delimiter.
 */
#include "engine/delimited_text.h"

namespace xel2 {
namespace {

bool IsBlank(char c) {
  return static_cast<unsigned char>(c) <= ' ';
}

// A reader over the text that hands out one item at a time.
class DelimitedReader {
 public:
  DelimitedReader(std::string_view text, char delimiter, char quote)
      : text_(text), delimiter_(delimiter), quote_(quote) {}

  std::vector<std::string> ReadAll() {
    std::vector<std::string> items;
    SkipBlanks();
    while (!AtEnd()) {
      // An empty item comes from a delimiter right after another: for "a;;b" PlainItem stops at
      // once on the second ';', giving "a", "" and "b".
      items.push_back(Peek() == quote_ ? QuotedItem() : PlainItem());
      SkipBlanks();
      if (!AtEnd() && Peek() == delimiter_) {
        // Only a delimiter that is the very last byte adds the final empty item: "a;" gives "a"
        // and "", but "a; " gives only "a".
        if (pos_ + 1 == text_.size()) items.emplace_back();
        ++pos_;
        SkipBlanks();
      }
    }
    return items;
  }

 private:
  bool AtEnd() const { return pos_ >= text_.size(); }
  char Peek() const { return text_[pos_]; }

  void SkipBlanks() {
    while (!AtEnd() && IsBlank(Peek())) ++pos_;
  }

  std::string PlainItem() {
    const size_t start = pos_;
    while (!AtEnd() && !IsBlank(Peek()) && Peek() != delimiter_) ++pos_;
    return std::string(text_.substr(start, pos_ - start));
  }

  // Skips the opening quote; a doubled quote adds one quote character, so "x""y" (quoted) gives
  // x"y, and a lone quote ends the item.
  std::string QuotedItem() {
    std::string item;
    ++pos_;
    while (!AtEnd()) {
      if (Peek() == quote_) {
        ++pos_;
        if (AtEnd() || Peek() != quote_) break;
      }
      item += Peek();
      ++pos_;
    }
    return item;
  }

  std::string_view text_;
  char delimiter_;
  char quote_;
  size_t pos_ = 0;
};

}  // namespace

std::vector<std::string> SplitDelimitedText(std::string_view text, char delimiter, char quote) {
  return DelimitedReader(text, delimiter, quote).ReadAll();
}

}  // namespace xel2
