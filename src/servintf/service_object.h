// The common part of the provider objects: IDispatch (not implemented: nothing calls it),
// IService over a TServiceLink, and IErrorInfoSource. Itf is the provider's own interface
// (built on IService), T its server object's CORBA interface, Extra further interfaces.
#pragma once

#include "com/corba_client.h"
#include "servintf/call_result.h"
#include "servintf/com_object.h"
#include "servintf/service_link.h"

namespace xel2::servintf {

// The UTF-8 text of a wide text argument; null reads as the empty text.
inline std::string ArgumentText(com::PCWideChar text) {
  return com::WideToUtf8(text);
}

// *out := a new BSTR of text; raises E_OUTOFMEMORY when there is no memory.
void PutText(com::BSTR* out, const std::string& text);

template <typename Itf, typename T, typename... Extra>
class TServiceObject : public TComObject<Itf, com::IErrorInfoSource, Extra...> {
 public:
  using TOwnInterface = Itf;

  com::HRESULT GetTypeInfoCount(uint32_t*) override { return com::E_NOTIMPL; }
  com::HRESULT GetTypeInfo(uint32_t, uint32_t, void**) override { return com::E_NOTIMPL; }
  com::HRESULT GetIDsOfNames(const com::TGUID&, com::PCWideChar*, uint32_t, uint32_t,
                             int32_t*) override {
    return com::E_NOTIMPL;
  }
  com::HRESULT Invoke(int32_t, const com::TGUID&, uint32_t, uint16_t, void*, void*, void*,
                      uint32_t*) override {
    return com::E_NOTIMPL;
  }

  com::HRESULT get_Location(com::BSTR* value) override {
    return Guard([&] { PutText(Out(value), link_.Location()); });
  }
  com::HRESULT put_Location(com::PCWideChar value) override {
    return Guard([&] { link_.SetLocation(ArgumentText(value)); });
  }
  com::HRESULT get_SessionID(int32_t* value) override {
    return Guard([&] { *Out(value) = link_.SessionId(); });
  }
  com::HRESULT put_SessionID(int32_t value) override {
    return Guard([&] { link_.SetSessionId(value); });
  }
  com::HRESULT get_Connected(com::ComBool* value) override {
    return Guard([&] { *Out(value) = com::ToComBool(link_.Connected()); });
  }
  com::HRESULT put_Connected(com::ComBool value) override {
    return Guard([&] { value ? link_.Connect() : link_.Disconnect(); });
  }
  com::HRESULT get_Reconnect(com::ComBool* value) override {
    return Guard([&] { *Out(value) = com::ToComBool(link_.Reconnect()); });
  }
  com::HRESULT put_Reconnect(com::ComBool value) override {
    return Guard([&] { link_.SetReconnect(value != com::kComFalse); });
  }

  com::HRESULT GetErrorDescription(com::BSTR* description) override {
    return errors_.Get(description);
  }

  com::HRESULT QueryInterface(const com::TGUID& iid, void** object) override {
    if (object == nullptr) return com::E_POINTER;
    *object = nullptr;
    if (iid == com::IUnknown::IID || iid == com::IDispatch::IID || iid == com::IService::IID ||
        iid == Itf::IID) {
      return this->Give(static_cast<Itf*>(this), object);
    }
    if (iid == com::IErrorInfoSource::IID) {
      return this->Give(static_cast<com::IErrorInfoSource*>(this), object);
    }
    return QueryExtra(iid, object);
  }

 protected:
  // The extra interfaces of the final class; none by default.
  virtual com::HRESULT QueryExtra(const com::TGUID&, void**) { return com::E_NOINTERFACE; }

  template <typename F>
  com::HRESULT Guard(F&& body) noexcept {
    return GuardedCall(errors_, body);
  }

  TServiceLink<T>& Link() noexcept { return link_; }

 private:
  TServiceLink<T> link_;
  TErrorDescriptions errors_;
};

}  // namespace xel2::servintf
