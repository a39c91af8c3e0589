/*
 * Stores text as a new BSTR in an out parameter, or raises E_OUTOFMEMORY.
 */
#include "servintf/service_object.h"

namespace xel2::servintf {

void PutText(com::BSTR* out, const std::string& text) {
  *out = com::SysAllocString(text);
  if (*out == nullptr) throw ECallFailure(com::E_OUTOFMEMORY, "Out of memory");
}

}  // namespace xel2::servintf
