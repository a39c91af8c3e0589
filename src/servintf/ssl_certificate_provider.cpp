/*
 * Implements the certificate-provider COM object that the CORBA transport asks for TLS file names
 * and the key password. Each method resolves the configuration folder afresh and builds its answer
 * with the functions of ssl_certificate_files. Any thrown failure is turned into a null text,
 * because these interface methods carry no result code.
 */
#include "servintf/ssl_certificate_provider.h"

#include <new>

#include "com/corba_client.h"
#include "platform/file_system.h"
#include "servintf/com_object.h"
#include "servintf/ssl_certificate_files.h"

namespace xel2::servintf {

namespace {

using com::BSTR;
using com::PCWideChar;

// These calls have no result code: whatever fails gives the empty text (null).
template <typename F>
BSTR TextOrEmpty(F&& text) noexcept {
  try {
    return com::SysAllocString(text());
  } catch (...) {
    return nullptr;
  }
}

// An empty configuration folder yields all-empty names, so no path relative to the current folder
// is ever handed out.
TUserSslFiles FilesOf(PCWideChar userName) {
  const std::string folder = UserSslFolder();
  if (folder.empty()) return {};
  return UserSslFiles(folder, com::WideToUtf8(userName), [](const std::string& path) {
    return platform::RealFileSystem().FileExists(path);
  });
}

class TSslCertificateProvider final : public TComObject<com::ISSLCertificateProvider> {
 public:
  com::HRESULT QueryInterface(const com::TGUID& iid, void** object) override {
    if (object == nullptr) return com::E_POINTER;
    *object = nullptr;
    // Only IUnknown and ISSLCertificateProvider are answered; for any other interface the out
    // pointer has already been set to null.
    if (iid != com::IUnknown::IID && iid != com::ISSLCertificateProvider::IID) {
      return com::E_NOINTERFACE;
    }
    return Give(static_cast<com::ISSLCertificateProvider*>(this), object);
  }

  BSTR GetCertificateFile(PCWideChar userName) override {
    return TextOrEmpty([&] { return FilesOf(userName).CertificateFile; });
  }
  BSTR GetKeyFile(PCWideChar userName) override {
    return TextOrEmpty([&] { return FilesOf(userName).KeyFile; });
  }
  // The password is handed on, never logged.
  BSTR GetKeyPassword(PCWideChar) override {
    // The user name is ignored, so every user gets the same password from the environment.
    return TextOrEmpty([] { return KeyPasswordFromEnvironment(); });
  }
  BSTR GetCAFile() override {
    return TextOrEmpty([] {
      const std::string folder = UserSslFolder();
      // Without a folder the answer is empty rather than a bare "ca.crt" that would resolve
      // against the current folder.
      return folder.empty() ? std::string() : CAFileIn(folder);
    });
  }
};

}  // namespace

com::IUnknown* NewSslCertificateProvider() noexcept {
  // The nothrow new lets running out of memory show as a null result instead of an exception
  // crossing this noexcept function.
  auto* object = new (std::nothrow) TSslCertificateProvider();
  return object ? static_cast<com::ISSLCertificateProvider*>(object) : nullptr;
}

}  // namespace xel2::servintf
