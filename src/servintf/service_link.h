// What every provider object holds of its server object: the location text, the session
// number, the reconnect flag and, while connected, the object reference of the first location
// that answered. Thread-safe: the job thread calls through a link the GUI thread connected.
#pragma once

#include <omniORB4/CORBA.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>

#include "servintf/call_result.h"
#include "servintf/locations.h"
#include "servintf/orb_runtime.h"

namespace xel2::servintf {

// The exceptions that mean the server or its location is gone.
bool IsLostConnection(const CORBA::SystemException& e) noexcept;

// The text of a location reached over TLS when the ORB uses it.
std::string ReachableLocation(const std::string& location);

// The failure of a connect none of whose locations answered.
[[noreturn]] void RaiseNoLocationAnswered(const std::string& locations,
                                          const std::string& lastFailure);

// T is the CORBA interface of the server object (Xel2::TransactEngine, ...).
template <typename T>
class TServiceLink {
 public:
  using TRef = typename T::_var_type;

  void SetLocation(std::string location) {
    std::lock_guard lock(mutex_);
    location_ = std::move(location);
  }
  std::string Location() const {
    std::lock_guard lock(mutex_);
    return location_;
  }
  void SetSessionId(int32_t id) noexcept { session_ = id; }
  int32_t SessionId() const noexcept { return session_; }
  void SetReconnect(bool reconnect) noexcept { reconnect_ = reconnect; }
  bool Reconnect() const noexcept { return reconnect_; }

  bool Connected() const {
    std::lock_guard lock(mutex_);
    return !CORBA::is_nil(ref_);
  }

  // Tries the locations in order and keeps the first whose object answers a Ping. None does:
  // ECallFailure E_ABORT naming the locations and the last failure.
  void Connect() {
    const std::string text = Location();
    CORBA::ORB_ptr orb = TOrbRuntime::Instance().Orb();
    const int32_t timeout = TOrbRuntime::Instance().CallTimeout();
    std::string lastFailure = "no location";
    for (const std::string& location : SplitLocations(text)) {
      try {
        CORBA::Object_var object = orb->string_to_object(ReachableLocation(location).c_str());
        TRef ref = T::_narrow(object);
        if (CORBA::is_nil(ref)) {
          lastFailure = location + ": not the expected object";
          continue;
        }
        omniORB::setClientCallTimeout(ref.in(), static_cast<CORBA::ULong>(timeout));
        ref->Ping();
        std::lock_guard lock(mutex_);
        ref_ = ref;
        connectedLocation_ = location;
        return;
      } catch (const CORBA::SystemException& e) {
        lastFailure = location + ": CORBA::" + e._name();
      }
    }
    RaiseNoLocationAnswered(text, lastFailure);
  }

  void Disconnect() {
    std::lock_guard lock(mutex_);
    ref_ = T::_nil();
  }

  // call(T_ptr, session) with the connected reference. A lost connection connects again once
  // and repeats when the reconnect flag is set; else (or when that fails too) it raises
  // LostConnection. Not connected: E_UNEXPECTED.
  template <typename F>
  auto Invoke(F&& call) {
    auto [ref, location] = Current();
    try {
      return call(ref.in(), static_cast<CORBA::LongLong>(session_.load()));
    } catch (const CORBA::SystemException& e) {
      if (!IsLostConnection(e)) throw;
      if (!reconnect_) throw LostConnection(location, e._name());
    }
    Connect();
    std::tie(ref, location) = Current();
    try {
      return call(ref.in(), static_cast<CORBA::LongLong>(session_.load()));
    } catch (const CORBA::SystemException& e) {
      if (IsLostConnection(e)) throw LostConnection(location, e._name());
      throw;
    }
  }

 private:
  std::pair<TRef, std::string> Current() const {
    std::lock_guard lock(mutex_);
    if (CORBA::is_nil(ref_)) {
      throw ECallFailure(com::E_UNEXPECTED, "The object is not connected to its server");
    }
    return {ref_, connectedLocation_};
  }

  mutable std::mutex mutex_;
  std::string location_;
  std::string connectedLocation_;
  TRef ref_;
  std::atomic<int32_t> session_{0};
  std::atomic<bool> reconnect_{true};
};

}  // namespace xel2::servintf
