/*
 * Builds date, time and number texts with the header's fixed separators and never consults the
 * locale. Dates and times go through snprintf with integer fields only; numbers go through
 * std::to_chars and a separate grouping pass. Each date and time function decodes the TDateTime
 * itself and formats only the parts it needs.
 */
#include "util/format_settings.h"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>

namespace xel2 {

namespace {

constexpr int kMaxDecimals = 18;

// Room for any int in each field, so no value can truncate the text.
using FieldBuffer = char[48];

bool IsMidnight(const TimeParts& time) {
  return time.Hour == 0 && time.Minute == 0 && time.Second == 0 && time.Millisecond == 0;
}

std::string FormatDate(const DateParts& date) {
  FieldBuffer text;
  std::snprintf(text, sizeof text, "%02d%c%02d%c%04d", date.Day, kDateSeparator, date.Month,
                kDateSeparator, date.Year);
  return text;
}

std::string FormatTime(const TimeParts& time) {
  FieldBuffer text;
  std::snprintf(text, sizeof text, "%02d%c%02d%c%02d", time.Hour, kTimeSeparator, time.Minute,
                kTimeSeparator, time.Second);
  return text;
}

std::string GroupThousands(std::string_view digits) {
  std::string grouped;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A separator goes before each digit whose distance from the end is a multiple of three:
    // "1234567" becomes "1 234 567".
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += kThousandSeparator;
    grouped += digits[i];
  }
  return grouped;
}

}  // namespace

std::string FormatShortDate(TDateTime value) {
  DateParts date;
  TimeParts time;
  DecodeDateTime(value, date, time);
  return FormatDate(date);
}

std::string FormatLongTime(TDateTime value) {
  DateParts date;
  TimeParts time;
  DecodeDateTime(value, date, time);
  return FormatTime(time);
}

std::string DateTimeToStr(TDateTime value) {
  DateParts date;
  TimeParts time;
  DecodeDateTime(value, date, time);
  if (IsMidnight(time)) return FormatDate(date);
  return FormatDate(date) + ' ' + FormatTime(time);
}

std::string FormatNumber(double value, int decimals) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  // Out-of-range counts are clamped rather than refused, so -3 formats with no decimals and 25
  // with 18.
  decimals = std::clamp(decimals, 0, kMaxDecimals);
  // to_chars never looks at the locale; the largest double has 309 integer digits.
  char buffer[400];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                    std::chars_format::fixed, decimals);
  const std::string_view plain(buffer, static_cast<size_t>(result.ptr - buffer));
  const size_t point = plain.find('.');
  std::string text = GroupThousands(plain.substr(0, point));
  if (point != std::string_view::npos)
    text += kDecimalSeparator + std::string(plain.substr(point + 1));
  // A value that rounds to zero has no sign, as "-0.00" would surprise a reader.
  const bool negative =
      std::signbit(value) && plain.find_first_not_of("0.") != std::string_view::npos;
  // Example: -0.004 with 2 decimals gives plain "0.00", which holds only zeros and the point, so
  // the result is "0.00" without a sign.
  return negative ? '-' + text : text;
}

void ApplyFixedFormats() {
  // Only LC_NUMERIC is reset, so the other locale categories stay as the toolkit set them.
  std::setlocale(LC_NUMERIC, "C");
}

}  // namespace xel2
