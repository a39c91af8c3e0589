/*
 * Builds form bodies. TfxHttpParams keeps its fields in a vector and finds them by name ignoring
 * case, so SetParam can replace a field in place. EncodeParams walks the fields in order and
 * passes each value through ValueText, which picks either the date-time text or percent-encoding.
 */
#include "http/http_params.h"

#include <cmath>
#include <cstdio>

#include "platform/unicode.h"

namespace xel2 {

namespace {

// The punctuation that a form value must not carry bare: it would end the value ("&", "="),
// change its meaning ("+", "%") or is not safe in a URL.
bool NeedsEncoding(unsigned char c) {
  // The ranges are space through "/", ":" through "?", "[" through "`" and "{" through "~";
  // digits, letters and "@" (64) lie outside them, while "_" (95) is inside.
  return (c >= 32 && c <= 47) || (c >= 58 && c <= 63) || (c >= 91 && c <= 96) ||
         (c >= 123 && c <= 126);
}

std::string DatePartText(const DateParts& date) {
  char text[32];
  // Each part is zero-padded to its width, so year 7, month 3, day 9 gives "0007-03-09".
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.Year, date.Month, date.Day);
  return text;
}

std::string TimePartText(const TimeParts& time) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", time.Hour, time.Minute, time.Second,
                time.Millisecond);
  return text;
}

std::string ValueText(const Variant& value) {
  // A Date variant is written through its numeric value, so it comes out as date-time text and is
  // never percent-encoded.
  if (value.Type() == VarType::Date) return DateTimeParamText(value.ToDouble());
  return UrlEncodeValue(value.ToString());
}

}  // namespace

void TfxHttpParams::SetParam(std::string_view AName, Variant AValue) {
  const int index = IndexOfName(AName);
  if (index >= 0) {
    FParams[index].Value = std::move(AValue);
  } else {
    FParams.push_back({std::string(AName), std::move(AValue)});
  }
}

int TfxHttpParams::IndexOfName(std::string_view AName) const {
  for (size_t i = 0; i < FParams.size(); ++i) {
    if (SameText(FParams[i].Name, AName)) return static_cast<int>(i);
  }
  return -1;
}

void TfxHttpParams::AddParams(const TfxHttpParams& AOther) {
  // By index and with the count taken first: AOther may be this list.
  const int count = AOther.Count();
  for (int i = 0; i < count; ++i) SetParam(AOther.FParams[i].Name, AOther.FParams[i].Value);
}

std::string TfxHttpParams::EncodeParams() const {
  std::string text;
  for (const TfxHttpParam& param : FParams) {
    // An empty name adds neither a name nor an "&", so its "=value" directly follows the text
    // before it: "a=1" followed by an empty name with value 2 gives "a=1=2".
    if (!param.Name.empty()) {
      if (!text.empty()) text += '&';
      text += param.Name;
    }
    if (param.Value.IsNull()) continue;
    text += '=';
    text += ValueText(param.Value);
  }
  return text;
}

std::string UrlEncodeValue(std::string_view AText) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(AText.size());
  for (const char ch : AText) {
    const auto c = static_cast<unsigned char>(ch);
    // Everything after a NUL is dropped, so "a\0b" encodes as "a".
    if (c == 0) break;
    if (NeedsEncoding(c)) {
      encoded += '%';
      // The high nibble comes first, then the low one: "&" (0x26) becomes "%26".
      encoded += kHex[c >> 4];
      encoded += kHex[c & 0x0F];
    } else {
      encoded += ch;
    }
  }
  return encoded;
}

std::string DateTimeParamText(TDateTime AValue) {
  const double day = std::trunc(AValue);
  // trunc rounds toward zero. For -0.5 the day is -0 and the fraction is negative, so both flags
  // are false and the text is empty. For 1.5 both flags are true and the two parts are joined by
  // "T".
  const bool hasDate = day > 0;
  const bool hasTime = AValue - day > 0;
  DateParts date;
  TimeParts time;
  DecodeDateTime(AValue, date, time);
  std::string text;
  if (hasDate) text = DatePartText(date);
  if (hasDate && hasTime) text += 'T';
  if (hasTime) text += TimePartText(time);
  return text;
}

}  // namespace xel2
