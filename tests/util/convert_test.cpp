/*
 * Checks the conversions between text and numbers: TryStrToInt and TryStrToInt64 with their
 * throwing forms, TryStrToFloat, IntToStr and FloatToStr. The Try functions are fed tables of
 * texts and checked for both the returned flag and the output, which a failed conversion must
 * leave unchanged.
 */
#include "util/convert.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "util/exceptions.h"

namespace xel2 {
namespace {

// Leading blanks are accepted but trailing ones are not, and hexadecimal takes either a dollar
// sign or 0x. Hexadecimal texts fill the 32 bits and wrap: $FFFFFFFF is all ones and reads as -1,
// while $100000000 needs a 33rd bit and fails, as do decimal texts one past either int limit.
TEST(Convert, IntegerTexts) {
  struct Case {
    const char* text;
    bool ok;
    int value;
  } const cases[] = {
      {"0", true, 0},
      {"12", true, 12},
      {"-12", true, -12},
      {"+7", true, 7},
      {"  42", true, 42},
      {"0042", true, 42},
      {"$1F", true, 31},
      {"0x1f", true, 31},
      {"-$10", true, -16},
      {"$FFFFFFFF", true, -1},
      {"2147483647", true, std::numeric_limits<int>::max()},
      {"-2147483648", true, std::numeric_limits<int>::min()},
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"$100000000", false, 0},
      {"", false, 0},
      {"   ", false, 0},
      {"-", false, 0},
      {"$", false, 0},
      {"12 ", false, 0},
      {"1.5", false, 0},
      {"12a", false, 0},
      {"--1", false, 0},
      {"٣", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // 99 is a sentinel: after a failure the value must still be 99, which shows that a failed
    // conversion writes nothing.
    int value = 99;
    EXPECT_EQ(TryStrToInt(c.text, value), c.ok);
    EXPECT_EQ(value, c.ok ? c.value : 99);
  }
}

TEST(Convert, Int64Limits) {
  int64_t value = 0;
  EXPECT_TRUE(TryStrToInt64("9223372036854775807", value));
  EXPECT_EQ(value, std::numeric_limits<int64_t>::max());
  EXPECT_TRUE(TryStrToInt64("-9223372036854775808", value));
  EXPECT_EQ(value, std::numeric_limits<int64_t>::min());
  EXPECT_FALSE(TryStrToInt64("9223372036854775808", value));
  EXPECT_FALSE(TryStrToInt64("99999999999999999999999", value));
  // As in the 32-bit case, sixteen hexadecimal F digits wrap to -1 instead of overflowing.
  EXPECT_TRUE(TryStrToInt64("$FFFFFFFFFFFFFFFF", value));
  EXPECT_EQ(value, -1);
  EXPECT_EQ(StrToInt64("5000000000"), 5000000000);
}

TEST(Convert, FailureNamesTheText) {
  try {
    StrToInt("12x");
    FAIL() << "no exception";
  } catch (const EConvertError& e) {
    // The message quotes the rejected text in single quotes, and ClassName reports the concrete
    // type.
    EXPECT_EQ(e.Message(), "'12x' is not a valid integer value");
    EXPECT_STREQ(e.ClassName(), "EConvertError");
  }
  EXPECT_THROW(StrToInt64(""), EConvertError);
}

TEST(Convert, IntToStr) {
  EXPECT_EQ(IntToStr(0), "0");
  EXPECT_EQ(IntToStr(-2147467260), "-2147467260");
  EXPECT_EQ(IntToStr(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
}

// Blanks on both sides are allowed and only the point separates the decimals; inf, nan,
// hexadecimal and values beyond double range such as 1e999 are all rejected.
TEST(Convert, FloatTexts) {
  struct Case {
    const char* text;
    bool ok;
    double value;
  } const cases[] = {
      {"1.5", true, 1.5},  {"-0.25", true, -0.25}, {"+3", true, 3},   {" 2.5 ", true, 2.5},
      {"1E3", true, 1000}, {".5", true, 0.5},      {"1,5", false, 0}, {"", false, 0},
      {"inf", false, 0},   {"nan", false, 0},      {"+-1", false, 0}, {"1e999", false, 0},
      {"0x10", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    double value = 99;
    EXPECT_EQ(TryStrToFloat(c.text, value), c.ok);
    EXPECT_EQ(value, c.ok ? c.value : 99);
  }
}

// At most fifteen significant digits, so 1/3 ends after fifteen 3s and 123456789012345678 rounds
// to 1.23456789012346E17; exponents use E with no plus sign, and negative zero prints as 0.
TEST(Convert, FloatToStrUsesTheGeneralForm) {
  struct Case {
    double value;
    const char* text;
  } const cases[] = {
      {0, "0"},
      {-0.0, "0"},
      {12, "12"},
      {0.1, "0.1"},
      {-1.5, "-1.5"},
      {1e20, "1E20"},
      {1.5e-5, "1.5E-5"},
      {0.0001, "0.0001"},
      {1.0 / 3, "0.333333333333333"},
      {123456789012345678.0, "1.23456789012346E17"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FloatToStr(c.value), c.text);
  }
}

}  // namespace
}  // namespace xel2
