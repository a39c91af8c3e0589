// The class factories of the library, one per class it serves.
#pragma once

#include "com/com_types.h"
#include "com/unknown.h"

namespace xel2::servintf {

// The factory of classId asked for as iid, in *object: S_OK, E_NOINTERFACE (a factory gives
// IUnknown and IClassFactory), CLASS_E_CLASSNOTAVAILABLE for a class the library does not
// serve, E_POINTER / E_OUTOFMEMORY.
com::HRESULT GetClassFactory(const com::TGUID& classId, const com::TGUID& iid, void** object);

}  // namespace xel2::servintf
