/*
 * Tests the conversion between Variant arrays and a ';'-separated text. VarArrayToText writes a
 * one-dimensional array as escaped fields joined by ';'. TextToVarArray reads such text into a
 * two-dimensional array indexed [column, row]. With its last argument true, it reads into a
 * one-dimensional array instead, and every line writes over the same elements. OneDimensional
 * builds the inputs, while Elements and Rows flatten the results into string tables so that cases
 * compare directly. The last test writes an array and reads it back.
 */
#include "session/var_array_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace xel2 {
namespace {

using Texts = std::vector<std::string>;

// The bounds are low..low+size-1. For an empty list with low 0, that is 0..-1: an array with no
// elements.
Variant OneDimensional(const std::vector<Variant>& items, int low = 0) {
  VariantArray array(low, low + static_cast<int>(items.size()) - 1);
  for (size_t i = 0; i < items.size(); ++i) array.Put(low + static_cast<int>(i), items[i]);
  return Variant(std::move(array));
}

// The elements of a one-dimensional array in index order; each must be a string.
Texts Elements(const Variant& value) {
  // A failed EXPECT does not stop the walk, so a wrong shape or element type is reported and the
  // strings are still collected.
  const VariantArray& array = value.AsArray();
  EXPECT_EQ(array.DimCount(), 1);
  Texts texts;
  for (int i = array.LowBound(1); i <= array.HighBound(1); ++i) {
    EXPECT_TRUE(array.At(i).IsString()) << "element " << i;
    texts.push_back(array.At(i).ToString());
  }
  return texts;
}

// The rows of a two-dimensional array indexed [column, row]; each element must be a string.
std::vector<Texts> Rows(const Variant& value) {
  const VariantArray& array = value.AsArray();
  EXPECT_EQ(array.DimCount(), 2);
  std::vector<Texts> rows;
  // The outer loop runs over dimension 2 (rows) and the inner over dimension 1 (columns), so each
  // Texts entry is one line of the text.
  for (int row = array.LowBound(2); row <= array.HighBound(2); ++row) {
    Texts& fields = rows.emplace_back();
    for (int column = array.LowBound(1); column <= array.HighBound(1); ++column) {
      EXPECT_TRUE(array.At(column, row).IsString()) << column << ", " << row;
      fields.push_back(array.At(column, row).ToString());
    }
  }
  return rows;
}

TEST(VarArrayToTextTest, WritesElementsEscapedAndJoined) {
  struct Case {
    const char* name;
    Variant array;
    std::string text;
  };
  // ';', line feed and backslash get a backslash in front of them. A carriage return is not
  // escaped, so "a\r\nb" becomes a, CR, backslash, LF, b. No separator follows the last element,
  // so three empty texts give ";;". Empty, Null and zero-length arrays all give "emptyArray".
  const Case cases[] = {
      {"Empty", Variant(), "emptyArray"},
      {"Null", Variant::Null(), "emptyArray"},
      {"no elements", OneDimensional({}), "emptyArray"},
      {"one element", OneDimensional({"NAME"}), "NAME"},
      {"a \";\" inside the first of two", OneDimensional({"a;b", "c"}), "a\\;b;c"},
      {"line feed and backslash", OneDimensional({"x\ny", "C:\\dir\\"}), "x\\\ny;C:\\\\dir\\\\"},
      {"a carriage return stays as it is", OneDimensional({"a\r\nb"}), "a\r\\\nb"},
      {"empty texts keep their places", OneDimensional({"", "", ""}), ";;"},
      {"numbers and Booleans as text", OneDimensional({12, 1.5, true}), "12;1.5;True"},
      {"Null and Empty elements as empty texts", OneDimensional({Variant::Null(), Variant(), "z"}),
       ";;z"},
      {"bounds not starting at 0", OneDimensional({"p", "q"}, 5), "p;q"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(VarArrayToText(c.array), c.text);
  }
}

// A non-array raises a type cast error. A two-dimensional array (bounds {0,1} by {0,1}) raises a
// bad index error. An array nested as an element raises a type cast error.
TEST(VarArrayToTextTest, RefusesWhatIsNoOneDimensionalArray) {
  EXPECT_THROW(VarArrayToText(Variant("text")), EVariantTypeCastError);
  EXPECT_THROW(VarArrayToText(Variant(VariantArray({0, 1}, {0, 1}))), EVariantBadIndexError);
  EXPECT_THROW(VarArrayToText(OneDimensional({OneDimensional({"nested"})})), EVariantTypeCastError);
}

TEST(TextToVarArrayTest, ReadsRowsIndexedByColumnThenRow) {
  struct Case {
    const char* name;
    std::string text;
    int columns;
    int rows;
    std::vector<Texts> expected;
  };
  // From these cases: a field is stored only when a ';' or a line feed ends it, so the trailing
  // "d" of "a;b\nc;d" is lost. Unescaped carriage returns are dropped. A backslash keeps the next
  // character, even a CR. In "a;b;\n" with 3 columns, the ';' stores b and the line feed ends an
  // empty third field.
  const Case cases[] = {
      {"two rows", "a;b\nc;d\n", 2, 2, {{"a", "b"}, {"c", "d"}}},
      {"carriage returns skipped", "a\r;b\r\nc;\rd\r\n", 2, 2, {{"a", "b"}, {"c", "d"}}},
      {"escaped separators are field text", "a\\;b;c\\\nd\\\\\n", 2, 1, {{"a;b", "c\nd\\"}}},
      {"an escaped carriage return is kept", "a\\\r\n", 1, 1, {{"a\r"}}},
      {"characters behind the last separator are not stored",
       "a;b\nc;d",
       2,
       2,
       {{"a", "b"}, {"c", ""}}},
      {"a backslash at the very end", "a\\", 1, 1, {{""}}},
      {"elements the text does not reach stay empty texts",
       "a\n",
       2,
       3,
       {{"a", ""}, {"", ""}, {"", ""}}},
      {"a row ended by \";\" and a line feed fills its last column",
       "a;b;\n",
       3,
       1,
       {{"a", "b", ""}}},
      {"empty text", "", 2, 1, {{"", ""}}},
      {"no columns or rows", "", 0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Variant array = TextToVarArray(c.text, c.columns, c.rows, false);
    // The bounds always start at 0 and span columns by rows. With 0 and 0, the high bounds are -1.
    EXPECT_EQ(array.AsArray().LowBound(1), 0);
    EXPECT_EQ(array.AsArray().HighBound(1), c.columns - 1);
    EXPECT_EQ(array.AsArray().HighBound(2), c.rows - 1);
    EXPECT_EQ(Rows(array), c.expected);
  }
}

TEST(TextToVarArrayTest, OneDimensionalRowsWriteOverTheSameElements) {
  struct Case {
    const char* name;
    std::string text;
    int count;
    Texts expected;
  };
  // In one-dimensional mode each line restarts at index 0. So "a;b\nc\n" puts c over a and leaves
  // b in place.
  const Case cases[] = {
      {"one row", "ID;NAME;", 2, {"ID", "NAME"}},
      {"a line feed stores too", "ID;NAME\n", 2, {"ID", "NAME"}},
      {"the last field behind \";\" is not stored", "ID;NAME", 2, {"ID", ""}},
      {"a later row writes over the first", "a;b\nc;\n", 2, {"c", ""}},
      {"a shorter later row leaves the rest", "a;b\nc\n", 2, {"c", "b"}},
      {"the second count is not used", "x\n", 1, {"x"}},
      {"no elements", "", 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // -1 is passed as the second count to show that one-dimensional reading ignores it.
    EXPECT_EQ(Elements(TextToVarArray(c.text, c.count, -1, true)), c.expected);
  }
}

TEST(TextToVarArrayTest, ATextThatDoesNotFitTheCountsIsAnError) {
  struct Case {
    const char* name;
    std::string text;
    int count1;
    int count2;
    bool oneDimensional;
    std::string message;
  };
  // The message gives the bounds as "columns x rows", or just the count in one-dimensional mode,
  // followed by the 0-based column and row of the first field out of range. In "a\n\n", the empty
  // second line still ends a field at row 1. With 0 x 0, the very first field fails.
  const Case cases[] = {
      {"a column too many", "a;b;c;", 2, 1, false,
       "value array text does not fit its bounds (2 x 1): a field at column 2, row 0"},
      {"a row too many", "a\nb\n", 1, 1, false,
       "value array text does not fit its bounds (1 x 1): a field at column 0, row 1"},
      {"an empty row too many", "a\n\n", 1, 1, false,
       "value array text does not fit its bounds (1 x 1): a field at column 0, row 1"},
      {"no room at all", ";", 0, 0, false,
       "value array text does not fit its bounds (0 x 0): a field at column 0, row 0"},
      {"one-dimensional, a column too many", "a;b\n", 1, 0, true,
       "value array text does not fit its bounds (1): a field at column 1, row 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      TextToVarArray(c.text, c.count1, c.count2, c.oneDimensional);
      ADD_FAILURE() << "the text was taken";
    } catch (const EVariantBadIndexError& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

// Any negative count is refused, down to INT32_MIN. This includes the first count in
// one-dimensional mode.
TEST(TextToVarArrayTest, ANegativeCountIsAnError) {
  EXPECT_THROW(TextToVarArray("", -1, 0, true), EVariantError);
  EXPECT_THROW(TextToVarArray("", 1, -1, false), EVariantError);
  EXPECT_THROW(TextToVarArray("", INT32_MIN, INT32_MIN, false), EVariantError);
}

// The writer leaves no separator after the last element, so the appended "\n" is what makes the
// reader store it. The "\\;\n\\" text shows that escapes of escape characters survive the round
// trip.
TEST(VarArrayTextTest, WrittenTextReadsBackWithARowEnd) {
  const Texts texts = {"plain", "semi;colon", "back\\slash", "line\nfeed", "", "\\;\n\\"};
  std::vector<Variant> items(texts.begin(), texts.end());
  const std::string text = VarArrayToText(OneDimensional(items));
  EXPECT_EQ(Elements(TextToVarArray(text + "\n", static_cast<int>(texts.size()), 0, true)), texts);
}

}  // namespace
}  // namespace xel2
