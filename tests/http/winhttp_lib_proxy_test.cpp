// The proxy settings of the one-exchange back end against a real proxy (tinyproxy) on loopback.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "com/com_error.h"
#include "http/winhttp_error.h"
#include "http/winhttp_lib.h"
#include "support/loopback_http_server.h"
#include "support/tinyproxy.h"

namespace xel2 {
namespace {

using testing::kTinyproxy;
using testing::LoopbackHttpServer;
using testing::Tinyproxy;

constexpr char kProxyUser[] = "updater";
constexpr char kProxyPassword[] = "Pr0xy-secret";

class WinHttpLibProxy : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(kTinyproxy, X_OK) != 0) GTEST_SKIP() << kTinyproxy << " is not installed";
  }

  TfxHttpRequestParams Params(const std::string& proxyPort) const {
    TfxHttpRequestParams params;
    params.Method = "GET";
    params.URL = server.Url("/through");
    params.ProxyServer = "127.0.0.1";
    params.ProxyPort = proxyPort;
    return params;
  }

  LoopbackHttpServer server;
  IfxHttpLibPtr lib = CreateWinHttpLib();
};

TEST_F(WinHttpLibProxy, OnlyExplicitLogonSendsTheConfiguredCredentials) {
  const Tinyproxy proxy(std::string(kProxyUser) + " " + kProxyPassword);
  struct Case {
    const char* name;
    const char* user;
    const char* password;
    bool autoAuth;
    bool admitted;
  } const cases[] = {
      {"configured credentials", kProxyUser, kProxyPassword, false, true},
      {"wrong password", kProxyUser, "wrong", false, false},
      {"no credentials", "", "", false, false},
      // The integrated logon never sends the configured password.
      {"integrated logon", kProxyUser, kProxyPassword, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TfxHttpRequestParams params = Params(proxy.Port());
    params.ProxyUserName = c.user;
    params.ProxyPassword = c.password;
    params.ProxyAutoAuth = c.autoAuth;
    const size_t before = server.Requests().size();
    // The proxy's refusal is an answer like any other.
    const IfxHttpResponsePtr response = lib->DoRequest(params);
    if (c.admitted) {
      EXPECT_EQ(response->GetStatusCode(), 200);
      EXPECT_NE(server.Requests().back().Header("Via").value_or("").find("tinyproxy"),
                std::string::npos);
    } else {
      EXPECT_TRUE(response->GetStatusCode() == 407 || response->GetStatusCode() == 401)
          << response->GetStatusCode();
    }
    EXPECT_EQ(server.Requests().size(), before + (c.admitted ? 1 : 0));
  }
}

TEST_F(WinHttpLibProxy, ARefusingProxyCannotBeConnectedAndKeepsThePasswordOut) {
  TfxHttpRequestParams params = Params(std::to_string(testing::UnusedLoopbackPort()));
  params.ProxyUserName = kProxyUser;
  params.ProxyPassword = kProxyPassword;
  try {
    lib->DoRequest(params);
    FAIL() << "no exception";
  } catch (const com::EOleSysError& e) {
    EXPECT_EQ(e.ErrorCode(), kWinHttpCannotConnect) << e.Message();
    EXPECT_TRUE(lib->SameError(e, kConnectionErrorCategory));
    EXPECT_EQ(e.Message().find(kProxyPassword), std::string::npos);
  }
  EXPECT_TRUE(server.Requests().empty());
}

}  // namespace
}  // namespace xel2
