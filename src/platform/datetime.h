// TDateTime: the day count since 30 December 1899 with the time of day as the fraction, as the
// wire protocol and the settings store it. Local time throughout, millisecond resolution.
#pragma once

#include <cstdint>
#include <ctime>

namespace xel2 {

using TDateTime = double;

struct DateParts {
  int Year = 1899;
  int Month = 12;
  int Day = 30;
};

struct TimeParts {
  int Hour = 0;
  int Minute = 0;
  int Second = 0;
  int Millisecond = 0;
};

constexpr int64_t kMsPerDay = 86'400'000;

// The encoders answer false for values out of range (month 13, minute 60) and leave Result
// alone; the caller decides which error that is.
bool TryEncodeDate(int year, int month, int day, TDateTime& result);
bool TryEncodeTime(int hour, int minute, int second, int millisecond, TDateTime& result);
bool TryEncodeDateTime(const DateParts& date, const TimeParts& time, TDateTime& result);

// Rounds to the nearest millisecond first, so a value read back from text decodes to the
// parts it was made from. Negative values keep the time of day as the absolute fraction.
void DecodeDateTime(TDateTime value, DateParts& date, TimeParts& time);
bool IsLeapYear(int year);
int DaysInMonth(int year, int month);

// Whole milliseconds since 30 December 1899 and back; the exact integer form of a TDateTime.
// Values beyond 1e8 days either way (and NaN) are clamped to that bound.
int64_t DateTimeToMs(TDateTime value);
TDateTime MsToDateTime(int64_t ms);

// Conversions between the file system's instants and local TDateTime values. The local time
// zone is the process's (TZ), with daylight saving resolved as mktime does.
TDateTime UnixToLocalDateTime(const timespec& instant);
timespec LocalDateTimeToUnix(TDateTime value);
TDateTime NowLocal();

}  // namespace xel2
