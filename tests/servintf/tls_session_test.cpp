// A session over TLS set up as a client installation sets it up: UseSSL and the library's own
// certificate provider in the INI file, the user's files in the configuration folder, the key
// password in the environment. The transport asks the provider for the files and hands them to
// the ORB before the first connect; a separate program, since the ORB reads them once.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

#include "servintf/servintf_tls.h"
#include "session/corba_intf.h"
#include "session/error_handlers.h"
#include "session/nserver.h"
#include "support/scoped_env.h"
#include "util/ini_file.h"

namespace xel2::servintf::testing {
namespace {

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// "127.0.0.1:PORT" of a location "corbaloc:iiop:1.2@127.0.0.1:PORT/Object".
std::string ServerOf(const std::string& location) {
  const size_t at = location.find('@') + 1;
  return location.substr(at, location.rfind('/') - at);
}

TEST(ServIntfTlsSession, TheSessionLogsInOverTlsWithTheFilesOfTheUsersConfiguration) {
  const xel2::testing::TestCertificates& certificates = xel2::testing::SharedTestCertificates();
  TCorbaServerProcess server(TlsServerOptions());
  TempDir config;
  config.WriteFile("Brelvo/corba-ssl/ca.crt", Contents(certificates.CaCert));
  config.WriteFile("Brelvo/corba-ssl/client.crt", Contents(certificates.ClientCert));
  config.WriteFile("Brelvo/corba-ssl/client.key", Contents(certificates.ClientProtectedKey));
  xel2::testing::ScopedEnvVars env;
  env.Set("XDG_CONFIG_HOME", config.Path());
  env.Set("XEL2_CORBA_KEY_PASSWORD", xel2::testing::kClientKeyPassword);
  CreateNServerErrorHandlers();
  {
    TServIntfLibrary library;
    const TMemIniFile ini = TMemIniFile::FromText(
        "[CORBA]\nServer=" + ServerOf(server.Location("SessionProvider")) +
        "\nUseSSL=true\nSSLProvider=" + com::kSSLCertificateProviderName + "\n");
    TNServer session;
    session.Init(std::make_shared<TCorbaIntf>(&ini, TCorbaSeams{&library.Table(), {}}));

    session.OpenNoBody();

    EXPECT_TRUE(session.Active());
    EXPECT_EQ(session.UserName(), "nobody");
    session.Done();
  }
  FreeNServerErrorHandlers();
  EXPECT_NE(server.Log().find("SESSIONPROVIDER/authentication"), std::string::npos) << server.Log();
}

}  // namespace
}  // namespace xel2::servintf::testing
