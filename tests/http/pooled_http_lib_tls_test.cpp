// HTTPS of the pooled back end: TLS 1.2 and 1.3 against a loopback server with certificates
// made for the test, client certificates in their file layouts and the key password prompt.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <future>
#include <string>

#include "http/pooled_http_lib.h"
#include "support/fake_ui.h"
#include "support/loopback_http_server.h"
#include "support/scoped_env.h"
#include "support/test_certificates.h"
#include "tls_version_cases.h"

namespace xel2 {
namespace {

using testing::ArrivalGate;
using testing::LoopbackHttpServer;
using testing::SharedTestCertificates;
using testing::ShownKind;
using testing::TestCertificates;

// The exact caption and text the key-password prompt must show. AProtectedKeyAsksOncePerConnection
// compares the fake UI's recorded prompt against them character for character.
constexpr char kCaption[] = "Запрос пароля на использование ключа";
constexpr char kPrompt[] = "Пароль для защиты ключа";

// The server gets the CA only when it must demand a client certificate. The empty string is what
// PooledHttpLibServerCheck passes for a server that asks for none.
testing::LoopbackTls ServerTls(bool requireClientCert) {
  const TestCertificates& certs = SharedTestCertificates();
  return {certs.ServerCert, certs.ServerKey, requireClientCert ? certs.CaCert : std::string()};
}

// Each test gets a fresh fake UI, a loopback TLS server and a library from CreateIndyHttpLib.
// Tests call SSLConfigure on lib before their first Get, because configuration reaches only
// connections made after it.
class PooledHttpLibTls : public ::testing::Test {
 protected:
  explicit PooledHttpLibTls(bool requireClientCert = true) : server(ServerTls(requireClientCert)) {}

  // Sends a GET of /secure through whatever lib currently holds. An EHttpLibError thrown by
  // DoRequest reaches the caller unchanged.
  IfxHttpResponsePtr Get() {
    TfxHttpRequestParams params;
    params.Method = "GET";
    params.URL = server.Url("/secure");
    return lib->DoRequest(params);
  }

  // The failure of a request that must fail.
  EHttpLibError Failure() {
    // Only EHttpLibError is caught, so other exception types escape the test. A request that
    // succeeds throws runtime_error, so the test fails instead of checking a default error.
    try {
      Get();
    } catch (const EHttpLibError& e) {
      return e;
    }
    throw std::runtime_error("the request did not fail");
  }

  // Counts only key-password prompts, summed over every lib the test has made, because the fake UI
  // outlives them.
  size_t Prompts() const { return ui->ShownItems(ShownKind::KeyPassword).size(); }

  // Members are built in declaration order, so lib is made last, after the fake UI and the server
  // exist.
  const TestCertificates& certs = SharedTestCertificates();
  testing::ScopedFakeUi ui;
  LoopbackHttpServer server;
  IfxHttpLibPtr lib = CreateIndyHttpLib();
};

// Both layouts must present the client subject to the server without a single prompt.
TEST_F(PooledHttpLibTls, AClientCertificateInEveryFileLayoutIsPresented) {
  struct Case {
    const char* name;
    std::string certFile;
    std::string keyFile;
  } const cases[] = {
      {"separate key file", certs.ClientCert, certs.ClientKey},
      {"key inside the certificate file", certs.ClientCertWithKey, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh lib per case keeps the second case from reusing the pooled connection opened with
    // the first case's files.
    lib = CreateIndyHttpLib();
    // The arguments are the certificate file, the key file, the key password and the CA file. An
    // empty key file means the key is read from the certificate file.
    lib->SSLConfigure(c.certFile, c.keyFile, "", certs.CaCert);
    const IfxHttpResponsePtr response = Get();
    EXPECT_EQ(response->GetStatusCode(), 200);
    EXPECT_EQ(response->GetStatusText(), "HTTP/1.1 200 OK");
    // The server records the subject of the client certificate it received with each request;
    // back() is this case's request.
    const testing::RecordedRequest request = server.Requests().back();
    EXPECT_EQ(request.ClientSubject, certs.ClientSubject);
  }
  EXPECT_EQ(Prompts(), 0u);
}

// Each row of kTlsVersionCases limits the server to its versions. The server demands a client
// certificate only when clientCert is set, because only then is it given the CA.
TEST(PooledHttpLibTlsVersions, TlsFrom12UpIsSpokenWithAndWithoutAClientCertificate) {
  const TestCertificates& certs = SharedTestCertificates();
  for (const testing::TlsVersionCase& c : testing::kTlsVersionCases) {
    SCOPED_TRACE(c.name);
    LoopbackHttpServer server(testing::LoopbackTls{certs.ServerCert, certs.ServerKey,
                                                   c.clientCert ? certs.CaCert : std::string(),
                                                   c.minVersion, c.maxVersion});
    const IfxHttpLibPtr lib = CreateIndyHttpLib();
    // With a client certificate, the combined certificate-and-key file is used, so the key file
    // stays empty.
    lib->SSLConfigure(c.clientCert ? certs.ClientCertWithKey : "", "", "", certs.CaCert);
    TfxHttpRequestParams params;
    params.Method = "GET";
    params.URL = server.Url("/secure");
    // A null spoken marks a server the client refuses, the TLS 1.1 row. The request throws, and
    // since no handshake completes, the server records nothing.
    if (c.spoken == nullptr) {
      EXPECT_THROW(lib->DoRequest(params), EHttpLibError);
      EXPECT_TRUE(server.Requests().empty());
      continue;
    }
    EXPECT_EQ(lib->DoRequest(params)->GetStatusCode(), 200);
    // And again over the connection the pool kept open.
    EXPECT_EQ(lib->DoRequest(params)->GetStatusCode(), 200);
    // back() is the second request. Its version must be the row's, e.g. "TLSv1.3" for a server
    // allowing 1.2 through 1.3.
    const testing::RecordedRequest request = server.Requests().back();
    EXPECT_EQ(request.TlsVersion, c.spoken);
    EXPECT_EQ(request.ClientSubject, c.clientCert ? certs.ClientSubject : "");
  }
}

// Two requests share one pooled connection and give one prompt. After the broken request drops the
// socket, the reconnect must reuse the remembered password, so only one queued answer is ever
// consumed.
TEST_F(PooledHttpLibTls, AProtectedKeyAsksOncePerConnection) {
  lib->SSLConfigure(certs.ClientCert, certs.ClientProtectedKey, "", certs.CaCert);
  ui->Password(testing::kClientKeyPassword);
  EXPECT_EQ(Get()->GetStatusCode(), 200);
  EXPECT_EQ(Get()->GetStatusCode(), 200);

  // A failure drops the socket; the connection that connects again still knows the password.
  TfxHttpRequestParams broken;
  broken.Method = "GET";
  broken.URL = server.Url("/");
  // The request built to fail: a GET of / carrying URLData {1}, which DoRequest must reject with
  // an Exception.
  broken.URLData = {1};
  EXPECT_THROW(lib->DoRequest(broken), Exception);
  EXPECT_EQ(Get()->GetStatusCode(), 200);

  // Exactly one prompt across all three successful requests and the reconnect.
  const std::vector<testing::Shown> prompts = ui->ShownItems(ShownKind::KeyPassword);
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_EQ(prompts[0].Caption, kCaption);
  EXPECT_EQ(prompts[0].Text, kPrompt);
}

// Two concurrent requests each need their own connection, and each connection prompts for itself.
// So two answers are queued and two prompts are expected.
TEST_F(PooledHttpLibTls, EveryConnectionAsksForItself) {
  lib->SSLConfigure(certs.ClientCertWithProtectedKey, "", "", certs.CaCert);
  ui->Password(testing::kClientKeyPassword).Password(testing::kClientKeyPassword);
  // Each request passes the two-arrival gate in the handler. The body only records whether both
  // arrived together; the test checks status codes and the prompt count.
  ArrivalGate gate(2);
  server.Handle([&gate](const httplib::Request&, httplib::Response& res) {
    res.set_content(gate.Pass() ? "together" : "alone", "text/plain");
  });
  // std::launch::async puts each Get on its own thread, so both requests are in flight at once.
  auto first = std::async(std::launch::async, [this] { return Get()->GetStatusCode(); });
  auto second = std::async(std::launch::async, [this] { return Get()->GetStatusCode(); });
  EXPECT_EQ(first.get(), 200);
  EXPECT_EQ(second.get(), 200);
  EXPECT_EQ(Prompts(), 2u);
}

// The password given to SSLConfigure unlocks the protected key, so no prompt appears.
TEST_F(PooledHttpLibTls, AConfiguredPasswordIsUsedWithoutAsking) {
  lib->SSLConfigure(certs.ClientCert, certs.ClientProtectedKey, testing::kClientKeyPassword,
                    certs.CaCert);
  EXPECT_EQ(Get()->GetStatusCode(), 200);
  EXPECT_EQ(Prompts(), 0u);
}

// Three prompts in all: the first gets the wrong password, the second finds no queued answer and
// is cancelled, and the third gets the right one.
TEST_F(PooledHttpLibTls, ARefusedPasswordIsAskedForAgain) {
  lib->SSLConfigure(certs.ClientCert, certs.ClientProtectedKey, "", certs.CaCert);
  ui->Password("not the password");
  const EHttpLibError refused = Failure();
  EXPECT_EQ(refused.CurlCode(), CURLE_SSL_CERTPROBLEM);
  // The error names the key file but never contains the typed password.
  EXPECT_NE(refused.Message().find(certs.ClientProtectedKey), std::string::npos);
  EXPECT_EQ(refused.Message().find("not the password"), std::string::npos);
  // A refused key is not a connection error of kConnectionErrorCategory.
  EXPECT_FALSE(lib->SameError(refused, kConnectionErrorCategory));

  // Cancelled: no password at all.
  Failure();

  ui->Password(testing::kClientKeyPassword);
  EXPECT_EQ(Get()->GetStatusCode(), 200);
  // Three prompts, and the queue fully drained, prove the refusal and the cancel each asked again.
  EXPECT_EQ(Prompts(), 3u);
  EXPECT_EQ(ui->PendingAnswers(), 0u);
}

// The fixture's server demands a client certificate. Without one the handshake fails, the failure
// is not a connection error, and no request reaches the handler.
TEST_F(PooledHttpLibTls, WithoutAClientCertificateTheServerRefuses) {
  lib->SSLConfigure("", "", "", certs.CaCert);
  const EHttpLibError e = Failure();
  EXPECT_FALSE(lib->SameError(e, kConnectionErrorCategory)) << e.Message();
  EXPECT_TRUE(server.Requests().empty());
}

// A missing certificate file, a missing key file and a key belonging to another certificate each
// fail with CURLE_SSL_CERTPROBLEM. Each message is prefixed "HTTP (INDY): " and names the
// offending file.
TEST_F(PooledHttpLibTls, MissingFilesFailBeforeConnecting) {
  struct Case {
    std::string certFile;
    std::string keyFile;
    std::string named;
  } const cases[] = {
      {"/nonexistent/client.pem", "", "/nonexistent/client.pem"},
      {certs.ClientCert, "/nonexistent/client.key", "/nonexistent/client.key"},
      {certs.ClientCert, certs.ServerKey, certs.ServerKey},  // a key of another certificate
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    lib = CreateIndyHttpLib();
    lib->SSLConfigure(c.certFile, c.keyFile, "", certs.CaCert);
    const EHttpLibError e = Failure();
    EXPECT_EQ(e.CurlCode(), CURLE_SSL_CERTPROBLEM);
    EXPECT_TRUE(e.Message().starts_with("HTTP (INDY): ")) << e.Message();
    EXPECT_NE(e.Message().find(c.named), std::string::npos) << e.Message();
  }
  // The server recorded nothing, so every case failed before any request was sent.
  EXPECT_TRUE(server.Requests().empty());
}

// A server that asks for no client certificate, for the checks of the server's side.
class PooledHttpLibServerCheck : public PooledHttpLibTls {
 protected:
  // false leaves the server without a CA, so it asks for no client certificate.
  PooledHttpLibServerCheck() : PooledHttpLibTls(false) {}
};

// Trusting only OtherCaCert fails verification of the fixture's server. The failure is not a
// connection error.
TEST_F(PooledHttpLibServerCheck, TheServerIsVerifiedAgainstTheConfiguredCa) {
  lib->SSLConfigure("", "", "", certs.OtherCaCert);
  const EHttpLibError e = Failure();
  EXPECT_EQ(e.CurlCode(), CURLE_PEER_FAILED_VERIFICATION) << e.Message();
  EXPECT_FALSE(lib->SameError(e, kConnectionErrorCategory));

  // A new lib is needed, because the first one's configuration would hold for its connections.
  lib = CreateIndyHttpLib();
  lib->SSLConfigure("", "", "", certs.CaCert);
  EXPECT_EQ(Get()->GetStatusCode(), 200);
  // With no client certificate configured, the server records an empty subject.
  EXPECT_EQ(server.Requests().back().ClientSubject, "");
}

TEST_F(PooledHttpLibServerCheck, ConfigurationReachesOnlyConnectionsMadeAfterIt) {
  lib->SSLConfigure("", "", "", certs.CaCert);
  EXPECT_EQ(Get()->GetStatusCode(), 200);
  // Only connections made after this call would trust OtherCaCert alone.
  lib->SSLConfigure("", "", "", certs.OtherCaCert);
  // The pooled connection keeps the files it was made with.
  EXPECT_EQ(Get()->GetStatusCode(), 200);
}

// The system's trust store is where OpenSSL looks for it, so a test points it at the second CA
// (its file or its folder) and shows whose certificates a connection then accepts.
TEST(PooledHttpLibTrust, AConfiguredCaIsTheOnlyTrustAnchorAndTheHostNameIsAlwaysChecked) {
  // Each case points SSL_CERT_FILE or SSL_CERT_DIR at the second CA and the other at kNowhere, so
  // only one system source is available. The cases then check whether a configured CA replaces
  // that source and whether the host name is checked either way.
  const TestCertificates& certs = SharedTestCertificates();
  constexpr char kNowhere[] = "/nonexistent/xel2-trust";
  struct Case {
    const char* name;
    std::string serverCert;
    std::string serverKey;
    std::string systemFile;
    std::string systemFolder;
    std::string configuredCa;
    bool accepted;
  } const cases[] = {
      {"no CA set: the system file is trusted", certs.OtherServerCert, certs.OtherServerKey,
       certs.OtherCaCert, kNowhere, "", true},
      {"no CA set: the system folder is trusted", certs.OtherServerCert, certs.OtherServerKey,
       kNowhere, certs.OtherCaDir, "", true},
      {"CA set: the system file is not trusted", certs.OtherServerCert, certs.OtherServerKey,
       certs.OtherCaCert, kNowhere, certs.CaCert, false},
      {"CA set: the system folder is not trusted", certs.OtherServerCert, certs.OtherServerKey,
       kNowhere, certs.OtherCaDir, certs.CaCert, false},
      {"CA set: its own server is trusted", certs.ServerCert, certs.ServerKey, certs.OtherCaCert,
       certs.OtherCaDir, certs.CaCert, true},
      {"CA set: another host name is refused", certs.WrongNameServerCert, certs.WrongNameServerKey,
       kNowhere, kNowhere, certs.CaCert, false},
      {"no CA set: another host name is refused", certs.WrongNameServerCert,
       certs.WrongNameServerKey, certs.CaCert, kNowhere, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // ScopedEnvVars is made inside the loop, so each case's variables are undone before the next.
    testing::ScopedEnvVars env;
    env.Set("SSL_CERT_FILE", c.systemFile);
    env.Set("SSL_CERT_DIR", c.systemFolder);
    LoopbackHttpServer server(testing::LoopbackTls{c.serverCert, c.serverKey, ""});
    const IfxHttpLibPtr lib = CreateIndyHttpLib();
    // An empty CA leaves the system trust store in use.
    lib->SSLConfigure("", "", "", c.configuredCa);
    TfxHttpRequestParams params;
    params.Method = "GET";
    params.URL = server.Url("/secure");
    if (c.accepted) {
      EXPECT_EQ(lib->DoRequest(params)->GetStatusCode(), 200);
      continue;
    }
    // Only EHttpLibError is caught, so any other failure escapes the test; acceptance is reported
    // by ADD_FAILURE.
    try {
      lib->DoRequest(params);
      ADD_FAILURE() << "the server was accepted";
    } catch (const EHttpLibError& e) {
      EXPECT_EQ(e.CurlCode(), CURLE_PEER_FAILED_VERIFICATION) << e.Message();
    }
    EXPECT_TRUE(server.Requests().empty());
  }
}

}  // namespace
}  // namespace xel2
