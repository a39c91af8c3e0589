/*
 * Copies the text in one pass, writing a single '\n' for each break it finds.
 */
#include "ui/line_breaks.h"

namespace xel2 {

std::string NormalizeLineBreaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\r' && c != '\n') {
      out += c;
      continue;
    }
    out += '\n';
    const char pair = c == '\r' ? '\n' : '\r';
    // Only the other break character joins a break, so "\r\r" stays two breaks.
    if (i + 1 < text.size() && text[i + 1] == pair) ++i;
  }
  return out;
}

}  // namespace xel2
