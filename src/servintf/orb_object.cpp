/*
 * Implements the library's ORB object over TOrbRuntime's one ORB. Init and Shutdown only set or
 * clear a flag. The TLS and timeout properties pass straight to the runtime. Each method runs its
 * body through GuardedCall with this object's errors_, the same store GetErrorDescription reads.
 */
#include "servintf/orb_object.h"

#include <atomic>
#include <new>

#include "com/corba_client.h"
#include "servintf/call_result.h"
#include "servintf/com_object.h"
#include "servintf/orb_runtime.h"
#include "servintf/service_object.h"

namespace xel2::servintf {

namespace {

using com::HRESULT;

class TOrbObject final
    : public TComObject<com::IORBProvider, com::IORBSSLService, com::IErrorInfoSource> {
 public:
  // IUnknown is answered with the IORBProvider pointer, the same pointer NewOrbObject returns, so
  // the object has one IUnknown identity.
  HRESULT QueryInterface(const com::TGUID& iid, void** object) override {
    if (object == nullptr) return com::E_POINTER;
    *object = nullptr;
    if (iid == com::IUnknown::IID || iid == com::IORBProvider::IID) {
      return Give(static_cast<com::IORBProvider*>(this), object);
    }
    if (iid == com::IORBSSLService::IID) {
      return Give(static_cast<com::IORBSSLService*>(this), object);
    }
    if (iid == com::IErrorInfoSource::IID) {
      return Give(static_cast<com::IErrorInfoSource*>(this), object);
    }
    return com::E_NOINTERFACE;
  }

  HRESULT get_Initialized(com::ComBool* value) override {
    return Guard([&] { *Out(value) = com::ToComBool(initialized_); });
  }
  // The ORB itself starts with the first connect: the TLS settings come after this call.
  HRESULT Init(int32_t flags) override {
    return Guard([&] {
      // Any flag other than the client flag is refused before initialized_ changes.
      if (flags != com::kOrbInitClient) RaiseInvalidArgument("Only a client ORB can be started");
      initialized_ = true;
    });
  }
  HRESULT Shutdown() override {
    // Only clears the flag; the ORB keeps running until TOrbRuntime::Destroy.
    return Guard([&] { initialized_ = false; });
  }
  HRESULT get_Version(com::BSTR* value) override {
    return Guard([&] { PutText(Out(value), TOrbRuntime::Version()); });
  }
  HRESULT get_CallTimeout(int32_t* value) override {
    return Guard([&] { *Out(value) = Runtime().CallTimeout(); });
  }
  HRESULT put_CallTimeout(int32_t value) override {
    // Negative values are refused. The timeout applies only to links that connect afterwards,
    // since Connect reads it then.
    return Guard([&] { Runtime().SetCallTimeout(value); });
  }

  HRESULT get_UseSSL(com::ComBool* value) override {
    return Guard([&] { *Out(value) = com::ToComBool(Runtime().UseSSL()); });
  }
  // Any value other than kComFalse counts as true. It raises E_UNEXPECTED once the ORB runs,
  // unless the value is unchanged.
  HRESULT put_UseSSL(com::ComBool value) override {
    return Guard([&] { Runtime().SetUseSSL(value != com::kComFalse); });
  }
  // Like the other TLS setters, this is accepted only before the ORB starts.
  HRESULT put_CertificateFile(com::PCWideChar path) override {
    return Guard([&] { Runtime().SetCertificateFile(ArgumentText(path)); });
  }
  HRESULT put_KeyFile(com::PCWideChar path) override {
    return Guard([&] { Runtime().SetKeyFile(ArgumentText(path)); });
  }
  HRESULT put_KeyPassword(com::PCWideChar password) override {
    return Guard([&] { Runtime().SetKeyPassword(ArgumentText(password)); });
  }
  HRESULT put_CAFile(com::PCWideChar path) override {
    return Guard([&] { Runtime().SetCAFile(ArgumentText(path)); });
  }

  HRESULT GetErrorDescription(com::BSTR* description) override { return errors_.Get(description); }

 private:
  static TOrbRuntime& Runtime() { return TOrbRuntime::Instance(); }

  template <typename F>
  HRESULT Guard(F&& body) noexcept {
    return GuardedCall(errors_, body);
  }

  std::atomic<bool> initialized_{false};
  TErrorDescriptions errors_;
};

}  // namespace

com::IUnknown* NewOrbObject() noexcept {
  auto* object = new (std::nothrow) TOrbObject();
  // The cast to IORBProvider picks one IUnknown among the three interface bases, the one
  // QueryInterface also gives.
  return object ? static_cast<com::IORBProvider*>(object) : nullptr;
}

}  // namespace xel2::servintf
