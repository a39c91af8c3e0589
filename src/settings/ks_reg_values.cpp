/*
 * Converts typed values to and from registry values for the section component. Integers and
 * Booleans become 32-bit numbers, while doubles and currency amounts become eight binary bytes,
 * lowest byte first: EightBytes builds them and FromEightBytes reads them back. Each reader checks
 * the registry kind, and for eight-byte values also the length, before decoding; otherwise it
 * throws ERegistryException labelled with the value's name.
 */
#include "settings/ks_reg_values.h"

#include <bit>

namespace xel2 {
namespace {

using platform::RegType;
using platform::RegValue;

// The in-memory size of a Double, a Currency and a TDateTime.
constexpr size_t kEightBytes = 8;

[[noreturn]] void ThrowInvalidType(std::string_view name) {
  throw ERegistryException("Invalid data type for '" + std::string(name) + "'");
}

RegValue EightBytes(uint64_t bits) {
  std::vector<uint8_t> bytes(kEightBytes);
  // Byte i takes bits 8*i to 8*i+7, so the layout does not depend on the host's byte order: for
  // bits 0x0102, bytes[0] is 0x02, bytes[1] is 0x01 and the other six are 0.
  for (size_t i = 0; i < kEightBytes; ++i) bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
  return RegValue::MakeBinary(std::move(bytes));
}

uint64_t FromEightBytes(const RegValue& value, std::string_view name) {
  // A binary value of another length, say four bytes, is refused rather than padded, so a
  // DWord-sized blob never reads as a double.
  if (value.Type != RegType::Binary || value.Bytes.size() != kEightBytes) ThrowInvalidType(name);
  uint64_t bits = 0;
  for (size_t i = 0; i < kEightBytes; ++i) bits |= uint64_t{value.Bytes[i]} << (8 * i);
  return bits;
}

// Whether the value keeps its data in Bytes, as every kind without a form of its own does.
bool HoldsBytes(RegType type) {
  switch (type) {
    case RegType::String:
    case RegType::ExpandString:
    case RegType::DWord:
    case RegType::MultiString:
    case RegType::QWord:
      return false;
    case RegType::Binary:
      return true;
  }
  // A type value outside the listed enumerators reaches this line and is treated as raw bytes.
  return true;
}

}  // namespace

const char* ERegistryException::ClassName() const noexcept {
  return "ERegistryException";
}

RegValue IntegerRegValue(int value) {
  // A negative int keeps its bit pattern: -1 is stored as 0xFFFFFFFF, and RegValueToInteger turns
  // that back into -1.
  return RegValue::MakeDWord(static_cast<uint32_t>(value));
}

RegValue BoolRegValue(bool value) {
  return RegValue::MakeDWord(value ? 1 : 0);
}

RegValue DoubleRegValue(double value) {
  return EightBytes(std::bit_cast<uint64_t>(value));
}

RegValue CurrencyRegValue(Currency value) {
  // The scaled 64-bit amount is stored as its two's-complement bits; the cast back to int64_t in
  // RegValueToCurrency restores negative amounts.
  return EightBytes(static_cast<uint64_t>(value.Scaled));
}

int RegValueToInteger(const RegValue& value, std::string_view name) {
  if (value.Type != RegType::DWord) ThrowInvalidType(name);
  // Number is first cut to 32 bits and then read as signed, the reverse of IntegerRegValue.
  return static_cast<int>(static_cast<uint32_t>(value.Number));
}

bool RegValueToBool(const RegValue& value, std::string_view name) {
  return RegValueToInteger(value, name) != 0;
}

std::string RegValueToString(const RegValue& value, std::string_view name) {
  if (value.Type != RegType::String && value.Type != RegType::ExpandString) ThrowInvalidType(name);
  return value.Text;
}

double RegValueToDouble(const RegValue& value, std::string_view name) {
  return std::bit_cast<double>(FromEightBytes(value, name));
}

Currency RegValueToCurrency(const RegValue& value, std::string_view name) {
  return Currency{static_cast<int64_t>(FromEightBytes(value, name))};
}

const std::vector<uint8_t>& RegValueToBytes(const RegValue& value, std::string_view name,
                                            size_t capacity) {
  // A value of exactly capacity bytes passes, and an empty binary value passes with any capacity,
  // including 0.
  if (!HoldsBytes(value.Type) || value.Bytes.size() > capacity) ThrowInvalidType(name);
  return value.Bytes;
}

}  // namespace xel2
