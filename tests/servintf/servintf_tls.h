// The TLS settings a client gives the ORB object before its first connect, as the transport
// gives them from the certificate provider.
#pragma once

#include "platform/unicode.h"
#include "servintf/servintf_env.h"
#include "support/test_certificates.h"

namespace xel2::servintf::testing {

struct TClientTls {
  std::string CAFile;
  std::string CertificateFile;
  std::string KeyFile;
  std::string KeyPassword;
};

inline void GiveTls(const com::ComPtr<com::IORBProvider>& orb, const TClientTls& tls) {
  const auto ssl = orb.As<com::IORBSSLService>();
  ASSERT_TRUE(ssl);
  EXPECT_EQ(ssl->put_UseSSL(com::kComTrue), com::S_OK);
  EXPECT_EQ(ssl->put_CertificateFile(Wide(tls.CertificateFile).c_str()), com::S_OK);
  EXPECT_EQ(ssl->put_KeyFile(Wide(tls.KeyFile).c_str()), com::S_OK);
  const std::u16string password = Utf8ToUtf16(tls.KeyPassword);
  EXPECT_EQ(ssl->put_KeyPassword(password.c_str()), com::S_OK);
  EXPECT_EQ(ssl->put_CAFile(Wide(tls.CAFile).c_str()), com::S_OK);
}

// A server whose CORBA face speaks TLS only, checking clients against the test CA.
inline std::vector<std::string> TlsServerOptions() {
  const xel2::testing::TestCertificates& certificates = xel2::testing::SharedTestCertificates();
  return {"--corba-ssl-cert",     certificates.ServerCert, "--corba-ssl-key",
          certificates.ServerKey, "--corba-ssl-ca",        certificates.CaCert};
}

}  // namespace xel2::servintf::testing
