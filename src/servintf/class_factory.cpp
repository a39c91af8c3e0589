/*
 * Hands out class factories for the library's classes. GetClassFactory looks up the class id in
 * kClasses and wraps that entry's maker in a new TClassFactory. The factory's CreateInstance calls
 * the maker and asks the new object for the requested interface, so each factory makes one class
 * only.
 */
#include "servintf/class_factory.h"

#include <iterator>
#include <new>

#include "com/corba_client.h"
#include "servintf/com_object.h"
#include "servintf/orb_object.h"
#include "servintf/providers.h"
#include "servintf/ssl_certificate_provider.h"

namespace xel2::servintf {

namespace {

using TMaker = com::IUnknown* (*)() noexcept;

struct TClassEntry {
  com::TGUID ClassId;
  TMaker Make;
};

// The table is searched in order, and the first entry with a matching id is used.
constexpr TClassEntry kClasses[] = {
    {com::CLSID_ORB, NewOrbObject},
    {com::CLSID_DataSetProvider, NewDataSetProvider},
    {com::CLSID_TransactEngine, NewTransactEngine},
    {com::CLSID_SessionProvider, NewSessionProvider},
    {com::CLSID_SSLCertificateProvider, NewSslCertificateProvider},
};

// The factory is an object of the library like any other: it keeps the library's count up
// while the caller holds it.
class TClassFactory final : public TComObject<com::IClassFactory> {
 public:
  explicit TClassFactory(TMaker make) : make_(make) {}

  com::HRESULT QueryInterface(const com::TGUID& iid, void** object) override {
    if (object == nullptr) return com::E_POINTER;
    *object = nullptr;
    if (iid != com::IUnknown::IID && iid != com::IClassFactory::IID) return com::E_NOINTERFACE;
    return Give(static_cast<com::IClassFactory*>(this), object);
  }

  com::HRESULT CreateInstance(com::IUnknown* outer, const com::TGUID& iid, void** object) override {
    if (object == nullptr) return com::E_POINTER;
    *object = nullptr;
    // Aggregation is refused, and a maker that answers null is treated as out of memory.
    if (outer != nullptr) return com::CLASS_E_NOAGGREGATION;
    com::IUnknown* made = make_();
    if (made == nullptr) return com::E_OUTOFMEMORY;
    // The maker's reference is released whatever QueryInterface answers. On success, the reference
    // handed to the caller keeps the object alive; on failure, nothing else holds it.
    const com::HRESULT result = made->QueryInterface(iid, object);
    made->Release();
    return result;
  }

  // The library stays loaded as long as the process wants: the caller unloads it.
  com::HRESULT LockServer(com::ComBool) override { return com::S_OK; }

 private:
  TMaker make_;
};

}  // namespace

com::HRESULT GetClassFactory(const com::TGUID& classId, const com::TGUID& iid, void** object) {
  if (object == nullptr) return com::E_POINTER;
  *object = nullptr;
  for (const TClassEntry& entry : kClasses) {
    if (!(entry.ClassId == classId)) continue;
    // The nothrow new lets an allocation failure become E_OUTOFMEMORY instead of an exception
    // leaving the call.
    auto* factory = new (std::nothrow) TClassFactory(entry.Make);
    if (factory == nullptr) return com::E_OUTOFMEMORY;
    // The same pattern as CreateInstance applies: only the reference handed out through object
    // remains once the factory's own reference is released.
    const com::HRESULT result = factory->QueryInterface(iid, object);
    factory->Release();
    return result;
  }
  // Class ids that are not in kClasses end up here.
  return com::CLASS_E_CLASSNOTAVAILABLE;
}

}  // namespace xel2::servintf
