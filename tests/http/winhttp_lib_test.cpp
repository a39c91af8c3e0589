/*
 * Drives the back end from CreateWinHttpLib against a loopback HTTP server that records every
 * request it receives, checking both what goes out and what comes back. The WinHttpLib fixture
 * builds parameters aimed at that server, reads back the last recorded request, and turns a
 * request that must fail into its EOleSysError. The cases cover status and redirect handling,
 * headers and body, Set-Cookie passthrough, a fresh connection per exchange, and how refused,
 * reset and rejected requests report their error. For those errors they check the code suffix in
 * the message and whether SameError counts the failure as a lost connection.
 */
#include "http/winhttp_lib.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "com/com_error.h"
#include "http/winhttp_error.h"
#include "support/loopback_http_server.h"
#include "support/scoped_env.h"
#include "util/exceptions.h"

namespace xel2 {
namespace {

using testing::LoopbackHttpServer;
using testing::RecordedRequest;

// Copies the body byte for byte, so embedded zero bytes survive in the text.
std::string BodyText(IfxHttpResponse& response) {
  const TBytes& bytes = response.GetDocument().Bytes();
  return std::string(bytes.begin(), bytes.end());
}

class WinHttpLib : public ::testing::Test {
 protected:
  // Aims the request at the loopback server and leaves every other field at its default, so each
  // test sets only what it checks.
  TfxHttpRequestParams Params(const std::string& method, const std::string& path = "/") const {
    TfxHttpRequestParams params;
    params.Method = method;
    params.URL = server.Url(path);
    return params;
  }

  RecordedRequest LastRequest() const {
    const std::vector<RecordedRequest> requests = server.Requests();
    // Throws instead of calling back() on an empty vector, which would be undefined behavior.
    if (requests.empty()) throw std::runtime_error("no request arrived");
    return requests.back();
  }

  // The failure of a request that must fail.
  com::EOleSysError Failure(const TfxHttpRequestParams& params) {
    // A success falls through to the runtime_error below, and any exception other than
    // EOleSysError passes straight to the test.
    try {
      lib->DoRequest(params);
    } catch (const com::EOleSysError& e) {
      return e;
    }
    throw std::runtime_error("the request did not fail with a COM error");
  }

  // Declared before lib, so the back end is destroyed before the server it talks to.
  LoopbackHttpServer server;
  IfxHttpLibPtr lib = CreateWinHttpLib();
};

TEST_F(WinHttpLib, EveryStatusComesBackAsAResponseAndNoRedirectIsFollowed) {
  struct Case {
    int status;
    const char* statusText;
  } const cases[] = {
      {200, "OK"},
      {302, "Found"},
      {301, "Moved Permanently"},
      {404, "Not Found"},
      {500, "Internal Server Error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    // Each case replaces the handler. Every response carries a Location header, even 200 and 404,
    // so a redirect the back end followed would show up as a second recorded request.
    server.Handle([&c, this](const httplib::Request&, httplib::Response& res) {
      res.status = c.status;
      res.set_header("Location", server.Url("/elsewhere"));
      res.set_content("why", "text/plain");
    });
    // Requests counted so far, to show each exchange adds exactly one.
    const size_t before = server.Requests().size();
    const IfxHttpResponsePtr response = lib->DoRequest(Params("GET", "/asked"));

    EXPECT_EQ(response->GetStatusCode(), c.status);
    EXPECT_EQ(response->GetStatusText(), c.statusText);
    EXPECT_EQ(BodyText(*response), "why");
    // The expected value starts with a space: it is the header text after the colon, left
    // untrimmed.
    EXPECT_EQ(FindHeaderValue(response->GetHeaders(), "location"), " " + server.Url("/elsewhere"));
    EXPECT_EQ(server.Requests().size(), before + 1) << "a redirect was followed";
  }
}

TEST_F(WinHttpLib, TheRecordsHeadersGoOutWithIdentityEncodingAndNothingCarriesOver) {
  TfxHttpRequestParams params = Params("POST");
  // A zero byte in the middle shows the body is sent by its length, not as a C string.
  params.URLData = {'a', 0, 'b'};
  params.ContentType = "text/xml";
  params.Cookies = "SID=42; lang=ru";
  // Custom headers are name=value split at the first '=', as X-Query=a=b arriving as a=b shows.
  params.CustomHeaders = std::vector<std::string>{"X-Packed=deflate", "X-Query=a=b"};
  lib->DoRequest(params);
  RecordedRequest request = LastRequest();
  EXPECT_EQ(request.Method, "POST");
  EXPECT_EQ(request.Body, std::string("a\0b", 3));
  EXPECT_EQ(request.Header("Accept-Encoding"), "identity");
  EXPECT_EQ(request.Header("Content-Type"), "text/xml");
  EXPECT_EQ(request.Header("Cookie"), "SID=42; lang=ru");
  EXPECT_EQ(request.Header("X-Packed"), "deflate");
  EXPECT_EQ(request.Header("X-Query"), "a=b");
  // The POST body goes out without an Expect header.
  EXPECT_EQ(request.HeaderCount("Expect"), 0u);

  // A POST without a content type sends none, and the last exchange leaves nothing behind.
  lib->DoRequest(Params("POST"));
  request = LastRequest();
  EXPECT_EQ(request.Header("Accept-Encoding"), "identity");
  for (const char* name : {"Content-Type", "Cookie", "X-Packed"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(request.HeaderCount(name), 0u);
  }
}

TEST_F(WinHttpLib, CookiesAreTheRawSetCookieValueOrEmpty) {
  struct Case {
    const char* setCookie;  // null: no such header
    const char* expected;
  } const cases[] = {
      {"SID=42; Path=/; HttpOnly", "SID=42; Path=/; HttpOnly"},
      {nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    server.Handle([&c](const httplib::Request&, httplib::Response& res) {
      if (c.setCookie != nullptr) res.set_header("Set-Cookie", c.setCookie);
      res.set_content("ok", "text/plain");
    });
    EXPECT_EQ(lib->DoRequest(Params("GET"))->GetCookies(), c.expected);
  }
}

TEST_F(WinHttpLib, EveryExchangeHasAConnectionOfItsOwn) {
  lib->DoRequest(Params("GET"));
  // This is the client-side port of the connection; a reused connection would give the same port
  // twice.
  const int first = LastRequest().RemotePort;
  lib->DoRequest(Params("GET"));
  EXPECT_NE(LastRequest().RemotePort, first);
}

TEST_F(WinHttpLib, ARefusedConnectionCarriesItsCodeAndIsALostConnection) {
  TfxHttpRequestParams params = Params("GET");
  // UnusedLoopbackPort gives a port with no listener, so the connect is refused.
  params.URL = "http://127.0.0.1:" + std::to_string(testing::UnusedLoopbackPort()) + "/";
  const com::EOleSysError error = Failure(params);
  EXPECT_EQ(error.ErrorCode(), kWinHttpCannotConnect);
  // The message ends with a carriage return and the code printed as a signed decimal number.
  const std::string suffix = "\rError code: -2147012867";
  ASSERT_GT(error.Message().size(), suffix.size());
  EXPECT_EQ(error.Message().substr(error.Message().size() - suffix.size()), suffix);
  EXPECT_TRUE(lib->SameError(error, kConnectionErrorCategory));
  // SameError matches only the category asked for; another value such as 900 does not match.
  EXPECT_FALSE(lib->SameError(error, 900));
}

TEST_F(WinHttpLib, AResetConnectionIsNoLostConnection) {
  // Accepts connections and then resets them, so the failure comes after connecting rather than at
  // the connect.
  const testing::ResettingListener listener;
  TfxHttpRequestParams params = Params("POST");
  params.URL = "http://127.0.0.1:" + std::to_string(listener.Port()) + "/";
  const com::EOleSysError error = Failure(params);
  EXPECT_EQ(error.ErrorCode(), kWinHttpConnectionError) << error.Message();
  EXPECT_NE(error.Message().find("\rError code: -2147012866"), std::string::npos);
  // A reset is kept out of the connection category that a refused connect falls in.
  EXPECT_FALSE(lib->SameError(error, kConnectionErrorCategory));
}

TEST_F(WinHttpLib, ARequestRefusedBeforeSendingHasNoCodeSuffix) {
  TfxHttpRequestParams badHeader = Params("GET");
  // A CR LF inside a header value would inject a second header line, so the back end must refuse
  // it.
  badHeader.CustomHeaders = std::vector<std::string>{"X-Bad=a\r\nInjected: yes"};
  // DELETE and a GET with a body are also refused, and like the bad header they never reach the
  // server.
  TfxHttpRequestParams badMethod = Params("DELETE");
  TfxHttpRequestParams getWithBody = Params("GET");
  getWithBody.URLData = {1};
  for (const TfxHttpRequestParams* params : {&badHeader, &badMethod, &getWithBody}) {
    SCOPED_TRACE(params->Method);
    const size_t before = server.Requests().size();
    try {
      lib->DoRequest(*params);
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      // These refusals carry no "Error code: " suffix, unlike the transport failures above.
      EXPECT_EQ(e.Message().find("Error code: "), std::string::npos) << e.Message();
      EXPECT_TRUE(e.Message().starts_with("HTTP (WINHTTP): ")) << e.Message();
    }
    EXPECT_EQ(server.Requests().size(), before);
  }
}

TEST_F(WinHttpLib, ProxyVariablesOfTheEnvironmentAreIgnored) {
  testing::ScopedEnvVars env;
  const std::string nowhere = "http://127.0.0.1:" + std::to_string(testing::UnusedLoopbackPort());
  // Every proxy variable points at a port with no listener, so honouring any one of them would
  // fail the request instead of returning 200.
  env.Set("http_proxy", nowhere);
  env.Set("HTTP_PROXY", nowhere);
  env.Set("ALL_PROXY", nowhere);
  EXPECT_EQ(lib->DoRequest(Params("GET"))->GetStatusCode(), 200);
}

}  // namespace
}  // namespace xel2
