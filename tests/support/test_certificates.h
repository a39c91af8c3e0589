// Certificates for HTTPS tests, made with the openssl command when first asked for: a CA, a
// server certificate for 127.0.0.1 and localhost signed by it, one for another host name
// signed by it, an expired one, a client certificate signed by it in several file layouts, a
// second CA with a server certificate of its own for 127.0.0.1, and a self-signed server
// certificate.
#pragma once

#include <string>

namespace xel2::testing {

struct TestCertificates {
  std::string CaCert;
  std::string OtherCaCert;
  // A folder holding only OtherCaCert, in OpenSSL's hashed form (as SSL_CERT_DIR wants it).
  std::string OtherCaDir;
  std::string ServerCert;
  std::string ServerKey;
  // For 127.0.0.1, signed by the second CA.
  std::string OtherServerCert;
  std::string OtherServerKey;
  // Signed by the first CA for the name "elsewhere.invalid" only.
  std::string WrongNameServerCert;
  std::string WrongNameServerKey;
  // For 127.0.0.1, signed by the first CA, expired.
  std::string ExpiredServerCert;
  std::string ExpiredServerKey;
  // For 127.0.0.1, signed by its own key.
  std::string SelfSignedServerCert;
  std::string SelfSignedServerKey;
  std::string ClientCert;
  std::string ClientKey;           // not protected
  std::string ClientCertWithKey;   // the certificate followed by the unprotected key
  std::string ClientProtectedKey;  // protected by kClientKeyPassword
  std::string ClientCertWithProtectedKey;
  std::string ClientSubject;  // the common name of the client certificate
};

inline constexpr char kClientKeyPassword[] = "Ключ-2024";

// Made once per test program, in a temporary folder removed when the program ends. Throws
// std::runtime_error with openssl's output when a command fails.
const TestCertificates& SharedTestCertificates();

}  // namespace xel2::testing
