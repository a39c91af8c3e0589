/*
 * Checks the helpers that store an instant as a double count of days from 1899-12-30, with the
 * time of day as the fractional part. It covers encoding dates into day serials, rejecting
 * impossible parts, round trips to the millisecond, and converting to and from Unix time in the
 * local zone.
 */
#include "platform/datetime.h"

#include <gtest/gtest.h>

#include <limits>

namespace xel2 {
namespace {

// One expected mapping: a calendar date and its whole-day serial, where 0 is 1899-12-30 and
// earlier dates are negative.
struct DateCase {
  int year, month, day;
  double serial;
};

TEST(DateTime, EncodesKnownSerials) {
  // The cases include the day before the epoch (-1) and both ends of the accepted year range, 1
  // and 9999.
  const DateCase cases[] = {
      {1899, 12, 30, 0},    {1899, 12, 31, 1},   {1900, 1, 1, 2},    {1899, 12, 29, -1},
      {2000, 2, 29, 36585}, {2024, 1, 2, 45293}, {1, 1, 1, -693593}, {9999, 12, 31, 2958465},
  };
  for (const DateCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.year << "-" << c.month << "-" << c.day);
    // A sentinel far outside the range, so a call that answers true without writing fails the
    // comparison.
    TDateTime value = -1e9;
    ASSERT_TRUE(TryEncodeDate(c.year, c.month, c.day, value));
    EXPECT_EQ(value, c.serial);
    DateParts date;
    TimeParts time;
    DecodeDateTime(value, date, time);
    EXPECT_EQ(date.Year, c.year);
    EXPECT_EQ(date.Month, c.month);
    EXPECT_EQ(date.Day, c.day);
  }
}

TEST(DateTime, RejectsOutOfRangeParts) {
  TDateTime value = 7;
  EXPECT_FALSE(TryEncodeDate(2023, 2, 29, value));
  EXPECT_FALSE(TryEncodeDate(2024, 13, 1, value));
  EXPECT_FALSE(TryEncodeDate(0, 1, 1, value));
  EXPECT_FALSE(TryEncodeTime(23, 60, 0, 0, value));
  EXPECT_FALSE(TryEncodeTime(24, 0, 0, 0, value));
  EXPECT_FALSE(TryEncodeTime(0, 0, 0, 1000, value));
  EXPECT_EQ(value, 7);
}

TEST(DateTime, TimeOfDayRoundTripsToTheMillisecond) {
  TDateTime value = 0;
  ASSERT_TRUE(TryEncodeDateTime({2024, 1, 2}, {3, 4, 5, 678}, value));
  DateParts date;
  TimeParts time;
  DecodeDateTime(value, date, time);
  EXPECT_EQ(time.Hour, 3);
  EXPECT_EQ(time.Minute, 4);
  EXPECT_EQ(time.Second, 5);
  EXPECT_EQ(time.Millisecond, 678);
  // Worked number: 3:04:05.678 is ((3*60+4)*60+5)*1000+678 = 11045678 ms, added to 45293 whole
  // days.
  EXPECT_EQ(DateTimeToMs(value), 45293LL * kMsPerDay + ((3 * 60 + 4) * 60 + 5) * 1000 + 678);
}

TEST(DateTime, NegativeSerialsKeepTheTimeAsAbsoluteFraction) {
  TDateTime value = 0;
  ASSERT_TRUE(TryEncodeDateTime({1899, 12, 29}, {6, 0, 0, 0}, value));
  // Day -1 plus six hours (0.25 day) gives -1.25, not -0.75: the fraction moves away from zero and
  // keeps the time of day.
  EXPECT_DOUBLE_EQ(value, -1.25);
  DateParts date;
  TimeParts time;
  DecodeDateTime(value, date, time);
  EXPECT_EQ(date.Day, 29);
  EXPECT_EQ(time.Hour, 6);
}

TEST(DateTime, HugeAndNonFiniteValuesAreClampedNotUndefined) {
  // Values beyond 1e8 days in either direction clamp to that bound, and NaN clamps to the lower
  // one.
  EXPECT_EQ(DateTimeToMs(1e300), DateTimeToMs(1e8));
  EXPECT_EQ(DateTimeToMs(-1e300), DateTimeToMs(-1e8));
  EXPECT_EQ(DateTimeToMs(std::numeric_limits<double>::quiet_NaN()), DateTimeToMs(-1e8));
}

TEST(DateTime, LocalUnixConversionRoundTrips) {
  timespec instant{1'700'000'000, 123'000'000};
  const timespec back = LocalDateTimeToUnix(UnixToLocalDateTime(instant));
  EXPECT_EQ(back.tv_sec, instant.tv_sec);
  EXPECT_EQ(back.tv_nsec, instant.tv_nsec);
}

}  // namespace
}  // namespace xel2
