// The program's own date, time and number formats. They are fixed: whatever the user's locale
// says, dates read day.month.year, times are 24-hour, decimals use "." and thousands a blank,
// so logs and texts look the same on every workstation. Every date, time or number text the
// program shows or logs is made here.
#pragma once

#include <string>

#include "platform/datetime.h"

namespace xel2 {

inline constexpr char kDateSeparator = '.';
inline constexpr char kTimeSeparator = ':';
inline constexpr char kDecimalSeparator = '.';
inline constexpr char kThousandSeparator = ' ';

// "dd.mm.yyyy" with leading zeros: 14.12.2026.
std::string FormatShortDate(TDateTime value);
// "hh:mm:ss", 24-hour, with leading zeros: 13:42:35.
std::string FormatLongTime(TDateTime value);
// The short date, a blank and the long time; only the date at exactly midnight.
std::string DateTimeToStr(TDateTime value);
// Value rounded to decimals digits (0 to 18; outside, the nearest bound) after
// kDecimalSeparator, the integer part grouped by three with kThousandSeparator:
// FormatNumber(-1234567.891, 2) is "-1 234 567.89". Not-a-number and the infinities give
// "NAN", "INF" and "-INF".
std::string FormatNumber(double value, int decimals);

// Keeps the C library's number texts (printf, strtod) on "." for the rest of the process:
// a windowed toolkit takes over the user's locale when it starts, which would turn "0.5" into
// "0,5" in every text made by the C library. Call on the GUI thread after the toolkit has
// started and before any worker thread exists: the C library's locale is process-wide.
void ApplyFixedFormats();

}  // namespace xel2
