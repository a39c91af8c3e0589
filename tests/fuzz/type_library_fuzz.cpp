// Arbitrary bytes as a type library section: the parse must answer a library or refuse with the
// type library error, never crash or hang; what it answers writes back to the same library.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "com/com_error.h"
#include "com/type_library.h"

namespace {

void Require(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace xel2::com;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const TTypeLibrary library = ParseTypeLib(text);
    Require(ParseTypeLib(FormatTypeLib(library)) == library);
  } catch (const EOleSysError& e) {
    Require(e.ErrorCode() == TYPE_E_CANTLOADLIBRARY);
  }
  return 0;
}
