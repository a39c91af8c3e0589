#include "servintf/ssl_files_context.h"

#include <omniORB4/CORBA.h>
#include <omniORB4/sslContext.h>
#include <openssl/ssl.h>

#include <utility>

namespace xel2::servintf {

namespace {

// omniORB keeps the pointers it is given, so the texts are held by a base that is made before
// the context and dies after it.
struct TSslFilesHolder {
  TSslFiles Files;
};

class TSslFilesContext final : private TSslFilesHolder, public sslContext {
 public:
  explicit TSslFilesContext(TSslFiles files)
      : TSslFilesHolder{std::move(files)},
        sslContext(Files.CAFile.c_str(), Files.KeyFile.c_str(), Files.KeyPassword.c_str()) {}

 protected:
  // The certificate comes from its own file; the key is read from the key file as omniORB
  // reads it.
  void set_certificate() override {
    if (SSL_CTX_use_certificate_chain_file(get_SSL_CTX(), Files.CertificateFile.c_str()) != 1) {
      throw CORBA::INITIALIZE(0, CORBA::COMPLETED_NO);
    }
  }
};

}  // namespace

void InstallSslContext(const TSslFiles& files) {
  sslContext::singleton = new TSslFilesContext(files);
}

}  // namespace xel2::servintf
