/*
 * Checks that NormalizeLineBreaks turns CR LF, LF CR and a lone CR each into one LF, so CR CR
 * becomes two, and that text without breaks is left as it is.
 */
#include "ui/line_breaks.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace xel2 {
namespace {

TEST(LineBreaksTest, LineBreaksOfAnySpellingBecomeLf) {
  const std::pair<std::string, std::string> cases[] = {
      {"a\r\nb", "a\nb"},       {"a\n\rb", "a\nb"}, {"a\r\rb", "a\n\nb"}, {"a\rb\nc", "a\nb\nc"},
      {"a\r\n\r\nb", "a\n\nb"}, {"\r", "\n"},       {"plain", "plain"},   {"", ""},
  };
  for (const auto& [text, normal] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(NormalizeLineBreaks(text), normal);
  }
}

}  // namespace
}  // namespace xel2
