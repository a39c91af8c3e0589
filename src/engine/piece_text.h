// The Base64 text of a piece answer taken out before the answer is parsed. A piece answer is
// about 133 KB of digits in its FILE element and a few hundred bytes of everything else; the
// XML parser copies and scans every byte of it, and only the decoder needs the digits. So the
// digits are cut out of the text the parser sees, and read where they lie in the answer.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace xel2 {

class TPieceText {
 public:
  // Takes the answer as it came. The digits are cut out only where that cannot change what
  // the parser would find: the first FILE element's text up to its end tag, when it holds no
  // entity or markup and nothing before that element is a comment, a CDATA section or a
  // processing instruction (the XML declaration at the start aside). Otherwise, and for text
  // the parser would change or drop (a carriage return, a NUL, blanks only), the answer stays
  // whole.
  explicit TPieceText(std::string answer);

  // The text to parse: the answer, or the answer with the digits replaced by a mark.
  const std::string& Parsed() const { return cut_ ? rest_ : answer_; }
  // The FILE element's text to decode, given its text in the parsed tree: the digits cut out
  // when the parsed text is their mark (the element is the one they were cut from), else the
  // parsed text itself. The view lives as long as the object and that text.
  std::string_view Data(std::string_view parsedText) const;

 private:
  std::string answer_;
  std::string rest_;
  size_t digitsAt_ = 0;
  size_t digitsSize_ = 0;
  bool cut_ = false;
};

}  // namespace xel2
