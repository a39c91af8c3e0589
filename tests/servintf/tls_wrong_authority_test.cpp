// A client that does not trust the authority of the server's certificate never reaches it.
// (A process of its own: the ORB takes its TLS files once per process.)
#include <gtest/gtest.h>

#include "servintf/servintf_tls.h"

namespace xel2::servintf::testing {
namespace {

TEST(ServIntfTls, AClientTrustingAnotherAuthorityCannotConnect) {
  const xel2::testing::TestCertificates& certificates = xel2::testing::SharedTestCertificates();
  TCorbaServerProcess server(TlsServerOptions());
  TServIntfLibrary library;
  const auto orb = library.Create<com::IORBProvider>(com::CLSID_ORB);
  ASSERT_EQ(orb->Init(com::kOrbInitClient), com::S_OK);
  GiveTls(orb, {certificates.OtherCaCert, certificates.ClientCert, certificates.ClientKey, ""});

  const auto engine = library.Create<com::ITransactEngine>(com::CLSID_TransactEngine);
  EXPECT_EQ(Connect(engine, server.Location("TransactEngine")), com::E_ABORT);
  EXPECT_NE(Description(engine).find("TransactEngine"), std::string::npos) << Description(engine);
}

}  // namespace
}  // namespace xel2::servintf::testing
