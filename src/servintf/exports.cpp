// The one export of servintf.dll.
#include "com/unknown.h"
#include "servintf/class_factory.h"

extern "C" __attribute__((visibility("default"))) xel2::com::HRESULT DllGetClassObject(
    const xel2::com::TGUID* clsid, const xel2::com::TGUID* iid, void** object) {
  if (clsid == nullptr || iid == nullptr) return xel2::com::E_POINTER;
  return xel2::servintf::GetClassFactory(*clsid, *iid, object);
}

// The export has the component model's signature.
static_assert(std::is_same_v<decltype(&DllGetClassObject), xel2::com::DllGetClassObjectProc>);
