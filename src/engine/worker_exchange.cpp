/*
 * Scans an answer text for an opening WARNINGS or HINTS tag, which the GUI thread must show.
 */
#include "engine/worker_exchange.h"

#include <string_view>

#include "platform/unicode.h"

namespace xel2 {

bool MayHoldMessagesForUser(const std::string& text) {
  for (size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at + 1)) {
    const std::string_view rest = std::string_view(text).substr(at + 1);
    // Only the letters right after each "<" are compared, so "<hintsX" matches too.
    for (const std::string_view name : {std::string_view("WARNINGS"), std::string_view("HINTS")})
      if (rest.size() >= name.size() && SameTextAscii(rest.substr(0, name.size()), name))
        return true;
  }
  return false;
}

}  // namespace xel2
