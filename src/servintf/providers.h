// The three provider objects of the library, each reaching its server object (see xel2.idl).
// Each function makes a new object with one reference, given as IUnknown; null only when
// memory runs out.
#pragma once

#include "com/unknown.h"

namespace xel2::servintf {

com::IUnknown* NewSessionProvider() noexcept;
com::IUnknown* NewTransactEngine() noexcept;
com::IUnknown* NewDataSetProvider() noexcept;

}  // namespace xel2::servintf
