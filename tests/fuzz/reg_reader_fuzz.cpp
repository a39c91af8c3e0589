// Arbitrary bytes as a registry file: the reader must answer a document or RegFormatError,
// never crash, leak or hang. A document it accepts must also be writable, and writing is
// stable: what the writer produced reads back and writes again to the same text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/reg_format.h"

namespace {

void Require(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using xel2::platform::FormatRegText;
  using xel2::platform::ParseRegText;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string first;
  try {
    first = FormatRegText(ParseRegText(bytes, "fuzz.reg"));
  } catch (const xel2::platform::RegFormatError&) {
    return 0;
  }
  // The first pass may still turn text that is not UTF-8 into U+FFFD, which is all UTF-16 can
  // carry of it, and takes an ANSI file into the Unicode form; from then on the bytes must not
  // change.
  const std::string second = FormatRegText(ParseRegText(first, "first.reg"));
  const std::string third = FormatRegText(ParseRegText(second, "second.reg"));
  Require(second == third);
  return 0;
}
