// The ORB object of the library: IORBProvider over the process's one ORB (TOrbRuntime), and
// its TLS settings as IORBSSLService. New object with one reference, as IUnknown; null only
// when memory runs out.
#pragma once

#include "com/unknown.h"

namespace xel2::servintf {

com::IUnknown* NewOrbObject() noexcept;

}  // namespace xel2::servintf
