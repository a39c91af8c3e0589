// A TLS connection with certificates on both sides: the server's signed by the CA the client
// trusts, the client's (with a protected key) signed by the CA the server checks clients with.
#include <gtest/gtest.h>

#include "servintf/servintf_tls.h"

namespace xel2::servintf::testing {
namespace {

TEST(ServIntfTls, AClientWithTheRightFilesWorksOverTls) {
  const xel2::testing::TestCertificates& certificates = xel2::testing::SharedTestCertificates();
  TCorbaServerProcess server(TlsServerOptions());
  TServIntfLibrary library;
  const auto orb = library.Create<com::IORBProvider>(com::CLSID_ORB);
  ASSERT_EQ(orb->Init(com::kOrbInitClient), com::S_OK);
  GiveTls(orb, {certificates.CaCert, certificates.ClientCert, certificates.ClientProtectedKey,
                xel2::testing::kClientKeyPassword});

  const auto engine = library.Create<com::ITransactEngine>(com::CLSID_TransactEngine);
  // The location is written as for plain IIOP; the library reaches it over TLS.
  ASSERT_EQ(Connect(engine, server.Location("TransactEngine")), com::S_OK) << Description(engine);
  const TBytesAnswer answer = ProcessTaskEx(engine.As<com::ITransactEngineEx>().Get(), LoginTask());
  ASSERT_EQ(answer.Result, com::S_OK) << Description(engine);
  EXPECT_TRUE(LoadXMLRoot(answer.Text).Attribute("SESSION_ID")) << answer.Text;
  com::ComBool useSSL = com::kComFalse;
  EXPECT_EQ(orb.As<com::IORBSSLService>()->get_UseSSL(&useSSL), com::S_OK);
  EXPECT_EQ(useSSL, com::kComTrue);
}

}  // namespace
}  // namespace xel2::servintf::testing
