// The proxy settings of the pooled back end against a real proxy (tinyproxy) on loopback.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>

#include "http/pooled_http_lib.h"
#include "proxy_test_fixture.h"
#include "support/loopback_http_server.h"
#include "support/scoped_env.h"
#include "support/test_certificates.h"
#include "support/tinyproxy.h"

namespace xel2 {
namespace {

using testing::kProxyPassword;
using testing::kProxyUser;
using testing::LoopbackHttpServer;
using testing::Tinyproxy;

// lib is a fresh pooled back end for each test, built on the proxy test fixture.
class PooledHttpLibProxy : public testing::ProxyTest {
 protected:
  IfxHttpLibPtr lib = CreateIndyHttpLib();
};

TEST_F(PooledHttpLibProxy, RequestsGoThroughTheRecordsProxyWhateverTheEnvironmentSays) {
  const Tinyproxy proxy;
  testing::ScopedEnvVars env;
  // no_proxy lists loopback in both spellings, yet the request still goes through the proxy named
  // in the record.
  env.Set("no_proxy", "127.0.0.1,localhost");
  env.Set("NO_PROXY", "127.0.0.1,localhost");
  const IfxHttpResponsePtr response = lib->DoRequest(Params(proxy.Port()));
  EXPECT_EQ(response->GetStatusCode(), 200);
  EXPECT_TRUE(CameThroughProxy());
}

TEST_F(PooledHttpLibProxy, AnEmptyProxyHostMeansNoProxy) {
  const Tinyproxy proxy;
  TfxHttpRequestParams params = Params(proxy.Port());
  // Clearing only the host is enough to go direct, even though the port is still set.
  params.ProxyServer.clear();
  EXPECT_EQ(lib->DoRequest(params)->GetStatusCode(), 200);
  EXPECT_FALSE(CameThroughProxy());
}

TEST_F(PooledHttpLibProxy, OnlyExplicitLogonSendsTheConfiguredCredentials) {
  ExpectOnlyExplicitLogonSendsTheConfiguredCredentials(*lib);
}

TEST_F(PooledHttpLibProxy, ARefusingProxyIsALostConnectionAndKeepsThePasswordOut) {
  // Nothing listens on the chosen proxy port, so the connection to the proxy itself is refused.
  TfxHttpRequestParams params = Params(std::to_string(testing::UnusedLoopbackPort()));
  params.ProxyUserName = kProxyUser;
  params.ProxyPassword = kProxyPassword;
  try {
    lib->DoRequest(params);
    FAIL() << "no exception";
  } catch (const EHttpLibError& e) {
    EXPECT_TRUE(lib->SameError(e, kConnectionErrorCategory)) << e.Message();
    // The error text may mention the proxy, but it must not contain the proxy password.
    EXPECT_EQ(e.Message().find(kProxyPassword), std::string::npos);
  }
  // The target server received nothing.
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(PooledHttpLibProxy, HttpsTunnelsThroughTheProxyAndAnswersWithTheServersHead) {
  const testing::TestCertificates& certs = testing::SharedTestCertificates();
  LoopbackHttpServer secure({certs.ServerCert, certs.ServerKey, certs.CaCert});
  // This proxy requires the user and password that the record supplies.
  const Tinyproxy proxy(std::string(kProxyUser) + " " + kProxyPassword);
  // The client certificate, key and CA are set on the back end, so the server can check the client
  // across the tunnel.
  lib->SSLConfigure(certs.ClientCert, certs.ClientKey, "", certs.CaCert);
  secure.Handle([](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_header("X-Origin", "secure");
  });
  TfxHttpRequestParams params = Params(proxy.Port());
  params.URL = secure.Url("/tunnelled");
  params.ProxyUserName = kProxyUser;
  params.ProxyPassword = kProxyPassword;
  const IfxHttpResponsePtr response = lib->DoRequest(params);
  // The back end is released before the response is read, so the checks below rely only on the
  // response object itself.
  lib.reset();

  // Nothing of the proxy's answer to CONNECT is left in the response.
  EXPECT_EQ(response->GetStatusText(), "HTTP/1.1 404 Not Found");
  // The status line and headers come from the server inside the tunnel, with no header of the
  // proxy left over.
  const std::vector<std::string>& headers = response->GetHeaders();
  EXPECT_NE(std::find(headers.begin(), headers.end(), "X-Origin: secure"), headers.end());
  for (const std::string& header : headers) {
    EXPECT_EQ(header.find("tinyproxy"), std::string::npos) << header;
  }
  ASSERT_EQ(secure.Requests().size(), 1u);
  // The client certificate reached the server through the tunnel.
  EXPECT_EQ(secure.Requests()[0].ClientSubject, certs.ClientSubject);
}

}  // namespace
}  // namespace xel2
