// The proxy settings of the one-exchange back end against a real proxy (tinyproxy) on loopback.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "com/com_error.h"
#include "http/winhttp_error.h"
#include "http/winhttp_lib.h"
#include "proxy_test_fixture.h"
#include "support/loopback_http_server.h"

namespace xel2 {
namespace {

using testing::kProxyPassword;
using testing::kProxyUser;

// The proxy, the loopback server and Params come from testing::ProxyTest, and each test gets a
// fresh back end from CreateWinHttpLib.
class WinHttpLibProxy : public testing::ProxyTest {
 protected:
  IfxHttpLibPtr lib = CreateWinHttpLib();
};

TEST_F(WinHttpLibProxy, OnlyExplicitLogonSendsTheConfiguredCredentials) {
  ExpectOnlyExplicitLogonSendsTheConfiguredCredentials(*lib);
}

TEST_F(WinHttpLibProxy, ARefusingProxyCannotBeConnectedAndKeepsThePasswordOut) {
  // Params is given a loopback port that nothing listens on, so no connection can be made there.
  TfxHttpRequestParams params = Params(std::to_string(testing::UnusedLoopbackPort()));
  params.ProxyUserName = kProxyUser;
  params.ProxyPassword = kProxyPassword;
  try {
    lib->DoRequest(params);
    FAIL() << "no exception";
  } catch (const com::EOleSysError& e) {
    EXPECT_EQ(e.ErrorCode(), kWinHttpCannotConnect) << e.Message();
    EXPECT_TRUE(lib->SameError(e, kConnectionErrorCategory));
    // The password must not show up in the error message, even though credentials were set.
    EXPECT_EQ(e.Message().find(kProxyPassword), std::string::npos);
  }
  // The target server never sees a request when the proxy cannot be reached.
  EXPECT_TRUE(server.Requests().empty());
}

}  // namespace
}  // namespace xel2
