/*
 * Converts between calendar parts and TDateTime through a proleptic Gregorian day number counted
 * from 0001-01-01, shifted by kEpochDayNumber so that 1899-12-30 is zero. Encoding checks the
 * parts and adds the time of day as a fraction. Decoding goes through whole milliseconds, so
 * rounding happens once, then splits the day number back into a date. The Unix conversions use the
 * C library's local time functions, so TZ decides the offset.
 */
#include "platform/datetime.h"

#include <chrono>
#include <cmath>

namespace xel2 {
namespace {

// Days from 0001-01-01 (day 0) to 1899-12-30 in the proleptic Gregorian calendar.
constexpr int64_t kEpochDayNumber = 693593;

int64_t DayNumber(int year, int month, int day) {
  static constexpr int kCumulative[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  // Each earlier year counts 365 days plus the leap days among years 1 to year-1. Example:
  // 1900-01-01 gives 1899*365 + 474 - 18 + 4 = 693595, two past the epoch, so it encodes as 2.0.
  const int64_t y = year - 1;
  int64_t n = y * 365 + y / 4 - y / 100 + y / 400 + kCumulative[month - 1] + day - 1;
  // kCumulative is for a common year, so in a leap year each month after February gains one day.
  if (month > 2 && IsLeapYear(year)) ++n;
  return n;
}

void DayNumberToDate(int64_t n, DateParts& date) {
  // Walk 400-, 100-, 4- and 1-year cycles from 0001-01-01.
  int64_t y400 = n / 146097;
  n %= 146097;
  int64_t y100 = n / 36524;
  // 146097, 36524 and 1461 are the days in 400, 100 and 4 years. The last day of a 400-year cycle
  // gives a quotient of 4, which is clamped to 3 so that day stays in the fourth century. The
  // 4-year step below clamps 31 December of a leap year the same way.
  if (y100 == 4) y100 = 3;
  n -= y100 * 36524;
  int64_t y4 = n / 1461;
  n %= 1461;
  int64_t y1 = n / 365;
  if (y1 == 4) y1 = 3;
  n -= y1 * 365;
  date.Year = static_cast<int>(y400 * 400 + y100 * 100 + y4 * 4 + y1 + 1);
  int month = 1;
  while (n >= DaysInMonth(date.Year, month)) n -= DaysInMonth(date.Year, month++);
  date.Month = month;
  date.Day = static_cast<int>(n) + 1;
}

}  // namespace

bool IsLeapYear(int year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // month must be 1 to 12, since the table is indexed without a check; the encoders check it
  // first.
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool TryEncodeDate(int year, int month, int day, TDateTime& result) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month))
    return false;
  result = static_cast<double>(DayNumber(year, month, day) - kEpochDayNumber);
  return true;
}

bool TryEncodeTime(int hour, int minute, int second, int millisecond, TDateTime& result) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
      millisecond < 0 || millisecond > 999)
    return false;
  const int64_t ms = ((hour * 60LL + minute) * 60 + second) * 1000 + millisecond;
  result = static_cast<double>(ms) / kMsPerDay;
  return true;
}

bool TryEncodeDateTime(const DateParts& date, const TimeParts& time, TDateTime& result) {
  TDateTime d = 0, t = 0;
  if (!TryEncodeDate(date.Year, date.Month, date.Day, d)) return false;
  if (!TryEncodeTime(time.Hour, time.Minute, time.Second, time.Millisecond, t)) return false;
  // Before the zero day the fraction still counts forward from midnight.
  result = d < 0 ? d - t : d + t;
  return true;
}

int64_t DateTimeToMs(TDateTime value) {
  // Far beyond year 9999 yet well inside int64 milliseconds: keeps the casts below defined
  // for any double, NaN included, that a file or a peer may hand us.
  constexpr double kLimitDays = 1e8;
  // The comparisons are negated so that NaN, which fails both, is clamped too. The first test
  // sends it to the lower bound.
  if (!(value > -kLimitDays)) value = -kLimitDays;
  if (!(value < kLimitDays)) value = kLimitDays;
  const double day = std::trunc(value);
  const double frac = std::fabs(value - day);
  int64_t ms = static_cast<int64_t>(day) * kMsPerDay;
  const int64_t time_ms = std::llround(frac * kMsPerDay);
  // Example: -1.5 gives day -1 and frac 0.5, so the result is -86400000 - 43200000 = -129600000.
  return value < 0 ? ms - time_ms : ms + time_ms;
}

TDateTime MsToDateTime(int64_t ms) {
  const int64_t day = ms / kMsPerDay;
  const int64_t rest = ms % kMsPerDay;
  return static_cast<double>(day) + static_cast<double>(rest) / kMsPerDay;
}

void DecodeDateTime(TDateTime value, DateParts& date, TimeParts& time) {
  const int64_t ms = DateTimeToMs(value);
  // Division truncates toward zero, so a negative ms gives the day and a negative remainder whose
  // size is the time of day. Example: -129600000 gives day -1 and 12:00, which decodes to
  // 1899-12-29 12:00.
  int64_t day = ms / kMsPerDay;
  int64_t rest = ms % kMsPerDay;
  if (rest < 0) rest = -rest;
  DayNumberToDate(day + kEpochDayNumber, date);
  time.Millisecond = static_cast<int>(rest % 1000);
  rest /= 1000;
  time.Second = static_cast<int>(rest % 60);
  rest /= 60;
  time.Minute = static_cast<int>(rest % 60);
  time.Hour = static_cast<int>(rest / 60);
}

TDateTime UnixToLocalDateTime(const timespec& instant) {
  std::tm local{};
  const time_t seconds = instant.tv_sec;
  localtime_r(&seconds, &local);
  TDateTime result = 0;
  // The encoder's answer is not checked. When the local parts fall outside its ranges, such as a
  // year past 9999, the result stays 0.
  TryEncodeDateTime(
      {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday},
      {local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(instant.tv_nsec / 1'000'000)},
      result);
  return result;
}

timespec LocalDateTimeToUnix(TDateTime value) {
  DateParts date;
  TimeParts time;
  DecodeDateTime(value, date, time);
  std::tm local{};
  local.tm_year = date.Year - 1900;
  local.tm_mon = date.Month - 1;
  local.tm_mday = date.Day;
  local.tm_hour = time.Hour;
  local.tm_min = time.Minute;
  local.tm_sec = time.Second;
  // -1 lets mktime decide whether daylight saving applies at that local time.
  local.tm_isdst = -1;
  timespec result{};
  result.tv_sec = mktime(&local);
  result.tv_nsec = static_cast<long>(time.Millisecond) * 1'000'000;
  return result;
}

TDateTime NowLocal() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
  timespec instant{};
  instant.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
  instant.tv_nsec = static_cast<long>(ns % 1'000'000'000);
  return UnixToLocalDateTime(instant);
}

}  // namespace xel2
