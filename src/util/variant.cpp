/*
 * Converts dynamically typed values between integers, doubles, four-decimal fixed-point currency,
 * dates and strings, compares them across types, and stores them in one- or two-dimensional
 * bounded arrays. Each conversion runs through std::visit over the storage alternatives, using
 * helpers for half-to-even rounding and currency arithmetic, and failures end in ThrowCast or
 * ThrowOverflow. Equality first settles Empty, Null and arrays, then strings, and passes the rest
 * to NumbersEqual. NumbersEqual compares exactly, as integers or as scaled currency, unless a
 * double or a date takes part. Arrays keep their elements in one flat vector addressed through
 * Offset.
 */
#include "util/variant.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>

#include "platform/unicode.h"
#include "util/convert.h"

namespace xel2 {
namespace {

// Larger arrays come only from a corrupt or hostile count; refuse them before allocating.
constexpr uint64_t kMaxArrayElements = uint64_t{1} << 24;

// Currency keeps four decimal places: a Scaled value of 15000 is 1.5.
constexpr int64_t kCurrencyScale = 10000;

[[noreturn]] void ThrowOverflow() {
  throw EVariantOverflowError("Variant overflow");
}
[[noreturn]] void ThrowBadIndex() {
  throw EVariantBadIndexError("Variant or safe array index out of bounds");
}

// Rounds half to even (banker's rounding, as variant conversions always did) and checks the 64-bit
// range.
int64_t RoundToInt64(double value) {
  // NaN and infinities have no integer value. nearbyint rounds in the current rounding mode, which
  // is to nearest even by default, so 2.5 gives 2 and 3.5 gives 4.
  if (!std::isfinite(value)) ThrowOverflow();
  const double rounded = std::nearbyint(value);
  // -2^63 fits int64_t exactly but 2^63 does not, hence the asymmetric test. Every double that
  // passes converts without overflow.
  if (rounded < -0x1p63 || rounded >= 0x1p63) ThrowOverflow();
  return static_cast<int64_t>(rounded);
}

int64_t CurrencyToInt64(Currency value) {
  // Integer division truncates toward zero, so rest takes the sign of Scaled: -35000 gives whole
  // -3 and rest -5000.
  int64_t whole = value.Scaled / kCurrencyScale;
  const int64_t rest = value.Scaled % kCurrencyScale;
  const int64_t half = kCurrencyScale / 2;
  const int64_t magnitude = rest < 0 ? -rest : rest;
  // Half to even, as in RoundToInt64: 25000 (2.5) stays 2 because 2 is even, -35000 (-3.5) becomes
  // -4 because -3 is odd, and 26000 (2.6) becomes 3.
  if (magnitude > half || (magnitude == half && whole % 2 != 0)) whole += rest < 0 ? -1 : 1;
  return whole;
}

double CurrencyToDouble(Currency value) {
  // Scaled values beyond 2^53 can lose their low digits in the double.
  return static_cast<double>(value.Scaled) / static_cast<double>(kCurrencyScale);
}

std::string CurrencyToString(Currency value) {
  const bool negative = value.Scaled < 0;
  // The negation is done in unsigned arithmetic so that the smallest int64_t, which has no
  // positive counterpart, also yields its magnitude.
  const uint64_t magnitude =
      negative ? ~static_cast<uint64_t>(value.Scaled) + 1 : static_cast<uint64_t>(value.Scaled);
  std::string text = (negative ? "-" : "") + std::to_string(magnitude / kCurrencyScale);
  uint64_t fraction = magnitude % kCurrencyScale;
  if (fraction == 0) return text;
  char digits[8];
  // fraction is below 10000, so four zero-padded digits always fit: 5 becomes "0005".
  std::snprintf(digits, sizeof digits, "%04u", static_cast<unsigned>(fraction));
  std::string decimals = digits;
  // Trailing zeros are dropped: 15000 gives "1.5" and -12345 gives "-1.2345"; 20000 already
  // returned "2" above.
  decimals.erase(decimals.find_last_not_of('0') + 1);
  return text + "." + decimals;
}

// The dates from 01.01.0001 to 31.12.9999; none outside them.
std::optional<std::string> DateToString(TDateTime value) {
  constexpr TDateTime kDayBeforeFirst = -693594;  // negative days keep the time as a fraction
  constexpr TDateTime kDayAfterLast = 2958466;
  // The test is written negated so that NaN, which fails every comparison, is refused as well.
  if (!(value > kDayBeforeFirst && value < kDayAfterLast)) return std::nullopt;
  DateParts date;
  TimeParts time;
  DecodeDateTime(value, date, time);
  char text[40];
  std::snprintf(text, sizeof text, "%02d.%02d.%04d", date.Day, date.Month, date.Year);
  std::string result = text;
  // Any nonzero part counts, so a time of only milliseconds still prints " 00:00:00"; the
  // milliseconds themselves are never printed.
  if (time.Hour != 0 || time.Minute != 0 || time.Second != 0 || time.Millisecond != 0) {
    std::snprintf(text, sizeof text, " %02d:%02d:%02d", time.Hour, time.Minute, time.Second);
    result += text;
  }
  return result;
}

}  // namespace

const char* EVariantError::ClassName() const noexcept {
  return "EVariantError";
}
const char* EVariantTypeCastError::ClassName() const noexcept {
  return "EVariantTypeCastError";
}
const char* EVariantOverflowError::ClassName() const noexcept {
  return "EVariantOverflowError";
}
const char* EVariantBadIndexError::ClassName() const noexcept {
  return "EVariantBadIndexError";
}

const char* VarTypeName(VarType t) {
  switch (t) {
    case VarType::Empty:
      return "Empty";
    case VarType::Null:
      return "Null";
    case VarType::Bool:
      return "Boolean";
    case VarType::Int8:
      return "ShortInt";
    case VarType::UInt8:
      return "Byte";
    case VarType::Int16:
      return "SmallInt";
    case VarType::UInt16:
      return "Word";
    case VarType::Int32:
      return "Integer";
    case VarType::UInt32:
      return "Cardinal";
    case VarType::Int64:
      return "Int64";
    case VarType::Double:
      return "Double";
    case VarType::Currency:
      return "Currency";
    case VarType::Date:
      return "Date";
    case VarType::String:
      return "UnicodeString";
    case VarType::Array:
      return "Array Variant";
  }
  // Reached only for a value outside the declared enumerators.
  return "Unknown";
}

// ---- VariantArray

VariantArray::VariantArray(int low, int high) : VariantArray(std::vector<Bound>{{low, high}}) {}

VariantArray::VariantArray(Bound first, Bound second)
    : VariantArray(std::vector<Bound>{first, second}) {}

VariantArray::VariantArray(std::vector<Bound> bounds) : bounds_(std::move(bounds)) {
  uint64_t count = 1;
  for (const Bound& bound : bounds_) {
    // Computed in 64 bits so that bounds such as INT_MIN..INT_MAX cannot overflow. High = Low - 1
    // gives 0 and makes the whole array empty.
    const int64_t length = int64_t{bound.High} - bound.Low + 1;
    if (length < 0) throw EVariantError("Error creating variant or safe array");
    count *= static_cast<uint64_t>(length);
    // Checked after each factor. count is at most 2^24 before it is multiplied by a length of at
    // most 2^32, so the product stays below 2^56 and cannot wrap.
    if (count > kMaxArrayElements) throw EVariantError("Error creating variant or safe array");
  }
  // Each element is value-initialized, which for Variant means Empty.
  items_.resize(count);
}

size_t VariantArray::ElementCount() const noexcept {
  return items_.size();
}

int VariantArray::LowBound(int dim) const {
  // The range check comes before indexing bounds_, so dim 0, or dim 2 on a one-dimensional array,
  // throws instead of reading outside the vector.
  if (dim < 1 || dim > DimCount()) ThrowBadIndex();
  return bounds_[dim - 1].Low;
}

int VariantArray::HighBound(int dim) const {
  if (dim < 1 || dim > DimCount()) ThrowBadIndex();
  return bounds_[dim - 1].High;
}

// The first index runs fastest, as in OLE safe arrays.
size_t VariantArray::Offset(std::initializer_list<int> indices) const {
  // Example with bounds 1..3 and 0..1: At(2, 1) gives (2-1)*1 + (1-0)*3 = 4. The number of indices
  // must equal DimCount, so a single-index At on a two-dimensional array throws.
  if (indices.size() != bounds_.size()) ThrowBadIndex();
  size_t offset = 0;
  size_t stride = 1;
  auto bound = bounds_.begin();
  for (const int index : indices) {
    if (index < bound->Low || index > bound->High) ThrowBadIndex();
    offset += static_cast<size_t>(int64_t{index} - bound->Low) * stride;
    stride *= static_cast<size_t>(int64_t{bound->High} - bound->Low + 1);
    ++bound;
  }
  return offset;
}

const Variant& VariantArray::At(int index) const {
  return items_[Offset({index})];
}
const Variant& VariantArray::At(int first, int second) const {
  return items_[Offset({first, second})];
}
void VariantArray::Put(int index, Variant value) {
  items_[Offset({index})] = std::move(value);
}
void VariantArray::Put(int first, int second, Variant value) {
  items_[Offset({first, second})] = std::move(value);
}

bool operator==(const VariantArray& a, const VariantArray& b) {
  // Bounds must match exactly, so the same elements under 0..2 and under 1..3 differ. Elements
  // compare through Variant's operator==, so Int8 3 equals Int32 3.
  return a.bounds_ == b.bounds_ && a.items_ == b.items_;
}

// ---- Variant

Variant Variant::Null() {
  Variant v;
  // Assigning the tag selects the Null alternative; a default-constructed Variant stays Empty.
  v.value_ = NullTag{};
  return v;
}

Variant::Variant(VariantArray value)
    : value_(std::make_shared<const VariantArray>(std::move(value))) {}

VarType Variant::Type() const noexcept {
  // The alternatives of Storage are declared in the order of VarType.
  return static_cast<VarType>(value_.index());
}

bool Variant::IsNumeric() const noexcept {
  const VarType t = Type();
  // Relies on the enumerator order: Int8 through Date covers every integer type plus Double,
  // Currency and Date, and leaves out Bool, String and Array.
  return t >= VarType::Int8 && t <= VarType::Date;
}

void Variant::ThrowCast(VarType target) const {
  throw EVariantTypeCastError(std::string("Could not convert variant of type (") +
                              VarTypeName(Type()) + ") into type (" + VarTypeName(target) + ")");
}

int64_t Variant::ToInt64() const {
  // Empty gives 0 and Bool gives -1 for true. Null and Array reach the final branch and throw.
  return std::visit(
      [this](const auto& v) -> int64_t {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return 0;
        } else if constexpr (std::is_same_v<T, bool>) {
          return v ? -1 : 0;
        } else if constexpr (std::is_integral_v<T>) {
          return static_cast<int64_t>(v);
        } else if constexpr (std::is_same_v<T, double>) {
          return RoundToInt64(v);
        } else if constexpr (std::is_same_v<T, VarDate>) {
          return RoundToInt64(v.Value);
        } else if constexpr (std::is_same_v<T, Currency>) {
          return CurrencyToInt64(v);
        } else if constexpr (std::is_same_v<T, std::string>) {
          int64_t number = 0;
          double real = 0;
          // The integer parse comes first, so "12" stays exact even beyond double precision. "2.5"
          // fails it and rounds to 2 through the float path.
          if (TryStrToInt64(v, number)) return number;
          if (TryStrToFloat(v, real)) return RoundToInt64(real);
          ThrowCast(VarType::Int64);
        } else {
          ThrowCast(VarType::Int64);
        }
      },
      value_);
}

int Variant::ToInt() const {
  // Checked here so that the error names Integer rather than Int64.
  if (IsNull() || IsArray()) ThrowCast(VarType::Int32);
  int64_t value = 0;
  try {
    value = ToInt64();
  } catch (const EVariantTypeCastError&) {
    ThrowCast(VarType::Int32);
  }
  // A value such as 3000000000, from a string or an Int64, fits ToInt64 but not int, so it
  // overflows here.
  if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
    ThrowOverflow();
  }
  return static_cast<int>(value);
}

double Variant::ToDouble() const {
  return std::visit(
      [this](const auto& v) -> double {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return 0;
        } else if constexpr (std::is_same_v<T, bool>) {
          return v ? -1 : 0;
        } else if constexpr (std::is_integral_v<T> || std::is_same_v<T, double>) {
          return static_cast<double>(v);
        } else if constexpr (std::is_same_v<T, VarDate>) {
          return v.Value;
        } else if constexpr (std::is_same_v<T, Currency>) {
          return CurrencyToDouble(v);
        } else if constexpr (std::is_same_v<T, std::string>) {
          double real = 0;
          int64_t number = 0;
          // Float parsing comes first here, the reverse of ToInt64, because either success yields
          // a double.
          if (TryStrToFloat(v, real)) return real;
          if (TryStrToInt64(v, number)) return static_cast<double>(number);
          ThrowCast(VarType::Double);
        } else {
          ThrowCast(VarType::Double);
        }
      },
      value_);
}

bool Variant::ToBool() const {
  if (const auto* text = std::get_if<std::string>(&value_)) {
    // The words are checked before numbers, so "true" and "FALSE" are accepted; after them, "0" is
    // false and "0.5" is true.
    if (SameTextAscii(*text, "True")) return true;
    if (SameTextAscii(*text, "False")) return false;
    double real = 0;
    int64_t number = 0;
    if (TryStrToInt64(*text, number)) return number != 0;
    if (TryStrToFloat(*text, real)) return real != 0;
    ThrowCast(VarType::Bool);
  }
  if (const auto* flag = std::get_if<bool>(&value_)) return *flag;
  if (IsNull() || IsArray()) ThrowCast(VarType::Bool);
  // Compared on the scaled integer, so no conversion to double is involved.
  if (const auto* currency = std::get_if<Currency>(&value_)) return currency->Scaled != 0;
  return ToDouble() != 0;
}

std::string Variant::ToString() const {
  return std::visit(
      [this](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return "";
        } else if constexpr (std::is_same_v<T, bool>) {
          return v ? "True" : "False";
        } else if constexpr (std::is_integral_v<T>) {
          return std::to_string(v);
        } else if constexpr (std::is_same_v<T, double>) {
          return FloatToStr(v);
        } else if constexpr (std::is_same_v<T, VarDate>) {
          // Dates outside the years 1 to 9999, and NaN, have no text and raise a cast error naming
          // String.
          std::optional<std::string> text = DateToString(v.Value);
          if (!text) ThrowCast(VarType::String);
          return std::move(*text);
        } else if constexpr (std::is_same_v<T, Currency>) {
          return CurrencyToString(v);
        } else if constexpr (std::is_same_v<T, std::string>) {
          return v;
        } else {
          ThrowCast(VarType::String);
        }
      },
      value_);
}

Currency Variant::ToCurrency() const {
  const auto fromReal = [](double real) {
    // The value is multiplied before rounding: "1.23456" gives 12345.6, which rounds to 12346.
    return Currency{RoundToInt64(real * static_cast<double>(kCurrencyScale))};
  };
  if (const auto* currency = std::get_if<Currency>(&value_)) return *currency;
  if (const auto* text = std::get_if<std::string>(&value_)) {
    double real = 0;
    // Strings go through float parsing only.
    if (!TryStrToFloat(*text, real)) ThrowCast(VarType::Currency);
    return fromReal(real);
  }
  const VarType t = Type();
  if (t == VarType::Null || t == VarType::Array) ThrowCast(VarType::Currency);
  // Empty and Bool fall through to the integer path below, so true gives -10000.
  if (t == VarType::Double || t == VarType::Date) return fromReal(ToDouble());
  // The product is 128-bit so the overflow test itself cannot overflow. Integers above about
  // 922337203685477 no longer fit once multiplied by 10000.
  const __int128 scaled = static_cast<__int128>(ToInt64()) * kCurrencyScale;
  if (scaled < std::numeric_limits<int64_t>::min() ||
      scaled > std::numeric_limits<int64_t>::max()) {
    ThrowOverflow();
  }
  return Currency{static_cast<int64_t>(scaled)};
}

std::string Variant::ToStringOr(std::string fallback) const {
  // Only Null takes the fallback; an Array still throws.
  return IsNull() ? std::move(fallback) : ToString();
}

const VariantArray& Variant::AsArray() const {
  if (const auto* array = std::get_if<std::shared_ptr<const VariantArray>>(&value_)) {
    // The reference points into the shared array, which lives as long as any variant holding it
    // does.
    return **array;
  }
  ThrowCast(VarType::Array);
}

// ---- comparison

namespace {

bool IsExactInteger(VarType t) {
  // Unsigned types count too, because the Int8 through Int64 range includes UInt8, UInt16 and
  // UInt32.
  return t == VarType::Bool || (t >= VarType::Int8 && t <= VarType::Int64);
}

__int128 ScaledValue(const Variant& v) {
  // Values that are not currency are exact integers or Bool at this point, so scaling them by
  // 10000 compares them with a currency without rounding: Int32 3 gives 30000.
  if (v.Type() == VarType::Currency) return v.ToCurrency().Scaled;
  return static_cast<__int128>(v.ToInt64()) * kCurrencyScale;
}

// a and b are numbers or Booleans. Integers and currencies compare exactly; as soon as a
// floating value takes part, both compare as doubles.
bool NumbersEqual(const Variant& a, const Variant& b) {
  const VarType ta = a.Type();
  const VarType tb = b.Type();
  // Both values fit in int64_t, so the comparison is exact: Bool true equals Int8 -1.
  if (IsExactInteger(ta) && IsExactInteger(tb)) return a.ToInt64() == b.ToInt64();
  const auto floating = [](VarType t) { return t == VarType::Double || t == VarType::Date; };
  // One double or date is enough to switch to doubles: Currency 15000 equals Double 1.5.
  if (floating(ta) || floating(tb)) return a.ToDouble() == b.ToDouble();
  return ScaledValue(a) == ScaledValue(b);
}

// other is a number or a Boolean.
bool TextEqualsValue(const std::string& text, const Variant& other) {
  if (other.Type() == VarType::Bool) {
    // The words are accepted only against a Bool. "True" compared with Int32 -1 parses as no
    // number and so is not equal.
    if (SameTextAscii(text, "True")) return other.ToBool();
    if (SameTextAscii(text, "False")) return !other.ToBool();
  }
  int64_t number = 0;
  double real = 0;
  // The integer parse comes first, so large integral texts compare exactly. Text that spells no
  // number makes the values unequal instead of throwing.
  if (TryStrToInt64(text, number)) return NumbersEqual(Variant(number), other);
  if (TryStrToFloat(text, real)) return NumbersEqual(Variant(real), other);
  return false;
}

}  // namespace

bool operator==(const Variant& a, const Variant& b) {
  const VarType ta = a.Type();
  const VarType tb = b.Type();
  // Empty and Null equal only their own type, so Empty equals neither 0 nor "".
  if (ta == VarType::Empty || tb == VarType::Empty || ta == VarType::Null || tb == VarType::Null) {
    return ta == tb;
  }
  if (ta == VarType::Array || tb == VarType::Array) {
    // AsArray is reached only when both sides are arrays, so it cannot throw here.
    return ta == tb && a.AsArray() == b.AsArray();
  }
  const auto* textA = std::get_if<std::string>(&a.value_);
  const auto* textB = std::get_if<std::string>(&b.value_);
  // Two strings compare byte for byte, with case significant.
  if (textA != nullptr && textB != nullptr) return *textA == *textB;
  if (textA != nullptr) return TextEqualsValue(*textA, b);
  if (textB != nullptr) return TextEqualsValue(*textB, a);
  // Neither side is a string, an array, Empty or Null, so only numbers and Bool remain.
  return NumbersEqual(a, b);
}

}  // namespace xel2
