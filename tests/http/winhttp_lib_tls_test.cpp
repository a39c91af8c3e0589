// HTTPS of the one-exchange back end: the server verified against the system's trust store
// only, and the client certificate taken from the user's certificate folder.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "com/com_error.h"
#include "http/winhttp_error.h"
#include "http/winhttp_lib.h"
#include "platform/paths.h"
#include "support/loopback_http_server.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/test_certificates.h"
#include "tls_version_cases.h"

namespace xel2 {
namespace {

using testing::LoopbackHttpServer;
using testing::SharedTestCertificates;
using testing::TestCertificates;

// A path that does not exist, used to leave either SSL_CERT_FILE or SSL_CERT_DIR holding nothing.
constexpr char kNowhere[] = "/nonexistent/xel2-trust";

// Builds the same GET of /secure for every case and leaves the other parameters at their defaults.
TfxHttpRequestParams SecureGet(const LoopbackHttpServer& server) {
  TfxHttpRequestParams params;
  params.Method = "GET";
  params.URL = server.Url("/secure");
  return params;
}

// The system's trust store is where OpenSSL looks for it, so each case points it at a CA and
// shows that the configured CA file changes nothing.
TEST(WinHttpLibTrust, OnlyTheSystemsTrustStoreVerifiesTheServer) {
  const TestCertificates& certs = SharedTestCertificates();
  // systemFile and systemFolder stand in for the system store through SSL_CERT_FILE and
  // SSL_CERT_DIR, configuredCa goes through SSLConfigure, and accepted tells whether the handshake
  // must succeed. The last two cases swap which CA sits where, showing that the configured file
  // neither adds trust nor takes it away.
  struct Case {
    const char* name;
    std::string systemFile;
    std::string systemFolder;
    std::string configuredCa;
    bool accepted;
  } const cases[] = {
      {"the system file holds the CA", certs.CaCert, kNowhere, "", true},
      {"the system holds another CA", certs.OtherCaCert, certs.OtherCaDir, "", false},
      {"a configured CA file is no trust", certs.OtherCaCert, kNowhere, certs.CaCert, false},
      {"a configured CA file takes none away", certs.CaCert, kNowhere, certs.OtherCaCert, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own ScopedEnvVars and sets its own pair of store variables.
    testing::ScopedEnvVars env;
    env.Set("SSL_CERT_FILE", c.systemFile);
    env.Set("SSL_CERT_DIR", c.systemFolder);
    // A fresh server and back end for each case, so nothing from an earlier handshake or
    // configuration carries over. The empty third field means no client certificate is asked for.
    LoopbackHttpServer server(testing::LoopbackTls{certs.ServerCert, certs.ServerKey, ""});
    const IfxHttpLibPtr lib = CreateWinHttpLib();
    // Only the fourth argument, the CA file, is set; the client certificate location, key file and
    // password stay empty.
    lib->SSLConfigure("", "", "", c.configuredCa);
    if (c.accepted) {
      EXPECT_EQ(lib->DoRequest(SecureGet(server))->GetStatusCode(), 200);
      continue;
    }
    try {
      lib->DoRequest(SecureGet(server));
      ADD_FAILURE() << "the server was accepted";
    } catch (const com::EOleSysError& e) {
      // Every refusal here has the invalid-CA code and does not count as a lost connection.
      EXPECT_EQ(e.ErrorCode(), kWinHttpSecureInvalidCa) << e.Message();
      EXPECT_FALSE(lib->SameError(e, kConnectionErrorCategory));
    }
  }
}

// WinHTTP tells the user why a server's certificate was refused; so does this back end.
TEST(WinHttpLibTrust, EachRefusedCertificateHasTheCodeOfItsReason) {
  const TestCertificates& certs = SharedTestCertificates();
  // The self-signed case and the unknown-CA case expect the same code.
  struct Case {
    const char* name;
    std::string serverCert;
    std::string serverKey;
    com::HRESULT code;
    // codeText is the code printed as a signed 32-bit number: 0x80072F05 is 2147954437, and
    // subtracting 2^32 gives -2147012859.
    const char* codeText;
  } const cases[] = {
      {"expired", certs.ExpiredServerCert, certs.ExpiredServerKey,
       static_cast<com::HRESULT>(0x80072F05), "-2147012859"},
      {"for another name", certs.WrongNameServerCert, certs.WrongNameServerKey,
       static_cast<com::HRESULT>(0x80072F06), "-2147012858"},
      {"self-signed", certs.SelfSignedServerCert, certs.SelfSignedServerKey,
       static_cast<com::HRESULT>(0x80072F0D), "-2147012851"},
      {"signed by an unknown CA", certs.OtherServerCert, certs.OtherServerKey,
       static_cast<com::HRESULT>(0x80072F0D), "-2147012851"},
  };
  // The store trusts only the test CA for the whole test, so each refusal is caused by the server
  // certificate itself.
  testing::ScopedEnvVars env;
  env.Set("SSL_CERT_FILE", certs.CaCert);
  env.Set("SSL_CERT_DIR", kNowhere);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackHttpServer server(testing::LoopbackTls{c.serverCert, c.serverKey, ""});
    const IfxHttpLibPtr lib = CreateWinHttpLib();
    try {
      lib->DoRequest(SecureGet(server));
      ADD_FAILURE() << "the server was accepted";
    } catch (const com::EOleSysError& e) {
      EXPECT_EQ(e.ErrorCode(), c.code) << e.Message();
      EXPECT_TRUE(e.Message().ends_with(std::string("\rError code: ") + c.codeText)) << e.Message();
      EXPECT_FALSE(lib->SameError(e, kConnectionErrorCategory));
    }
    // The handshake fails before any request reaches the server.
    EXPECT_TRUE(server.Requests().empty());
  }
}

// A server that demands a client certificate signed by the test CA, trusted by the system.
class WinHttpLibClientCert : public ::testing::Test {
 protected:
  // The body runs after every member is built, the back end included. It makes the test CA the
  // system store and points XDG_CONFIG_HOME at the temporary folder, where Store writes the user's
  // certificate folder.
  WinHttpLibClientCert() {
    env.Set("SSL_CERT_FILE", certs.CaCert);
    env.Set("SSL_CERT_DIR", kNowhere);
    env.Set("XDG_CONFIG_HOME", config.Path());
  }

  // Puts the certificate with its key into the user's certificate folder as name.
  void Store(const std::string& name) const {
    // Reads the whole PEM with certificate and key, in binary mode so the bytes are copied
    // unchanged.
    std::ifstream in(certs.ClientCertWithKey, std::ios::binary);
    const std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The name is written below the certificates folder under XDG_CONFIG_HOME, where the back end
    // looks for client certificates.
    config.WriteFile("Brelvo/certificates/" + name, pem);
  }

  const TestCertificates& certs = SharedTestCertificates();
  testing::ScopedEnvVars env;
  testing::TempDir config;
  LoopbackHttpServer server{testing::LoopbackTls{certs.ServerCert, certs.ServerKey, certs.CaCert}};
  IfxHttpLibPtr lib = CreateWinHttpLib();
};

TEST_F(WinHttpLibClientCert, TheLocationNamesAFileOfTheCertificateFolderOrAnAbsoluteFile) {
  Store("Brelvo client");
  // All three locations reach the same certificate: a store-style path whose last part is the file
  // name, a bare file name in the folder, and an absolute path to the PEM.
  struct Case {
    const char* name;
    std::string location;
  } const cases[] = {
      {"store location", "CURRENT_USER\\MY\\Brelvo client"},
      {"bare name", "Brelvo client"},
      {"absolute file", certs.ClientCertWithKey},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The private key file and its password have no say.
    lib->SSLConfigure(c.location, "/nonexistent/key.pem", "wrong", "");
    EXPECT_EQ(lib->DoRequest(SecureGet(server))->GetStatusCode(), 200);
    // The server records the subject of the certificate the client presented, which shows the
    // stored one was sent.
    EXPECT_EQ(server.Requests().back().ClientSubject, certs.ClientSubject);
  }
}

TEST_F(WinHttpLibClientCert, TlsFrom12UpIsSpokenWithAndWithoutAClientCertificate) {
  Store("Brelvo client");
  // Each case gives the server's version bounds, whether it demands a client certificate, and the
  // version expected on the wire, or null when no handshake should succeed.
  for (const testing::TlsVersionCase& c : testing::kTlsVersionCases) {
    SCOPED_TRACE(c.name);
    LoopbackHttpServer versioned(testing::LoopbackTls{certs.ServerCert, certs.ServerKey,
                                                      c.clientCert ? certs.CaCert : std::string(),
                                                      c.minVersion, c.maxVersion});
    lib->SSLConfigure(c.clientCert ? "CURRENT_USER\\MY\\Brelvo client" : "", "", "", "");
    // With no version expected, the request must throw and the server must record nothing.
    if (c.spoken == nullptr) {
      EXPECT_THROW(lib->DoRequest(SecureGet(versioned)), com::EOleSysError);
      EXPECT_TRUE(versioned.Requests().empty());
      continue;
    }
    EXPECT_EQ(lib->DoRequest(SecureGet(versioned))->GetStatusCode(), 200);
    const testing::RecordedRequest request = versioned.Requests().back();
    EXPECT_EQ(request.TlsVersion, c.spoken);
    EXPECT_EQ(request.ClientSubject, c.clientCert ? certs.ClientSubject : "");
  }
}

TEST_F(WinHttpLibClientCert, ALocationThatNamesNothingFailsBeforeConnecting) {
  // A missing file, a location that stops at the folder with no name, and one that climbs out of
  // it with .. all name nothing usable.
  for (const char* location : {"CURRENT_USER\\MY\\missing", "CURRENT_USER\\MY\\", "MY\\.."}) {
    SCOPED_TRACE(location);
    lib->SSLConfigure(location, "", "", "");
    try {
      lib->DoRequest(SecureGet(server));
      ADD_FAILURE() << "no exception";
    } catch (const com::EOleSysError& e) {
      // Refused as a missing client certificate before any connection, so the message has the
      // WINHTTP prefix but no code suffix.
      EXPECT_EQ(e.ErrorCode(), kWinHttpClientCertNeeded) << e.Message();
      EXPECT_TRUE(e.Message().starts_with("HTTP (WINHTTP): ")) << e.Message();
      EXPECT_EQ(e.Message().find("Error code: "), std::string::npos) << e.Message();
    }
  }
  EXPECT_TRUE(server.Requests().empty());
}

}  // namespace
}  // namespace xel2
