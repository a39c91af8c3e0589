/*
 * Checks the fixed date, time and number formats, which do not follow the machine's locale:
 * day.month.year dates, 24-hour times, a point before the decimals and blanks between thousands.
 * At builds a TDateTime from its parts and marks the test failed if the parts are invalid. The
 * last test checks that ApplyFixedFormats sets the C library's numeric locale to C, so printf
 * output uses the point as well.
 */
#include "util/format_settings.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace xel2 {
namespace {

TDateTime At(int year, int month, int day, int hour, int minute, int second, int ms = 0) {
  TDateTime value = 0;
  // The date and the time are passed as braced groups, the time including milliseconds; on failure
  // the failure is recorded and 0 is still returned.
  EXPECT_TRUE(TryEncodeDateTime({year, month, day}, {hour, minute, second, ms}, value));
  return value;
}

TEST(FormatSettingsTest, DatesAndTimesUseTheFixedForms) {
  struct Row {
    TDateTime Value;
    const char* Date;
    const char* Time;
    const char* Both;
  };
  // DateTimeToStr leaves out the time only at exact midnight; one millisecond past it already
  // prints 00:00:00. Milliseconds are cut, not rounded, so 23:59:59.999 stays on the same day, and
  // the value 0 is 30.12.1899.
  for (const Row& row : {
           Row{At(2026, 12, 14, 13, 42, 35), "14.12.2026", "13:42:35", "14.12.2026 13:42:35"},
           Row{At(2024, 1, 2, 3, 4, 5), "02.01.2024", "03:04:05", "02.01.2024 03:04:05"},
           Row{At(2024, 1, 2, 0, 0, 0), "02.01.2024", "00:00:00", "02.01.2024"},
           Row{At(2024, 1, 2, 0, 0, 0, 1), "02.01.2024", "00:00:00", "02.01.2024 00:00:00"},
           Row{At(2024, 1, 2, 23, 59, 59, 999), "02.01.2024", "23:59:59", "02.01.2024 23:59:59"},
           Row{0, "30.12.1899", "00:00:00", "30.12.1899"},
           Row{At(1, 1, 1, 12, 0, 0), "01.01.0001", "12:00:00", "01.01.0001 12:00:00"},
       }) {
    SCOPED_TRACE(row.Both);
    EXPECT_EQ(FormatShortDate(row.Value), row.Date);
    EXPECT_EQ(FormatLongTime(row.Value), row.Time);
    EXPECT_EQ(DateTimeToStr(row.Value), row.Both);
  }
}

TEST(FormatSettingsTest, ValuesFarOutsideTheCalendarStillGiveAText) {
  // Values that map to no calendar date, NaN included, must still give a non-empty text instead of
  // failing.
  for (const TDateTime value : {1e300, -1e300, std::numeric_limits<double>::quiet_NaN()}) {
    SCOPED_TRACE(value);
    EXPECT_FALSE(DateTimeToStr(value).empty());
  }
}

TEST(FormatSettingsTest, NumbersUseThePointAndBlankSeparatedThousands) {
  struct Row {
    double Value;
    int Decimals;
    const char* Text;
  };
  // A negative decimal count gives no decimals and counts above 18 are held at 18, as the rows for
  // 2.5 and 1.5 show; a value that rounds to zero drops its minus sign, and non-finite values
  // print as NAN, INF and -INF.
  for (const Row& row : {
           Row{0, 2, "0.00"},
           Row{999, 0, "999"},
           Row{1000, 0, "1 000"},
           Row{-1234567.891, 2, "-1 234 567.89"},
           Row{123456.5, 1, "123 456.5"},
           Row{0.125, 3, "0.125"},
           Row{-0.001, 2, "0.00"},
           Row{1e15, 0, "1 000 000 000 000 000"},
           Row{2.5, -3, "2"},
           Row{1.5, 40, "1.500000000000000000"},
           Row{std::nan(""), 2, "NAN"},
           Row{HUGE_VAL, 2, "INF"},
           Row{-HUGE_VAL, 2, "-INF"},
       }) {
    SCOPED_TRACE(row.Text);
    EXPECT_EQ(FormatNumber(row.Value, row.Decimals), row.Text);
  }
}

TEST(FormatSettingsTest, TheLargestNumbersFitAndKeepTheirDigits) {
  const std::string text = FormatNumber(-std::numeric_limits<double>::max(), 18);
  // The largest double has 309 integer digits, so the text starts with the three-digit group 179
  // and must carry all of them without being cut short.
  EXPECT_EQ(text.substr(0, 5), "-179 ");
  EXPECT_EQ(text.substr(text.size() - 19), ".000000000000000000");
}

TEST(FormatSettingsTest, FixedFormatsPinTheLibrarysNumbersToThePoint) {
  // The current setting is saved and put back at the end so the change does not reach other tests.
  const std::string before = std::setlocale(LC_NUMERIC, nullptr);
  ASSERT_NE(std::setlocale(LC_NUMERIC, "C.UTF-8"), nullptr);
  ApplyFixedFormats();
  EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
  char text[16];
  std::snprintf(text, sizeof text, "%.1f", 0.5);
  EXPECT_STREQ(text, "0.5");
  std::setlocale(LC_NUMERIC, before.c_str());
}

}  // namespace
}  // namespace xel2
