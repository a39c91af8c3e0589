/*
 * Tests the variant value type and its arrays. It checks which type each C++ value maps to, and
 * equality across numeric types, strings and booleans. It checks conversions to int, string, bool,
 * double and currency, with their rounding and failures. It also checks bounds, indexing and
 * copying of one- and two-dimensional arrays. Failures are compared by exception class name and
 * message through ErrorOf.
 */
#include "util/variant.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace xel2 {
namespace {

// Returns "class: message" of the Exception thrown by call, or "no exception", so one string
// comparison checks both the kind and the text of a failure.
template <typename Call>
std::string ErrorOf(const Call& call) {
  try {
    call();
  } catch (const Exception& e) {
    return std::string(e.ClassName()) + ": " + e.Message();
  }
  return "no exception";
}

// Each integer width and signedness keeps its own type. 3LL and int64_t both map to Int64, and all
// three string forms map to String.
TEST(Variant, IntegersKeepTheirWidthAndSign) {
  struct Case {
    Variant value;
    VarType type;
  } const cases[] = {
      {Variant(), VarType::Empty},
      {Variant::Null(), VarType::Null},
      {true, VarType::Bool},
      {int8_t{-3}, VarType::Int8},
      {uint8_t{3}, VarType::UInt8},
      {int16_t{3}, VarType::Int16},
      {uint16_t{3}, VarType::UInt16},
      {3, VarType::Int32},
      {3u, VarType::UInt32},
      {int64_t{3}, VarType::Int64},
      {3LL, VarType::Int64},
      {1.5, VarType::Double},
      {Currency{15000}, VarType::Currency},
      {VarDate{2.5}, VarType::Date},
      {"text", VarType::String},
      {std::string("text"), VarType::String},
      {std::string_view("text"), VarType::String},
      {VariantArray(0, 1), VarType::Array},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(VarTypeName(c.type));
    EXPECT_EQ(c.value.Type(), c.type);
  }
}

// Every pair of numeric kinds holding three compares equal, as does a number against "3" or "3.0".
// Currency holds ten-thousandths, so Currency{30000} is 3, and no value here equals 4.
TEST(Variant, EqualNumbersOfDifferentTypesAreEqual) {
  const std::vector<Variant> threes = {
      int8_t{3},  uint8_t{3}, int16_t{3},      uint16_t{3}, 3,   3u,
      int64_t{3}, 3.0,        Currency{30000}, VarDate{3},  "3", "3.0"};
  for (size_t i = 0; i < threes.size(); ++i) {
    for (size_t j = 0; j < threes.size(); ++j) {
      if (threes[i].IsString() && threes[j].IsString()) continue;  // "3" and "3.0" differ
      SCOPED_TRACE(std::string(VarTypeName(threes[i].Type())) + " vs " +
                   VarTypeName(threes[j].Type()));
      EXPECT_EQ(threes[i], threes[j]);
      EXPECT_FALSE(threes[i] == Variant(4));
    }
  }
}

// Strings compare exactly, and Empty and Null each equal only themselves. True counts as -1. Large
// int64 values compare exactly even where a double could not tell them apart. The same bits read
// as unsigned and as signed stay unequal, as 255 against -1 shows.
TEST(Variant, EqualityEdges) {
  struct Case {
    const char* name;
    Variant a;
    Variant b;
    bool equal;
  } const cases[] = {
      {"strings exact", "abc", "abc", true},
      {"strings case", "abc", "ABC", false},
      {"string no number", "abc", 0, false},
      {"empty empty", Variant(), Variant(), true},
      {"null null", Variant::Null(), Variant::Null(), true},
      {"empty null", Variant(), Variant::Null(), false},
      {"empty zero", Variant(), 0, false},
      {"empty string", Variant(), "", false},
      {"null string", Variant::Null(), "", false},
      {"true -1", true, -1, true},
      {"false 0", false, 0, true},
      {"true 1", true, 1, false},
      {"true text", true, "TRUE", true},
      {"false text", false, "True", false},
      {"currency double", Currency{1000}, 0.1, true},
      {"currency int", Currency{30001}, 3, false},
      {"int64 large", int64_t{9007199254740993}, int64_t{9007199254740993}, true},
      {"int64 neighbours", int64_t{9007199254740993}, int64_t{9007199254740992}, false},
      {"uint32 max vs -1", std::numeric_limits<uint32_t>::max(), -1, false},
      {"uint8 max vs int8 -1", uint8_t{255}, int8_t{-1}, false},
      {"array equal", VariantArray(0, 1), VariantArray(0, 1), true},
      {"array bounds", VariantArray(0, 1), VariantArray(1, 2), false},
      {"array vs number", VariantArray(0, 0), 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.a == c.b, c.equal);
    EXPECT_EQ(c.b == c.a, c.equal);
  }
}

// Fractions round half to even: 2.5 gives 2, 3.5 gives 4, -2.5 gives -2, and Currency{-15001},
// which is -1.5001, gives -2. Text is read after leading blanks, with "$" marking hex, so "$10" is
// 16. True converts to -1.
TEST(Variant, ToInt) {
  struct Case {
    Variant value;
    int expected;
  } const cases[] = {
      {Variant(), 0},
      {true, -1},
      {false, 0},
      {"12", 12},
      {" 12", 12},
      {"$10", 16},
      {"2.5", 2},
      {"3.5", 4},
      {2.5, 2},
      {-2.5, -2},
      {2.51, 3},
      {Currency{25000}, 2},
      {Currency{35000}, 4},
      {Currency{-15001}, -2},
      {uint32_t{7}, 7},
      {VarDate{1.75}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.ToStringOr("Null"));
    EXPECT_EQ(c.value.ToInt(), c.expected);
  }
}

// A failure is either a cast error naming the source and target types, or an overflow when the
// value does not fit the target, whether the source is a number or text.
TEST(Variant, ConversionFailures) {
  struct Case {
    const char* name;
    std::function<void()> call;
    const char* error;
  } const cases[] = {
      {"null to int", [] { Variant::Null().ToInt(); },
       "EVariantTypeCastError: Could not convert variant of type (Null) into type (Integer)"},
      {"text to int", [] { Variant("12a").ToInt(); },
       "EVariantTypeCastError: Could not convert variant of type (UnicodeString) into type "
       "(Integer)"},
      {"null to string", [] { Variant::Null().ToString(); },
       "EVariantTypeCastError: Could not convert variant of type (Null) into type "
       "(UnicodeString)"},
      {"text to bool", [] { Variant("yes").ToBool(); },
       "EVariantTypeCastError: Could not convert variant of type (UnicodeString) into type "
       "(Boolean)"},
      {"array to double", [] { Variant(VariantArray(0, 0)).ToDouble(); },
       "EVariantTypeCastError: Could not convert variant of type (Array Variant) into type "
       "(Double)"},
      {"int overflow", [] { Variant(int64_t{1} << 40).ToInt(); },
       "EVariantOverflowError: Variant overflow"},
      {"uint32 overflow", [] { Variant(std::numeric_limits<uint32_t>::max()).ToInt(); },
       "EVariantOverflowError: Variant overflow"},
      {"double overflow", [] { Variant(1e300).ToInt64(); },
       "EVariantOverflowError: Variant overflow"},
      {"text overflow", [] { Variant("99999999999").ToInt(); },
       "EVariantOverflowError: Variant overflow"},
      {"date beyond 9999", [] { Variant(VarDate{1e300}).ToString(); },
       "EVariantTypeCastError: Could not convert variant of type (Date) into type "
       "(UnicodeString)"},
      {"not an array", [] { Variant(1).AsArray(); },
       "EVariantTypeCastError: Could not convert variant of type (Integer) into type (Array "
       "Variant)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ErrorOf(c.call), c.error);
  }
  // Null takes the fallback, but Empty converts to "" as usual.
  EXPECT_EQ(Variant::Null().ToStringOr("fallback"), "fallback");
  EXPECT_EQ(Variant().ToStringOr("fallback"), "");
}

// Currency prints up to four decimals with trailing zeros dropped, and large doubles use an "E"
// exponent. Dates print day.month.year and add the time only when it is not midnight.
TEST(Variant, ToStringAndBack) {
  struct Case {
    Variant value;
    const char* text;
  } const cases[] = {
      {Variant(), ""},
      {true, "True"},
      {false, "False"},
      {int8_t{-128}, "-128"},
      {std::numeric_limits<uint32_t>::max(), "4294967295"},
      {std::numeric_limits<int64_t>::min(), "-9223372036854775808"},
      {0.1, "0.1"},
      {1e20, "1E20"},
      {Currency{15000}, "1.5"},
      {Currency{-1}, "-0.0001"},
      {Currency{std::numeric_limits<int64_t>::min()}, "-922337203685477.5808"},
      {Currency{30000}, "3"},
      {VarDate{46005.0}, "14.12.2025"},
      {VarDate{46005.5}, "14.12.2025 12:00:00"},
      {VarDate{-693593.5}, "01.01.0001 12:00:00"},
      {VarDate{2958465.5}, "31.12.9999 12:00:00"},
      {"Ёлка", "Ёлка"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.value.ToString(), c.text);
  }
}

TEST(Variant, ToBoolDoubleAndCurrency) {
  // Text "true" and "false" are read in any case, and other text is read as a number where
  // non-zero is true. Conversion to Currency scales by 10000 and overflows past its range.
  EXPECT_TRUE(Variant("true").ToBool());
  EXPECT_FALSE(Variant("FALSE").ToBool());
  EXPECT_TRUE(Variant("2").ToBool());
  EXPECT_FALSE(Variant("0").ToBool());
  EXPECT_FALSE(Variant().ToBool());
  EXPECT_TRUE(Variant(Currency{1}).ToBool());
  EXPECT_TRUE(Variant(0.001).ToBool());
  EXPECT_EQ(Variant("1.25").ToDouble(), 1.25);
  EXPECT_EQ(Variant(Currency{12500}).ToDouble(), 1.25);
  EXPECT_EQ(Variant(true).ToDouble(), -1);
  EXPECT_EQ(Variant("1.25").ToCurrency(), Currency{12500});
  EXPECT_EQ(Variant(7).ToCurrency(), Currency{70000});
  EXPECT_EQ(Variant(0.00005).ToCurrency(), Currency{0});  // half to even
  EXPECT_THROW(Variant(std::numeric_limits<int64_t>::max()).ToCurrency(), EVariantOverflowError);
}

TEST(VariantArray, BoundsAndElements) {
  // Bounds are inclusive and dimensions are numbered from 1. New elements are Empty, and the
  // number of indices must match DimCount.
  VariantArray row(0, 2);
  EXPECT_EQ(row.DimCount(), 1);
  EXPECT_EQ(row.LowBound(1), 0);
  EXPECT_EQ(row.HighBound(1), 2);
  EXPECT_TRUE(row.At(2).IsEmpty());
  row.Put(1, "b");

  VariantArray grid({0, 1}, {1, 3});  // 2 columns, rows 1..3
  EXPECT_EQ(grid.DimCount(), 2);
  // Two by three elements: columns 0..1 times rows 1..3.
  EXPECT_EQ(grid.ElementCount(), 6u);
  EXPECT_EQ(grid.LowBound(2), 1);
  grid.Put(1, 3, "last");
  grid.Put(0, 1, 5);
  EXPECT_EQ(grid.At(1, 3), Variant("last"));
  EXPECT_EQ(grid.At(0, 1), Variant(5));
  EXPECT_TRUE(grid.At(1, 1).IsEmpty());

  struct Case {
    const char* name;
    std::function<void()> call;
  } const bad[] = {
      {"below", [&] { row.At(-1); }},
      {"above", [&] { row.At(3); }},
      {"two indices on a row", [&] { row.At(0, 0); }},
      {"one index on a grid", [&] { grid.At(0); }},
      {"second dim above", [&] { grid.Put(0, 4, 1); }},
      {"dim 0", [&] { row.LowBound(0); }},
      {"dim 2 of a row", [&] { row.HighBound(2); }},
  };
  for (const Case& c : bad) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(c.call(), EVariantBadIndexError);
  }
}

TEST(VariantArray, EmptyHugeAndInverted) {
  // A high bound one below the low one gives an empty array, while two below is refused, as are
  // sizes whose element count is too large.
  const VariantArray empty(0, -1);
  EXPECT_EQ(empty.ElementCount(), 0u);
  EXPECT_THROW(empty.At(0), EVariantBadIndexError);
  EXPECT_THROW(VariantArray(0, -2), EVariantError);
  EXPECT_THROW(VariantArray({0, 1 << 20}, {0, 1 << 20}), EVariantError);
  EXPECT_THROW(VariantArray(std::numeric_limits<int>::min(), std::numeric_limits<int>::max()),
               EVariantError);
}

// A Variant holding an array keeps its own copy. So Put on the source, or on an array taken out
// through AsArray, leaves the held value unchanged until it is assigned back.
TEST(VariantArray, CopiesAreIndependent) {
  VariantArray source(0, 0);
  source.Put(0, "a");
  const Variant held(source);
  source.Put(0, "b");
  EXPECT_EQ(held.AsArray().At(0), Variant("a"));
  Variant copy = held;
  VariantArray changed = copy.AsArray();
  changed.Put(0, "c");
  copy = Variant(changed);
  EXPECT_EQ(held.AsArray().At(0), Variant("a"));
  EXPECT_EQ(copy.AsArray().At(0), Variant("c"));

  VariantArray nested(0, 0);
  nested.Put(0, held);
  // A nested array is reached through two AsArray calls and still holds the value put in before
  // the source changed.
  EXPECT_EQ(Variant(nested).AsArray().At(0).AsArray().At(0), Variant("a"));
}

}  // namespace
}  // namespace xel2
