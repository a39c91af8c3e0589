/*
 * Tests SplitTrimmed on ';'. Each part is trimmed of blanks and tabs, parts left empty are
 * dropped, and spaces inside a part are kept.
 */
#include "util/text_utils.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace xel2 {
namespace {

TEST(SplitTrimmedTest, GivesTheTrimmedPartsAndLeavesEmptyOnesOut) {
  using Parts = std::vector<std::string_view>;
  struct Case {
    std::string_view text;
    Parts parts;
  };
  const Case cases[] = {
      {"", {}}, {" ; ;\t", {}}, {"a", {"a"}}, {" a ;b;; c d ;", {"a", "b", "c d"}}, {";a", {"a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SplitTrimmed(c.text, ';'), c.parts);
  }
}

}  // namespace
}  // namespace xel2
