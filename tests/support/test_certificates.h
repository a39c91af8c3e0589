// Certificates for HTTPS tests, made with the openssl command when first asked for: a CA, a
// server certificate for 127.0.0.1 and localhost signed by it, a client certificate signed by
// it in several file layouts, and a second CA that signed nothing the server shows.
#pragma once

#include <string>

namespace xel2::testing {

struct TestCertificates {
  std::string CaCert;
  std::string OtherCaCert;
  std::string ServerCert;
  std::string ServerKey;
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
