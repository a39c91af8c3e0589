// The library's SSL certificate provider, created by its class name as the transport does.
#include <gtest/gtest.h>

#include "servintf/servintf_env.h"
#include "support/scoped_env.h"

namespace xel2::servintf::testing {
namespace {

// The expectations trace how the provider picks paths. A user with files of their own, anna, gets
// anna.crt and anna.key. A user without them, boris, gets client.crt and client.key in the same
// folder. Names that climb with ".." and a null user both get empty paths. The CA path is expected
// to be ca.crt in that folder even though no such file is written here.
TEST(ServIntfSslCertificateProvider, NamesTheFilesOfTheUsersConfiguration) {
  TempDir config;
  const std::string folder = config / "Brelvo/corba-ssl/";
  config.WriteFile("Brelvo/corba-ssl/anna.crt", "certificate");
  config.WriteFile("Brelvo/corba-ssl/anna.key", "key");
  xel2::testing::ScopedEnvVars env;
  env.Set("XDG_CONFIG_HOME", config.Path());
  // GetKeyPassword is expected to hand this value back unchanged, Cyrillic letters included, so
  // the text must survive the UTF-8 to UTF-16 round trip.
  env.Set("XEL2_CORBA_KEY_PASSWORD", "Ключ-2024");

  TServIntfLibrary library;
  const auto provider = library.Table()
                            .CreateObjectByName(com::kSSLCertificateProviderName)
                            .As<com::ISSLCertificateProvider>();
  ASSERT_TRUE(provider);
  struct Case {
    const char16_t* user;
    std::string certificate;
    std::string key;
  };
  const Case cases[] = {
      {u"anna", folder + "anna.crt", folder + "anna.key"},
      {u"boris", folder + "client.crt", folder + "client.key"},
      {u"../anna", "", ""},
      {u"anna/..", "", ""},
      {nullptr, "", ""},
  };
  // Each user is asked for both paths, so a case can only pass when the certificate and the key
  // agree.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.certificate);
    EXPECT_EQ(TakeText(provider->GetCertificateFile(c.user)), c.certificate);
    EXPECT_EQ(TakeText(provider->GetKeyFile(c.user)), c.key);
  }
  EXPECT_EQ(TakeText(provider->GetCAFile()), folder + "ca.crt");
  EXPECT_EQ(TakeText(provider->GetKeyPassword(u"anna")), "Ключ-2024");
}

TEST(ServIntfSslCertificateProvider, WithoutAPasswordVariableTheKeyHasNone) {
  xel2::testing::ScopedEnvVars env;
  // The variable is set through env and then removed, so the provider sees it absent rather than
  // set to an empty text; the expected answer is still an empty password.
  env.Set("XEL2_CORBA_KEY_PASSWORD", "");
  unsetenv("XEL2_CORBA_KEY_PASSWORD");
  TServIntfLibrary library;
  const auto provider =
      library.Create<com::ISSLCertificateProvider>(com::CLSID_SSLCertificateProvider);
  EXPECT_EQ(TakeText(provider->GetKeyPassword(u"anna")), "");
}

}  // namespace
}  // namespace xel2::servintf::testing
