// The interfaces every object of the component model has, and the counted pointer that holds
// them. An interface is a class of pure virtual functions and nothing else: no virtual
// destructor, no data, single inheritance only, so that its table of functions has exactly the
// slots the interface lists (QueryInterface, AddRef and Release at 0 to 2) and two separately
// built ELF objects agree on it. Each interface names its identifier as the static member IID,
// which takes no slot.
//
// No C++ exception crosses an interface call: every failure is a result code.
#pragma once

#include <cstdint>
#include <utility>

#include "com/com_types.h"

namespace xel2::com {

struct IUnknown {
  static constexpr TGUID IID = Guid("{00000000-0000-0000-C000-000000000046}");
  // On success *object holds a new reference to the interface iid; on E_NOINTERFACE it is null.
  virtual HRESULT QueryInterface(const TGUID& iid, void** object) = 0;
  // The count after the change; an object frees itself when Release reaches 0.
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;
};

struct IClassFactory : IUnknown {
  static constexpr TGUID IID = Guid("{00000001-0000-0000-C000-000000000046}");
  // outer must be null (no aggregation: CLASS_E_NOAGGREGATION).
  virtual HRESULT CreateInstance(IUnknown* outer, const TGUID& iid, void** object) = 0;
  virtual HRESULT LockServer(ComBool lock) = 0;
};

// The late-bound calls of an automation interface. Nothing in this system calls them; they are
// here so that interfaces built on IDispatch have their own operations from slot 7 on, and an
// object may answer E_NOTIMPL.
struct IDispatch : IUnknown {
  static constexpr TGUID IID = Guid("{00020400-0000-0000-C000-000000000046}");
  virtual HRESULT GetTypeInfoCount(uint32_t* count) = 0;
  virtual HRESULT GetTypeInfo(uint32_t index, uint32_t locale, void** typeInfo) = 0;
  virtual HRESULT GetIDsOfNames(const TGUID& iid, PCWideChar* names, uint32_t count,
                                uint32_t locale, int32_t* dispIds) = 0;
  virtual HRESULT Invoke(int32_t dispId, const TGUID& iid, uint32_t locale, uint16_t flags,
                         void* params, void* result, void* exception, uint32_t* argError) = 0;
};

// An object's own description of why a call on this thread failed. There is no process-wide
// error object that two separately loaded ELF objects could share, so the object that failed
// is asked itself, right after the failing call, on the same thread.
struct IErrorInfoSource : IUnknown {
  static constexpr TGUID IID = Guid("{7E1B0C52-3F0A-4D7B-9C1E-5A2F6B8D4E31}");
  // S_OK and the text of the last failing call of this thread on this object (a BSTR the
  // caller frees), S_FALSE and null when it has none.
  virtual HRESULT GetErrorDescription(BSTR* description) = 0;
};

// Holds one counted reference. Moves hand the reference over; copies add one.
template <typename T>
class ComPtr {
 public:
  ComPtr() noexcept = default;
  ComPtr(std::nullptr_t) noexcept {}
  // Adopts a reference the caller already owns (as a QueryInterface or CreateInstance gives).
  static ComPtr Attach(T* raw) noexcept {
    ComPtr p;
    p.raw_ = raw;
    return p;
  }
  ComPtr(const ComPtr& other) noexcept : raw_(other.raw_) {
    if (raw_) raw_->AddRef();
  }
  ComPtr(ComPtr&& other) noexcept : raw_(std::exchange(other.raw_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(raw_, other.raw_);
    return *this;
  }
  ~ComPtr() { Reset(); }

  void Reset() noexcept {
    if (T* raw = std::exchange(raw_, nullptr)) raw->Release();
  }
  T* Get() const noexcept { return raw_; }
  T* operator->() const noexcept { return raw_; }
  explicit operator bool() const noexcept { return raw_ != nullptr; }
  // The place an out argument writes a new reference into; what was held is released first.
  void** Out() noexcept {
    Reset();
    return reinterpret_cast<void**>(&raw_);
  }
  T** OutTyped() noexcept {
    Reset();
    return &raw_;
  }

  // The interface U of the same object, or null when the object does not give it.
  template <typename U>
  ComPtr<U> As() const noexcept {
    ComPtr<U> other;
    if (raw_) raw_->QueryInterface(U::IID, other.Out());
    return other;
  }

 private:
  T* raw_ = nullptr;
};

// The one export a library of the component model gives, with C linkage: the class factory (or
// another interface iid) of the class clsid. CLASS_E_CLASSNOTAVAILABLE for a class the library
// does not serve.
using DllGetClassObjectProc = HRESULT (*)(const TGUID* clsid, const TGUID* iid, void** object);
inline constexpr char kDllGetClassObjectName[] = "DllGetClassObject";

}  // namespace xel2::com
