// Variant: the one small dynamically typed value of the system, for settings values, XML
// attribute values (Null when missing) and the arrays that travel over the component model.
//
// It is a value type: copies are independent (an array inside is immutable and shared, so
// copying it is cheap; change an array by copying it out with AsArray and storing it back).
// Conversions follow the classic OLE variant rules: numbers convert between each other, a
// string converts to a number when it spells one ("12" gives 12), Empty reads as 0, "" or
// false, and Null converts to nothing but raises EVariantTypeCastError unless a fallback is
// asked for (ToStringOr). Not thread-safe beyond what a const value shares.
#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/datetime.h"
#include "util/exceptions.h"

namespace xel2 {

class EVariantError : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override;
};

// A value that cannot be converted to the asked type ("Could not convert variant of type
// (Null) into type (Integer)").
class EVariantTypeCastError : public EVariantError {
 public:
  using EVariantError::EVariantError;
  const char* ClassName() const noexcept override;
};

// A number that does not fit the asked type ("Variant overflow").
class EVariantOverflowError : public EVariantError {
 public:
  using EVariantError::EVariantError;
  const char* ClassName() const noexcept override;
};

// An array index outside the bounds ("Variant or safe array index out of bounds").
class EVariantBadIndexError : public EVariantError {
 public:
  using EVariantError::EVariantError;
  const char* ClassName() const noexcept override;
};

enum class VarType {
  Empty,
  Null,
  Bool,
  Int8,
  UInt8,
  Int16,
  UInt16,
  Int32,
  UInt32,
  Int64,
  Double,
  Currency,
  Date,
  String,
  Array,
};

// The classic type name of t ("Integer", "UnicodeString", "Null"...).
const char* VarTypeName(VarType t);

// A fixed-point amount: Scaled is the value times 10000.
struct Currency {
  int64_t Scaled = 0;
  friend bool operator==(Currency, Currency) = default;
};

// A TDateTime kept apart from a plain double so the variant remembers it is a date.
struct VarDate {
  TDateTime Value = 0;
};

class Variant;

// A one- or two-dimensional array of variants with its own bounds (low..high per dimension,
// high = low - 1 for an empty dimension). Every element starts Empty.
class VariantArray {
 public:
  struct Bound {
    int Low = 0;
    int High = -1;
    friend bool operator==(const Bound&, const Bound&) = default;
  };

  VariantArray(int low, int high);
  VariantArray(Bound first, Bound second);

  int DimCount() const noexcept { return static_cast<int>(bounds_.size()); }
  // dim is 1-based, as OLE safe arrays count; throws EVariantBadIndexError otherwise.
  int LowBound(int dim) const;
  int HighBound(int dim) const;
  size_t ElementCount() const noexcept;

  // One index for a one-dimensional array, two for a two-dimensional one; an index outside
  // the bounds or the wrong number of indices throws EVariantBadIndexError.
  const Variant& At(int index) const;
  const Variant& At(int first, int second) const;
  void Put(int index, Variant value);
  void Put(int first, int second, Variant value);

  friend bool operator==(const VariantArray& a, const VariantArray& b);

 private:
  explicit VariantArray(std::vector<Bound> bounds);
  size_t Offset(std::initializer_list<int> indices) const;

  std::vector<Bound> bounds_;
  std::vector<Variant> items_;
};

class Variant {
 public:
  Variant() = default;  // Empty
  static Variant Null();

  Variant(bool value) : value_(value) {}
  // Every built-in integer maps to the variant integer of its width and signedness; 64-bit
  // unsigned values have no variant type and are refused at compile time, and so is a char,
  // which would silently become a number.
  template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char>) Variant(T value)
      : value_(FromIntegral(value)) {}
  Variant(double value) : value_(value) {}
  Variant(Currency value) : value_(value) {}
  Variant(VarDate value) : value_(value) {}
  Variant(std::string value) : value_(std::move(value)) {}
  Variant(std::string_view value) : value_(std::string(value)) {}
  Variant(const char* value) : value_(std::string(value)) {}
  Variant(VariantArray value);

  VarType Type() const noexcept;
  bool IsEmpty() const noexcept { return Type() == VarType::Empty; }
  bool IsNull() const noexcept { return Type() == VarType::Null; }
  bool IsString() const noexcept { return Type() == VarType::String; }
  bool IsArray() const noexcept { return Type() == VarType::Array; }
  // Integers, Double, Currency and Date; Bool is not a number here.
  bool IsNumeric() const noexcept;

  // Strings are read as StrToInt/StrToFloat do; a fraction rounds half to even; Bool is -1 or 0.
  // Throw EVariantTypeCastError (Null, Array, a string that is no number) or
  // EVariantOverflowError (out of range).
  int ToInt() const;
  int64_t ToInt64() const;
  double ToDouble() const;
  // The value times 10000, rounded half to even.
  Currency ToCurrency() const;
  // Numbers: not zero; strings: "True"/"False" ignoring case, or a number.
  bool ToBool() const;
  // Bool "True"/"False"; integers decimal; Double as FloatToStr; Currency with up to four
  // decimals; Date as "dd.mm.yyyy hh:nn:ss" (the time left out at midnight). Null throws.
  std::string ToString() const;
  std::string ToStringOr(std::string fallback) const;
  // The array held; throws EVariantTypeCastError for any other type.
  const VariantArray& AsArray() const;

  // The classic variant comparison: numbers of any types compare by value (3 as Int8
  // equals 3 as Int32, 1.5 as Double equals 1.5 as Currency), a Bool compares as -1/0 with
  // numbers, strings compare exactly, a string and a number compare by the string's number
  // (not equal when it spells none), Empty and Null equal only themselves, arrays element by
  // element with equal bounds.
  friend bool operator==(const Variant& a, const Variant& b);

 private:
  struct NullTag {};
  using Storage = std::variant<std::monostate, NullTag, bool, int8_t, uint8_t, int16_t, uint16_t,
                               int32_t, uint32_t, int64_t, double, Currency, VarDate, std::string,
                               std::shared_ptr<const VariantArray>>;

  template <std::integral T>
  static Storage FromIntegral(T value) {
    static_assert(std::is_signed_v<T> || sizeof(T) < 8, "no variant type for unsigned 64-bit");
    if constexpr (sizeof(T) == 1) {
      return std::is_signed_v<T> ? Storage(static_cast<int8_t>(value))
                                 : Storage(static_cast<uint8_t>(value));
    } else if constexpr (sizeof(T) == 2) {
      return std::is_signed_v<T> ? Storage(static_cast<int16_t>(value))
                                 : Storage(static_cast<uint16_t>(value));
    } else if constexpr (sizeof(T) == 4) {
      return std::is_signed_v<T> ? Storage(static_cast<int32_t>(value))
                                 : Storage(static_cast<uint32_t>(value));
    } else {
      return Storage(static_cast<int64_t>(value));
    }
  }

  [[noreturn]] void ThrowCast(VarType target) const;

  Storage value_;
};

}  // namespace xel2
