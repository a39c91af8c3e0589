/*
 * Tests MatchesMask with tables of name, mask and expected result run through ExpectAll. The
 * tables cover the special whole mask "*.*", stars and question marks, characters of several UTF-8
 * bytes, letter case beyond ASCII, bracket sets, unclosed brackets, and a timing case with many
 * stars.
 */
#include "platform/mask.h"

#include <gtest/gtest.h>

#include <string>

namespace xel2::platform {
namespace {

struct MaskCase {
  const char* Name;
  const char* Mask;
  bool Matches;
};

// EXPECT_EQ does not stop the loop, so every row is checked even after one fails.
void ExpectAll(std::initializer_list<MaskCase> cases) {
  for (const MaskCase& c : cases) {
    SCOPED_TRACE(std::string("name \"") + c.Name + "\" mask \"" + c.Mask + "\"");
    EXPECT_EQ(MatchesMask(c.Name, c.Mask), c.Matches);
  }
}

// As the whole mask, "*.*" matches any name, even one with no dot or an empty one.
TEST(Mask, StarDotStarMatchesEveryName) {
  ExpectAll({
      {"updater.exe", "*.*", true},
      {"README", "*.*", true},
      {".hidden", "*.*", true},
      {"", "*.*", true},
      // Only the whole mask is special: elsewhere the dot is an ordinary character.
      {"README", "R*.*", false},
      {"README.txt", "R*.*", true},
  });
}

TEST(Mask, StarsAndQuestionMarks) {
  // For "abcabd" against "*abd" the first "ab" is a false start: the star must grow past it and
  // the match must start again, so a matcher that only moves forward would fail here.
  ExpectAll({
      {"xel2clnt.ini", "*.INI", true},
      {"xel2clnt.ini.bak", "*.INI", false},
      {"ini", "*.INI", false},
      {"UPDATER.EXE", "updater.exe", true},
      {"updater.ex", "updater.exe", false},
      {"a", "?", true},
      {"", "?", false},
      {"ab", "?", false},
      {"ab", "a?", true},
      {"abc", "a*c", true},
      {"ac", "a*c", true},
      {"abcb", "a*c", false},
      {"aXbXc", "a*b*c", true},
      {"abcabd", "*abd", true},
      {"anything", "*", true},
      {"", "*", true},
      {"", "", true},
      {"x", "", false},
      {"a.b.c", "*.?", true},
      {"a.b.cd", "*.?", false},
  });
}

TEST(Mask, QuestionMarkTakesOneCodePointNotOneByte) {
  ExpectAll({
      {"Ж", "?", true},
      {"Ж", "??", false},
      {"файл.txt", "????.txt", true},
      {"😀", "?", true},
      {"\xFF", "?", true},  // an invalid byte still counts as one character
  });
}

TEST(Mask, CaseIsIgnoredBeyondAscii) {
  ExpectAll({
      {"ServIntf.dll", "SERVINTF.DLL", true},
      {"Файл.TXT", "ФАЙЛ.txt", true},
      {"ёлка", "ЁЛКА", true},
      {"ServIntf.dll", "SERVINTF.DL", false},
  });
}

// "[!abc]" refusing "B" shows that case is ignored inside sets too; a '-' first or last and a ']'
// first are literal, and the reversed range "[z-a]" does not take "m".
TEST(Mask, Sets) {
  ExpectAll({
      {"a1", "a[123]", true},       {"a4", "a[123]", false},       {"fileQ", "file[a-z]", true},
      {"fileq", "file[A-Z]", true}, {"file5", "file[a-z]", false}, {"Ж", "[а-я]", true},
      {"b", "[!abc]", false},       {"B", "[!abc]", false},        {"d", "[!abc]", true},
      {"", "[abc]", false},         {"-", "[a-]", true},           {"-", "[-a]", true},
      {"b", "[a-]", false},         {"]", "[]a]", true},           {"a", "[]a]", true},
      {"m", "[z-a]", false},        {"ab", "[ab][ab]", true},      {"x.dll", "[!.]*.dll", true},
      {".dll", "[!.]*.dll", false},
  });
}

TEST(Mask, UnclosedBracketIsAnOrdinaryCharacter) {
  ExpectAll({
      {"[abc", "[abc", true},
      {"a", "[abc", false},
      {"[!x", "[!x", true},
      {"x[", "x[", true},
  });
}

TEST(Mask, LongNamesDoNotBacktrackExponentially) {
  // A classic recursive matcher takes astronomically long on this pair.
  const std::string name(4000, 'a');
  // Twelve stars over 4000 letters with no 'b' anywhere: every way of placing the stars fails, and
  // a matcher that tries them one by one would not finish.
  EXPECT_FALSE(MatchesMask(name, "*a*a*a*a*a*a*a*a*a*a*a*a*b"));
  EXPECT_TRUE(MatchesMask(name + "b", "*a*a*a*a*a*a*a*a*a*a*a*a*b"));
  // Ten stars in a row act as one.
  EXPECT_TRUE(MatchesMask(name, "**********a"));
}

}  // namespace
}  // namespace xel2::platform
