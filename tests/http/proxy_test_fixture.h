// What the proxy tests of both back ends share: a loopback server reached through a real proxy
// (tinyproxy) on loopback, the account that proxy may be started with, and the check that only
// an explicit logon sends that account's credentials.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "http/http_intf.h"
#include "support/loopback_http_server.h"
#include "support/tinyproxy.h"

namespace xel2::testing {

inline constexpr char kProxyUser[] = "updater";
inline constexpr char kProxyPassword[] = "Pr0xy-secret";

class ProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(kTinyproxy, X_OK) != 0) GTEST_SKIP() << kTinyproxy << " is not installed";
  }

  // A GET of the server through the proxy on 127.0.0.1 and proxyPort.
  TfxHttpRequestParams Params(const std::string& proxyPort) const {
    TfxHttpRequestParams params;
    params.Method = "GET";
    params.URL = server.Url("/through");
    params.ProxyServer = "127.0.0.1";
    params.ProxyPort = proxyPort;
    return params;
  }

  // Whether the server's last request came through tinyproxy.
  bool CameThroughProxy() const {
    const std::vector<RecordedRequest> requests = server.Requests();
    if (requests.empty()) return false;
    return requests.back().Header("Via").value_or("").find("tinyproxy") != std::string::npos;
  }

  // Through a proxy that admits only kProxyUser with kProxyPassword, lib reaches the server with
  // the configured credentials and with nothing else; the integrated logon never sends the
  // configured password. The proxy's refusal (407, or 401 from tinyproxy for wrong
  // credentials) is an answer like any other.
  void ExpectOnlyExplicitLogonSendsTheConfiguredCredentials(IfxHttpLib& lib) {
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
        {"integrated logon", kProxyUser, kProxyPassword, true, false},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      TfxHttpRequestParams params = Params(proxy.Port());
      params.ProxyUserName = c.user;
      params.ProxyPassword = c.password;
      params.ProxyAutoAuth = c.autoAuth;
      const size_t before = server.Requests().size();
      const int status = lib.DoRequest(params)->GetStatusCode();
      if (c.admitted) {
        EXPECT_EQ(status, 200);
        EXPECT_TRUE(CameThroughProxy());
      } else {
        EXPECT_TRUE(status == 407 || status == 401) << status;
      }
      EXPECT_EQ(server.Requests().size(), before + (c.admitted ? 1 : 0));
    }
  }

  LoopbackHttpServer server;
};

}  // namespace xel2::testing
