// The counter test library: counting objects, and factories that fail in the ways a real
// library may. XEL2_COUNTER_ANSWER tells the builds apart.
#include <atomic>
#include <new>
#include <string>

#include "com/counter_interface.h"

namespace {

using namespace xel2::com;
using namespace xel2::com::testing;

// The number of TCounted objects, counters and factories alike, constructed but not yet destroyed
// in this loaded module; get_Alive reports it.
std::atomic<int32_t> g_alive{0};

// Reference counting and the alive count shared by every object of the library; Self is the
// object's own class, freed with its last reference.
template <typename Self>
class TCounted {
 protected:
  // Constructor and destructor keep g_alive in step with the objects that exist.
  TCounted() { ++g_alive; }
  ~TCounted() { --g_alive; }
  uint32_t Add() { return ++references_; }
  // The remaining count is taken into a local before the delete, because references_ is destroyed
  // with the object.
  uint32_t Drop() {
    const uint32_t left = --references_;
    if (left == 0) delete static_cast<Self*>(this);
    return left;
  }

 private:
  // Starts at zero; each creator adds one reference before its QueryInterface, so the object is
  // not deleted in between.
  std::atomic<uint32_t> references_{0};
};

class TCounter final : public ICounter, TCounted<TCounter> {
  friend class TCounted<TCounter>;

 public:
  HRESULT QueryInterface(const TGUID& iid, void** object) override {
    if (iid != IUnknown::IID && iid != ICounter::IID) {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    // The reference is added before the pointer is handed out, so the caller owns one.
    AddRef();
    *object = static_cast<ICounter*>(this);
    return S_OK;
  }
  uint32_t AddRef() override { return Add(); }
  uint32_t Release() override { return Drop(); }
  HRESULT get_Answer(int32_t* value) override {
    *value = XEL2_COUNTER_ANSWER;
    return S_OK;
  }
  HRESULT get_Alive(int32_t* value) override {
    *value = g_alive;
    return S_OK;
  }
};

enum class TFactoryKind { Good, Failing, NullObject };

class TFactory final : public IClassFactory, public IErrorInfoSource, TCounted<TFactory> {
  friend class TCounted<TFactory>;

 public:
  explicit TFactory(TFactoryKind kind) : kind_(kind) {}

  HRESULT QueryInterface(const TGUID& iid, void** object) override {
    // IUnknown is answered with the IClassFactory base, one fixed pointer, even though the class
    // has two IUnknown bases.
    if (iid == IUnknown::IID || iid == IClassFactory::IID) {
      *object = static_cast<IClassFactory*>(this);
    } else if (iid == IErrorInfoSource::IID) {
      *object = static_cast<IErrorInfoSource*>(this);
    } else {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  uint32_t AddRef() override { return Add(); }
  uint32_t Release() override { return Drop(); }

  // *object is cleared first, so every failure path and the NullObject case leave it null.
  HRESULT CreateInstance(IUnknown* outer, const TGUID& iid, void** object) override {
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    switch (kind_) {
      case TFactoryKind::Failing:
        // Recording the text makes GetErrorDescription answer S_OK with it afterwards; before the
        // first failing call it answers S_FALSE with null.
        description_ = kFailingFactoryText;
        return E_OUTOFMEMORY;
      case TFactoryKind::NullObject:
        // Success without an object: *object stays null from the first line.
        return S_OK;
      case TFactoryKind::Good:
        break;
    }
    auto* counter = new (std::nothrow) TCounter;
    if (!counter) return E_OUTOFMEMORY;
    // The temporary reference keeps the counter alive through QueryInterface. If that fails,
    // Release brings the count to zero and deletes the counter; if it succeeds, the caller holds
    // the only reference.
    counter->AddRef();
    const HRESULT hr = counter->QueryInterface(iid, object);
    counter->Release();
    return hr;
  }
  HRESULT LockServer(ComBool) override { return S_OK; }

  HRESULT GetErrorDescription(BSTR* description) override {
    *description = description_.empty() ? nullptr : SysAllocString(description_);
    return description_.empty() ? S_FALSE : S_OK;
  }

 private:
  TFactoryKind kind_;
  std::string description_;
};

// CLSID_Unserved and every unknown class give false, so DllGetClassObject has no factory for them.
bool FactoryKindOf(const TGUID& clsid, TFactoryKind& kind) {
  if (clsid == CLSID_Counter || clsid == CLSID_SecondCounter) {
    kind = TFactoryKind::Good;
  } else if (clsid == CLSID_FailingFactory) {
    kind = TFactoryKind::Failing;
  } else if (clsid == CLSID_NullObject) {
    kind = TFactoryKind::NullObject;
  } else {
    return false;
  }
  return true;
}

}  // namespace

// Builds a new factory on each call and hands it out with the same add, query and release steps as
// CreateInstance.
extern "C" HRESULT DllGetClassObject(const TGUID* clsid, const TGUID* iid, void** object) {
  *object = nullptr;
  TFactoryKind kind;
  // *object is already null here, as it is on every failure path.
  if (!FactoryKindOf(*clsid, kind)) return CLASS_E_CLASSNOTAVAILABLE;
  auto* factory = new (std::nothrow) TFactory(kind);
  if (!factory) return E_OUTOFMEMORY;
  factory->AddRef();
  const HRESULT hr = factory->QueryInterface(*iid, object);
  factory->Release();
  return hr;
}
