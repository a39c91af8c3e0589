// Number texts as the rest of the system reads and writes them: decimal integers with an
// optional sign (and "$1F"/"0x1F" hexadecimal, as Pascal-style number texts allow), and
// floating-point texts with "." as the only decimal separator whatever the user's locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace xel2 {

// Leading blanks are skipped; then an optional "+" or "-"; then decimal digits, or "$", "0x" or
// "0X" followed by hexadecimal digits. Nothing may follow. Decimal values must fit the type;
// hexadecimal ones may use all its bits ("$FFFFFFFF" is -1). Try… answer false and leave value
// alone; the others throw EConvertError("'<text>' is not a valid integer value").
bool TryStrToInt(std::string_view text, int& value);
int StrToInt(std::string_view text);
bool TryStrToInt64(std::string_view text, int64_t& value);
int64_t StrToInt64(std::string_view text);

std::string IntToStr(int64_t value);

// A decimal or exponent form ("12", "-0.5", "1.5E-5"), leading and trailing blanks allowed;
// infinities and NaN are refused. False leaves value alone.
bool TryStrToFloat(std::string_view text, double& value);

// The shortest general form with 15 significant digits: "0.1", "12", "1E20", "1.5E-5".
std::string FloatToStr(double value);

}  // namespace xel2
