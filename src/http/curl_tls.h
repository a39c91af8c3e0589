// HTTPS for one connection: TLS 1.2 or newer (TLS 1.3 where the server speaks it) with the
// server's certificate and host name verified, against the configured CA file alone when there is
// one and against the system's trust store otherwise; and the client certificate and key loaded
// from files by us rather than by libcurl, because only OpenSSL's own password callback lets us ask
// the user for the key's password exactly when the key turns out to be protected.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>

namespace xel2 {

// The TLS files of the back end, copied into each connection when it is made.
struct TfxTlsFiles {
  std::string UserCertFile;      // PEM client certificate (and chain); empty: no client cert
  std::string UserCertPassFile;  // PEM private key; empty: the key is in UserCertFile
  std::string UserCertPass;      // the key's password; empty: ask the user when needed
  // PEM CA certificates, then the only trust anchors; empty: the system's trust store, which is
  // OpenSSL's default verify locations (so SSL_CERT_FILE and SSL_CERT_DIR apply).
  std::string CACertFile;
};

class TfxClientIdentity;

// The TLS state of one connection. Not thread-safe: it belongs to its connection, which
// serves one request at a time. The password (configured or typed) is wiped on destruction.
class TfxConnectionTls {
 public:
  // textPrefix begins the texts of the errors raised here: the back end's own ("HTTP (INDY): ").
  TfxConnectionTls(TfxTlsFiles files, std::string textPrefix);
  ~TfxConnectionTls();
  TfxConnectionTls(const TfxConnectionTls&) = delete;
  TfxConnectionTls& operator=(const TfxConnectionTls&) = delete;

  // Sets the TLS options of curl for an https request to host (the URL's host as UrlHost gives
  // it). OpenSSL's verification compares the server's certificate with host as well as
  // libcurl does, so that a certificate for another name fails the verification itself and
  // CURLINFO_SSL_VERIFYRESULT names the reason (X509_V_ERR_HOSTNAME_MISMATCH,
  // X509_V_ERR_IP_ADDRESS_MISMATCH); a name that is not plain ASCII is left to libcurl alone,
  // which compares its ASCII form. The first call that needs the client
  // identity loads it, asking the user for the key's password through the UI seam (on the GUI
  // thread) when the key is protected and no password is known yet; a typed password is kept
  // for the connection's later requests, unless the key refused it. Throws EHttpLibError when
  // the certificate or key cannot be loaded; the identity is then tried again next time.
  // curl keeps a pointer to this object until its options are reset.
  void Apply(CURL* curl, const std::string& host);

  // The key password known to this connection, for scrubbing error texts; may be empty.
  const std::string& Password() const;

 private:
  class KeyPassword;

  void LoadIdentity();
  // libcurl's CURLOPT_SSL_CTX_FUNCTION, with this object as its data: runs for every new TLS
  // connection of the handle.
  static CURLcode PrepareSslContext(CURL* curl, void* sslContext, void* self);

  TfxTlsFiles files_;
  std::string textPrefix_;
  // The name the server's certificate must carry, as OpenSSL wants it; empty: left to libcurl.
  std::string peerName_;
  std::unique_ptr<KeyPassword> password_;
  std::unique_ptr<TfxClientIdentity> identity_;
};

}  // namespace xel2
