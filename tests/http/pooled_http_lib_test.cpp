/*
 * Exercises the pooled libcurl back end against a loopback HTTP server that records every request
 * it receives. Each test builds TfxHttpRequestParams, calls DoRequest, and checks both the
 * IfxHttpResponse and what arrived at the server. The remote port of each recorded request tells
 * connections apart. The tests show that connections are kept and reused and that nothing set for
 * one request carries over to the next on the same connection. Refused methods and bad headers
 * fail before anything is sent, and SameError counts only the back end's own lost-connection
 * errors.
 */
#include "http/pooled_http_lib.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <future>
#include <set>
#include <string>
#include <vector>

#include "platform/unicode.h"
#include "support/loopback_http_server.h"
#include "support/scoped_env.h"
#include "util/exceptions.h"

namespace xel2 {
namespace {

using testing::ArrivalGate;
using testing::LoopbackHttpServer;
using testing::RecordedRequest;

// Copies the whole document, whatever its read position.
std::string BodyText(IfxHttpResponse& response) {
  const TBytes& bytes = response.GetDocument().Bytes();
  return std::string(bytes.begin(), bytes.end());
}

// Splits a cookie header at each "; " and sorts the pieces, skipping empty ones, so order does not
// matter. For "b=2; a=1", the first pass finds "; " at 3 and takes b=2, then continues from 5. The
// next pass finds none, takes a=1 up to the end at 8, and moves to 10, which ends the loop.
// Sorting gives {a=1, b=2}.
std::vector<std::string> SortedParts(const std::string& cookies) {
  std::vector<std::string> parts;
  for (size_t start = 0; start <= cookies.size();) {
    const size_t end = std::min(cookies.find("; ", start), cookies.size());
    if (end > start) parts.push_back(cookies.substr(start, end - start));
    start = end + 2;
  }
  std::sort(parts.begin(), parts.end());
  return parts;
}

bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class PooledHttpLib : public ::testing::Test {
 protected:
  // Builds a record with only the method and a URL on the loopback server. Content type, headers,
  // cookies and body stay empty.
  TfxHttpRequestParams Params(const std::string& method, const std::string& path = "/") const {
    TfxHttpRequestParams params;
    params.Method = method;
    params.URL = server.Url(path);
    return params;
  }

  IfxHttpResponsePtr Get(const std::string& path = "/") {
    return lib->DoRequest(Params("GET", path));
  }

  RecordedRequest LastRequest() const {
    const std::vector<RecordedRequest> requests = server.Requests();
    // Throwing here, instead of returning an empty record, makes a test that expected a request
    // fail at this point.
    if (requests.empty()) throw std::runtime_error("no request arrived");
    return requests.back();
  }

  // The server outlives the back end, so no idle keep-alive connection holds its threads.
  LoopbackHttpServer server;
  IfxHttpLibPtr lib = CreateIndyHttpLib();
};

TEST_F(PooledHttpLib, GetDeliversStatusLineHeadersAndBody) {
  server.Handle([](const httplib::Request&, httplib::Response& res) {
    res.set_header("X-Answer", "42");
    res.set_content("hello", "text/plain");
  });
  const IfxHttpResponsePtr response = Get("/files/a.txt");

  EXPECT_EQ(response->GetStatusCode(), 200);
  EXPECT_EQ(response->GetStatusText(), "HTTP/1.1 200 OK");
  EXPECT_TRUE(HasLine(response->GetHeaders(), "X-Answer: 42"));
  EXPECT_TRUE(HasLine(response->GetHeaders(), "Content-Type: text/plain"));
  EXPECT_EQ(BodyText(*response), "hello");
  // The document comes back rewound to position 0, so readers start at the body's first byte.
  EXPECT_EQ(response->GetDocument().Position(), 0u);

  const RecordedRequest request = LastRequest();
  EXPECT_EQ(request.Method, "GET");
  EXPECT_EQ(request.Path, "/files/a.txt");
  EXPECT_EQ(request.Version, "HTTP/1.1");
  EXPECT_EQ(request.Header("Accept"), "*/*");
  EXPECT_EQ(request.HeaderCount("Content-Type"), 0u);
}

TEST_F(PooledHttpLib, PostSendsExactlyTheBodyAtOnce) {
  server.Handle([](const httplib::Request& req, httplib::Response& res) {
    res.set_content(std::to_string(req.body.size()), "text/plain");
  });
  std::string binary("a\0b\r\n\xff", 6);
  // Above a megabyte libcurl would otherwise announce "Expect: 100-continue" and wait.
  const std::string large(1536 * 1024, 'x');
  // The rows are an empty body, a binary one with NUL and CR LF, and a large one. Each must arrive
  // byte for byte with a matching Content-Length.
  for (const std::string& body : {std::string(), binary, large}) {
    SCOPED_TRACE(body.size());
    TfxHttpRequestParams params = Params("POST", "/server");
    params.URLData.assign(body.begin(), body.end());
    params.ContentType = "application/octet-stream";
    const IfxHttpResponsePtr response = lib->DoRequest(params);

    EXPECT_EQ(response->GetStatusCode(), 200);
    const RecordedRequest request = LastRequest();
    EXPECT_EQ(request.Method, "POST");
    EXPECT_EQ(request.Version, "HTTP/1.1");
    EXPECT_EQ(request.Body, body);
    EXPECT_EQ(request.Header("Content-Length"), std::to_string(body.size()));
    EXPECT_EQ(request.Header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(request.HeaderCount("Expect"), 0u);
  }
}

TEST_F(PooledHttpLib, MethodsCompareIgnoringCase) {
  for (const char* method : {"post", "Get"}) {
    SCOPED_TRACE(method);
    EXPECT_EQ(lib->DoRequest(Params(method))->GetStatusCode(), 200);
    // The method reaches the server as sent, in whatever case it was given.
    EXPECT_TRUE(SameTextAscii(LastRequest().Method, method));
  }
}

TEST_F(PooledHttpLib, RefusedMethodsNeverReachTheServer) {
  struct Case {
    const char* method;
    const char* body;
    const char* message;
  } const cases[] = {
      {"GET", "x", "not impemented"},
      {"PUT", "", "HTTP (INDY): invalid request method \"PUT\""},
      {"", "", "HTTP (INDY): invalid request method \"\""},
  };
  // A GET with a body, an unsupported method and an empty method are refused with a plain
  // Exception, not EHttpLibError, before any connection is made. They are therefore not connection
  // errors.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    TfxHttpRequestParams params = Params(c.method);
    params.URLData.assign(c.body, c.body + strlen(c.body));
    try {
      lib->DoRequest(params);
      ADD_FAILURE() << "no exception";
    } catch (const EHttpLibError& e) {
      ADD_FAILURE() << "a transport error: " << e.what();
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), c.message);
      EXPECT_FALSE(lib->SameError(e, kConnectionErrorCategory));
    }
  }
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(PooledHttpLib, EveryStatusComesBackAsAResponse) {
  struct Case {
    int status;
    const char* statusText;
  } const cases[] = {
      {204, "HTTP/1.1 204 No Content"},
      {301, "HTTP/1.1 301 Moved Permanently"},
      {302, "HTTP/1.1 302 Found"},
      {404, "HTTP/1.1 404 Not Found"},
      {500, "HTTP/1.1 500 Internal Server Error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    // The handler captures the current row by reference and is replaced before each request. Every
    // row sets a Location header, and a 204 gets no body.
    server.Handle([&c, this](const httplib::Request&, httplib::Response& res) {
      res.status = c.status;
      res.set_header("Location", server.Url("/elsewhere"));
      if (c.status != 204) res.set_content("why", "text/plain");
    });
    const size_t before = server.Requests().size();
    const IfxHttpResponsePtr response = Get("/asked");

    EXPECT_EQ(response->GetStatusCode(), c.status);
    EXPECT_EQ(response->GetStatusText(), c.statusText);
    EXPECT_EQ(BodyText(*response), c.status == 204 ? "" : "why");
    EXPECT_TRUE(HasLine(response->GetHeaders(), "Location: " + server.Url("/elsewhere")));
    // Exactly one new request per row shows that the back end returns redirects as they are and
    // does not follow them.
    EXPECT_EQ(server.Requests().size(), before + 1) << "a redirect was followed";
  }
}

TEST_F(PooledHttpLib, CustomHeadersAndContentTypeComeFromTheRecord) {
  TfxHttpRequestParams params = Params("GET");
  params.ContentType = "text/xml";
  // Custom headers are stored as name=value and sent split at the first =, so X-Query=a=b arrives
  // with the value a=b.
  params.CustomHeaders = std::vector<std::string>{"X-Packed=deflate", "X-Query=a=b"};
  lib->DoRequest(params);
  RecordedRequest request = LastRequest();
  EXPECT_EQ(request.Header("Content-Type"), "text/xml");
  EXPECT_EQ(request.Header("X-Packed"), "deflate");
  EXPECT_EQ(request.Header("X-Query"), "a=b");

  // The same connection carries nothing over into the next request.
  Get();
  request = LastRequest();
  EXPECT_EQ(request.HeaderCount("X-Packed"), 0u);
  EXPECT_EQ(request.HeaderCount("Content-Type"), 0u);
}

TEST_F(PooledHttpLib, AHeaderThatWouldSplitTheRequestIsRefused) {
  TfxHttpRequestParams params = Params("GET");
  // A CR LF inside a value would start a new header line. DoRequest throws instead, and nothing
  // reaches the server.
  params.CustomHeaders = std::vector<std::string>{"X-Bad=a\r\nInjected: yes"};
  EXPECT_THROW(lib->DoRequest(params), Exception);
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(PooledHttpLib, CookiesAreSentAndReadBackOnlyForTheirRequest) {
  server.Handle([](const httplib::Request&, httplib::Response& res) {
    res.set_header("Set-Cookie", "sid=XYZ; Path=/");
    res.set_content("ok", "text/plain");
  });
  // A fresh connection keeps what the server sets even when the request brought no cookie.
  EXPECT_EQ(Get()->GetCookies(), "sid=XYZ");

  TfxHttpRequestParams params = Params("POST", "/app/server");
  params.Cookies = "a=1; b=2";
  const IfxHttpResponsePtr response = lib->DoRequest(params);

  const std::optional<std::string> sent = LastRequest().Header("Cookie");
  ASSERT_TRUE(sent.has_value());
  // The Cookie header carries the record's cookies. GetCookies returns them merged with the
  // server's in no fixed order, hence the comparison through SortedParts.
  EXPECT_EQ(SortedParts(*sent), (std::vector<std::string>{"a=1", "b=2"}));
  EXPECT_EQ(SortedParts(response->GetCookies()),
            (std::vector<std::string>{"a=1", "b=2", "sid=XYZ"}));

  // Neither the request's cookies nor the server's stay with the connection.
  server.Handle(nullptr);
  // With the handler cleared, the next request and its answer must show no cookie from the earlier
  // exchange.
  const IfxHttpResponsePtr next = Get();
  EXPECT_EQ(LastRequest().HeaderCount("Cookie"), 0u);
  EXPECT_EQ(next->GetCookies(), "");
}

// The caller carries a session's cookies from answer to request; every connection of the pool
// must therefore hand back what the server set, however it came to be.
TEST_F(PooledHttpLib, EveryConnectionHandsBackTheCookiesTheServerSets) {
  ArrivalGate gate(2);
  // together sends the handler to the gate only in the concurrent block, so the sequential logins
  // never wait on it.
  std::atomic<bool> together = false;
  server.Handle([&](const httplib::Request& req, httplib::Response& res) {
    if (req.path == "/login") {
      if (together) gate.Pass();
      res.set_header("Set-Cookie", "sid=XYZ; Path=/");
    }
    res.set_content("ok", "text/plain");
  });
  // login returns the cookies of its answer. sendBack posts them and returns the Cookie header the
  // server received.
  const auto login = [this] { return Get("/login")->GetCookies(); };
  const auto sendBack = [this](const std::string& cookies) {
    TfxHttpRequestParams params = Params("POST", "/work");
    params.Cookies = cookies;
    lib->DoRequest(params);
    return LastRequest().Header("Cookie");
  };

  {
    SCOPED_TRACE("a new connection");
    EXPECT_EQ(sendBack(login()), "sid=XYZ");
  }
  {
    SCOPED_TRACE("the connection that replaced one whose server closed it");
    // This listener resets the connection, so the request throws EHttpLibError. The next login
    // then runs on a connection made after that failure.
    const testing::ResettingListener closing;
    TfxHttpRequestParams params = Params("POST");
    params.URL = "http://127.0.0.1:" + std::to_string(closing.Port()) + "/";
    EXPECT_THROW(lib->DoRequest(params), EHttpLibError);
    EXPECT_EQ(sendBack(login()), "sid=XYZ");
  }
  {
    SCOPED_TRACE("two connections at once");
    together = true;
    auto first = std::async(std::launch::async, login);
    auto second = std::async(std::launch::async, login);
    EXPECT_EQ(first.get(), "sid=XYZ");
    EXPECT_EQ(second.get(), "sid=XYZ");
  }
}

// Three GETs and a POST from one thread all arrive from one remote port, so a single kept-alive
// socket served them.
TEST_F(PooledHttpLib, ASingleCallerKeepsOneSocket) {
  for (int i = 0; i < 3; ++i) Get();
  lib->DoRequest(Params("POST"));
  std::set<int> ports;
  for (const RecordedRequest& request : server.Requests()) ports.insert(request.RemotePort);
  EXPECT_EQ(ports.size(), 1u);
}

TEST_F(PooledHttpLib, RequestsAtOnceGetConnectionsOfTheirOwnThatAreReused) {
  // Each handler answers together only if the other request also reached the gate, which needs two
  // connections at once. The second round must reuse exactly the two ports of the first.
  const auto twoAtOnce = [this] {
    ArrivalGate gate(2);
    server.Handle([&gate](const httplib::Request&, httplib::Response& res) {
      res.set_content(gate.Pass() ? "together" : "alone", "text/plain");
    });
    auto first = std::async(std::launch::async, [this] { return BodyText(*Get()); });
    auto second = std::async(std::launch::async, [this] { return BodyText(*Get()); });
    EXPECT_EQ(first.get(), "together");
    EXPECT_EQ(second.get(), "together");
    server.Handle(nullptr);
    std::set<int> ports;
    const std::vector<RecordedRequest> requests = server.Requests();
    // Only the last two recorded requests belong to the current round.
    for (auto it = requests.end() - 2; it != requests.end(); ++it) ports.insert(it->RemotePort);
    return ports;
  };
  const std::set<int> firstPorts = twoAtOnce();
  EXPECT_EQ(firstPorts.size(), 2u);
  EXPECT_EQ(twoAtOnce(), firstPorts);
}

TEST_F(PooledHttpLib, AFailedRequestDropsItsSocket) {
  Get();
  const int before = LastRequest().RemotePort;
  TfxHttpRequestParams broken = Params("GET");
  // The body makes the GET fail. The next Get then arrives from a different port, so the socket
  // used before was not kept.
  broken.URLData = {1};
  EXPECT_THROW(lib->DoRequest(broken), Exception);
  Get();
  EXPECT_NE(LastRequest().RemotePort, before);
}

TEST_F(PooledHttpLib, ARefusedConnectionIsALostConnection) {
  // The unused loopback port refuses the connection. The error carries libcurl's code, the OS
  // errno and the port in its text, and it matches only kConnectionErrorCategory.
  const int port = testing::UnusedLoopbackPort();
  TfxHttpRequestParams params = Params("GET");
  params.URL = "http://127.0.0.1:" + std::to_string(port) + "/";
  try {
    lib->DoRequest(params);
    FAIL() << "no exception";
  } catch (const EHttpLibError& e) {
    EXPECT_EQ(e.CurlCode(), CURLE_COULDNT_CONNECT);
    EXPECT_EQ(e.OsErrno(), ECONNREFUSED);
    EXPECT_NE(e.Message().find(std::to_string(port)), std::string::npos) << e.Message();
    EXPECT_TRUE(lib->SameError(e, kConnectionErrorCategory));
    EXPECT_FALSE(lib->SameError(e, 900));
  }
}

TEST_F(PooledHttpLib, AResetConnectionIsALostConnection) {
  const testing::ResettingListener listener;
  TfxHttpRequestParams params = Params("POST");
  params.URL = "http://127.0.0.1:" + std::to_string(listener.Port()) + "/";
  try {
    lib->DoRequest(params);
    FAIL() << "no exception";
  } catch (const EHttpLibError& e) {
    EXPECT_EQ(e.OsErrno(), ECONNRESET) << e.Message();
    EXPECT_TRUE(lib->SameError(e, kConnectionErrorCategory)) << e.Message();
  }
}

TEST_F(PooledHttpLib, OnlyItsOwnTransportErrorsAreConnectionErrors) {
  // A connection error needs an EHttpLibError of a lost-connection kind. Message text alone or a
  // plain exception does not count, nor does a timeout code, even with ECONNREFUSED as its errno.
  EXPECT_FALSE(lib->SameError(Exception("Connection refused"), kConnectionErrorCategory));
  EXPECT_FALSE(lib->SameError(std::runtime_error("x"), kConnectionErrorCategory));
  EXPECT_FALSE(lib->SameError(EHttpLibError("timed out", CURLE_OPERATION_TIMEDOUT, ECONNREFUSED),
                              kConnectionErrorCategory));
}

TEST_F(PooledHttpLib, ProxyVariablesOfTheEnvironmentAreIgnored) {
  // Each variable points at a port with no listener. The request still succeeds, so the back end
  // goes direct.
  const std::string deadProxy = "http://127.0.0.1:" + std::to_string(testing::UnusedLoopbackPort());
  testing::ScopedEnvVars env;
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "all_proxy", "ALL_PROXY"}) {
    env.Set(name, deadProxy);
  }
  EXPECT_EQ(Get()->GetStatusCode(), 200);
}

TEST_F(PooledHttpLib, OnlyHttpAndHttpsAreFetched) {
  TfxHttpRequestParams params = Params("GET");
  // A file URL fails with CURLE_UNSUPPORTED_PROTOCOL and is not a connection error.
  params.URL = "file:///etc/hostname";
  try {
    lib->DoRequest(params);
    FAIL() << "no exception";
  } catch (const EHttpLibError& e) {
    EXPECT_EQ(e.CurlCode(), CURLE_UNSUPPORTED_PROTOCOL);
    EXPECT_FALSE(lib->SameError(e, kConnectionErrorCategory));
  }
}

TEST_F(PooledHttpLib, ResponsesOutliveTheNextRequestOnTheirConnection) {
  int counter = 0;
  // Each answer carries its own count. The first response must still read 1 after the second
  // request has used the same connection.
  server.Handle([&counter](const httplib::Request&, httplib::Response& res) {
    res.set_header("X-Count", std::to_string(++counter));
    res.set_content("body " + std::to_string(counter), "text/plain");
  });
  const IfxHttpResponsePtr first = Get();
  const IfxHttpResponsePtr second = Get();
  EXPECT_EQ(BodyText(*first), "body 1");
  EXPECT_TRUE(HasLine(first->GetHeaders(), "X-Count: 1"));
  EXPECT_EQ(BodyText(*second), "body 2");
}

}  // namespace
}  // namespace xel2
