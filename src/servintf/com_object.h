// The counted life of the library's objects: an atomic reference count, and a count of the
// objects alive in the library (class factories included), which the library checks before it
// ends the ORB on unload.
#pragma once

#include <atomic>
#include <cstdint>

#include "com/unknown.h"

namespace xel2::servintf {

// Objects (and factories) alive in this library.
int LiveObjectCount() noexcept;

namespace detail {
void AddLiveObject() noexcept;
void RemoveLiveObject() noexcept;
}  // namespace detail

// Implements AddRef and Release of every interface in Interfaces at once; the object is made
// with one reference (the creator's) and frees itself when the last one goes. QueryInterface
// is the final class's: it knows which interfaces the object gives.
template <typename... Interfaces>
class TComObject : public Interfaces... {
 public:
  TComObject() noexcept { detail::AddLiveObject(); }
  TComObject(const TComObject&) = delete;
  TComObject& operator=(const TComObject&) = delete;

  uint32_t AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  uint32_t Release() override {
    const uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual ~TComObject() { detail::RemoveLiveObject(); }

  // S_OK with a new reference to interface in *object (not null).
  template <typename I>
  com::HRESULT Give(I* interface, void** object) {
    interface->AddRef();
    *object = interface;
    return com::S_OK;
  }

 private:
  std::atomic<uint32_t> refs_{1};
};

}  // namespace xel2::servintf
