#include "http/curl_tls.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <string_view>
#include <utility>

#include "http/http_lib_error.h"
#include "ui/ui.h"

namespace xel2 {

namespace {

constexpr int kVerifyDepth = 5;
constexpr char kPasswordCaption[] = "Запрос пароля на использование ключа";
constexpr char kPasswordPrompt[] = "Пароль для защиты ключа";

struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
struct X509Free {
  void operator()(X509* cert) const { X509_free(cert); }
};
struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ChainFree {
  void operator()(STACK_OF(X509) * chain) const { sk_X509_pop_free(chain, X509_free); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;
using X509Ptr = std::unique_ptr<X509, X509Free>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using ChainPtr = std::unique_ptr<STACK_OF(X509), ChainFree>;

void Wipe(std::string& secret) {
  OPENSSL_cleanse(secret.data(), secret.size());
  secret.clear();
}

// The reason OpenSSL gives for the failure just seen; empties its error queue.
std::string OpenSslReason() {
  unsigned long code = 0;
  unsigned long last = 0;
  while ((code = ERR_get_error()) != 0) last = code;
  if (last == 0) return "unknown error";
  char text[256];
  ERR_error_string_n(last, text, sizeof text);
  return text;
}

[[noreturn]] void ThrowLoadError(const std::string& textPrefix, const std::string& what,
                                 const std::string& file) {
  throw EHttpLibError(
      textPrefix + "cannot load the " + what + " \"" + file + "\": " + OpenSslReason(),
      CURLE_SSL_CERTPROBLEM, 0);
}

BioPtr OpenPem(const std::string& textPrefix, const std::string& file, const std::string& what) {
  BioPtr bio(BIO_new_file(file.c_str(), "r"));
  if (!bio) ThrowLoadError(textPrefix, what, file);
  return bio;
}

// host without the brackets of an IPv6 literal and without the final dot of a name, as the
// certificate names it; empty for a name that is not plain ASCII (an international name is
// compared in its ASCII form, which only libcurl makes) or an address with a zone.
std::string PeerName(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
    return host.find('%') == std::string_view::npos ? std::string(host) : std::string();
  }
  if (host.ends_with('.')) host.remove_suffix(1);
  const bool ascii = std::all_of(host.begin(), host.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte > 0x20 && byte < 0x7F;
  });
  return ascii ? std::string(host) : std::string();
}

bool ExpectPeerName(SSL_CTX* context, const std::string& name) {
  X509_VERIFY_PARAM* param = SSL_CTX_get0_param(context);
  if (X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str()) == 1) return true;
  ERR_clear_error();
  return X509_VERIFY_PARAM_set1_host(param, name.data(), name.size()) == 1;
}

}  // namespace

// The password OpenSSL asks for while it reads a protected key.
class TfxConnectionTls::KeyPassword {
 public:
  explicit KeyPassword(std::string configured) : text_(std::move(configured)) {}
  ~KeyPassword() { Wipe(text_); }
  KeyPassword(const KeyPassword&) = delete;
  KeyPassword& operator=(const KeyPassword&) = delete;

  // OpenSSL's pem_password_cb. It runs inside OpenSSL, so nothing may be thrown through it:
  // a failure of the prompt is kept and thrown again by EndLoad.
  static int Callback(char* buffer, int size, int /*rwflag*/, void* self) noexcept {
    return static_cast<KeyPassword*>(self)->Give(buffer, size);
  }

  void BeginLoad() {
    askedInThisLoad_ = false;
    error_ = nullptr;
  }

  // After a load: rethrows what the prompt raised; a typed password the key refused is
  // forgotten, so the next attempt asks again instead of failing for the connection's life.
  void EndLoad(bool loaded) {
    if (!loaded && typed_) {
      Wipe(text_);
      typed_ = false;
    }
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
  }

  const std::string& Text() const { return text_; }

 private:
  int Give(char* buffer, int size) noexcept {
    try {
      if (text_.empty() && !askedInThisLoad_) Ask();
    } catch (...) {
      error_ = std::current_exception();
      return -1;
    }
    if (text_.size() > static_cast<size_t>(size)) return -1;
    std::memcpy(buffer, text_.data(), text_.size());
    return static_cast<int>(text_.size());
  }

  void Ask() {
    askedInThisLoad_ = true;
    std::string answer;
    Ui()->RunOnMainThread(
        [&answer] { answer = Ui()->AskKeyPassword(kPasswordCaption, kPasswordPrompt); });
    text_ = std::move(answer);
    Wipe(answer);
    typed_ = !text_.empty();
  }

  std::string text_;
  bool typed_ = false;
  bool askedInThisLoad_ = false;
  std::exception_ptr error_;
};

// A client certificate with its chain and its private key, checked to belong together.
class TfxClientIdentity {
 public:
  TfxClientIdentity(X509Ptr cert, ChainPtr chain, PkeyPtr key)
      : cert_(std::move(cert)), chain_(std::move(chain)), key_(std::move(key)) {}

  bool Install(SSL_CTX* context) const {
    return SSL_CTX_use_cert_and_key(context, cert_.get(), key_.get(), chain_.get(), 1) == 1;
  }

 private:
  X509Ptr cert_;
  ChainPtr chain_;
  PkeyPtr key_;
};

namespace {

X509Ptr ReadCertificate(const std::string& textPrefix, BIO* bio, const std::string& file) {
  X509Ptr cert(PEM_read_bio_X509_AUX(bio, nullptr, nullptr, nullptr));
  if (!cert) ThrowLoadError(textPrefix, "client certificate", file);
  return cert;
}

// The certificates after the first one; reading stops at the end of the file.
ChainPtr ReadChain(BIO* bio) {
  ChainPtr chain(sk_X509_new_null());
  while (X509Ptr cert{PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)}) {
    if (sk_X509_push(chain.get(), cert.get()) == 0) break;
    cert.release();
  }
  ERR_clear_error();
  return chain;
}

}  // namespace

TfxConnectionTls::TfxConnectionTls(TfxTlsFiles files, std::string textPrefix)
    : files_(std::move(files)),
      textPrefix_(std::move(textPrefix)),
      password_(std::make_unique<KeyPassword>(std::exchange(files_.UserCertPass, {}))) {}

TfxConnectionTls::~TfxConnectionTls() = default;

const std::string& TfxConnectionTls::Password() const {
  return password_->Text();
}

void TfxConnectionTls::LoadIdentity() {
  const std::string& certFile = files_.UserCertFile;
  const std::string& keyFile =
      files_.UserCertPassFile.empty() ? files_.UserCertFile : files_.UserCertPassFile;
  ERR_clear_error();
  BioPtr certBio = OpenPem(textPrefix_, certFile, "client certificate");
  X509Ptr cert = ReadCertificate(textPrefix_, certBio.get(), certFile);
  ChainPtr chain = ReadChain(certBio.get());

  BioPtr keyBio = OpenPem(textPrefix_, keyFile, "private key");
  password_->BeginLoad();
  PkeyPtr key(
      PEM_read_bio_PrivateKey(keyBio.get(), nullptr, &KeyPassword::Callback, password_.get()));
  password_->EndLoad(key != nullptr);
  if (!key) ThrowLoadError(textPrefix_, "private key", keyFile);
  if (X509_check_private_key(cert.get(), key.get()) != 1) {
    ThrowLoadError(textPrefix_, "private key (it does not match the certificate)", keyFile);
  }
  identity_ =
      std::make_unique<TfxClientIdentity>(std::move(cert), std::move(chain), std::move(key));
}

CURLcode TfxConnectionTls::PrepareSslContext(CURL* /*curl*/, void* sslContext, void* self) {
  auto* context = static_cast<SSL_CTX*>(sslContext);
  const auto& tls = *static_cast<const TfxConnectionTls*>(self);
  SSL_CTX_set_verify_depth(context, kVerifyDepth);
  // libcurl has loaded the configured CA file by now; without one the system's store is the
  // trust, read where OpenSSL itself looks for it.
  if (tls.files_.CACertFile.empty() && SSL_CTX_set_default_verify_paths(context) != 1) {
    return CURLE_SSL_CACERT_BADFILE;
  }
  if (!tls.peerName_.empty() && !ExpectPeerName(context, tls.peerName_)) {
    return CURLE_OUT_OF_MEMORY;
  }
  if (tls.identity_ && !tls.identity_->Install(context)) return CURLE_SSL_CERTPROBLEM;
  return CURLE_OK;
}

void TfxConnectionTls::Apply(CURL* curl, const std::string& host) {
  if (!identity_ && !files_.UserCertFile.empty()) LoadIdentity();
  peerName_ = PeerName(host);
  // TLS 1.2 at least, and the newest version both sides speak.
  curl_easy_setopt(
      curl, CURLOPT_SSLVERSION,
      static_cast<long>(CURL_SSLVERSION_TLSv1_2) | static_cast<long>(CURL_SSLVERSION_MAX_DEFAULT));
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  // libcurl's own defaults (a bundle and a folder chosen when it was built) are never added:
  // a configured CA file must be the only trust anchor, not one more beside the system's.
  curl_easy_setopt(curl, CURLOPT_CAINFO,
                   files_.CACertFile.empty() ? nullptr : files_.CACertFile.c_str());
  curl_easy_setopt(curl, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, &PrepareSslContext);
  curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, static_cast<void*>(this));
}

}  // namespace xel2
