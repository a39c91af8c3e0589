// How the section component keeps typed values in registry values: integers and Booleans as
// 32-bit numbers (REG_DWORD), texts as strings (REG_SZ or REG_EXPAND_SZ), and floating values,
// currency amounts and date-times as binary values of their 8-byte in-memory form,
// little-endian, so a file written on one machine reads the same on every other.
//
// The readers accept only the registry kind their writer makes and otherwise throw
// ERegistryException("Invalid data type for '<name>'"); they never convert between kinds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/reg_document.h"
#include "util/exceptions.h"
#include "util/variant.h"

namespace xel2 {

// A registry value that exists but cannot be read as the asked type.
class ERegistryException : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override;
};

platform::RegValue IntegerRegValue(int value);
// 1 or 0.
platform::RegValue BoolRegValue(bool value);
platform::RegValue DoubleRegValue(double value);
platform::RegValue CurrencyRegValue(Currency value);

// name only labels the error.
int RegValueToInteger(const platform::RegValue& value, std::string_view name);
// Any number but 0 is true.
bool RegValueToBool(const platform::RegValue& value, std::string_view name);
// Either string kind, unexpanded.
std::string RegValueToString(const platform::RegValue& value, std::string_view name);
// Exactly eight bytes of binary data.
double RegValueToDouble(const platform::RegValue& value, std::string_view name);
Currency RegValueToCurrency(const platform::RegValue& value, std::string_view name);
// Binary data, or the bytes of a kind this system has no form for (REG_NONE and the like), of
// at most capacity bytes.
const std::vector<uint8_t>& RegValueToBytes(const platform::RegValue& value, std::string_view name,
                                            size_t capacity);

}  // namespace xel2
