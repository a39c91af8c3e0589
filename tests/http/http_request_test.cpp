/*
 * Tests the request object that sits over an HTTP back end, using a fake library that records each
 * TfxHttpRequestParams it receives and replays queued or default answers. The object copies its
 * own proxy settings, content type and custom headers onto every exchange. It follows redirects
 * through FindHeaderValue and RedirectTarget up to a fixed number of exchanges. It reports success
 * only for status 200, yet still hands back the last response. Text helpers decode bodies by byte
 * order mark or by the ANSI code page, GetFile writes only on success, and UseSystemProxy takes
 * the proxy host and port from the environment or the registry store.
 */
#include "http/http_request.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "http/system_proxy.h"
#include "platform/registry_store.h"
#include "settings/ks_registry_env.h"
#include "support/fake_http_lib.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace xel2 {
namespace {

using testing::HttpAnswer;
using testing::HttpOk;
using testing::HttpRedirect;
using testing::ToBytes;
using testing::ToText;
using Lines = std::vector<std::string>;

// These are the content types the object picks by itself: byte bodies go as octet-stream and
// string bodies as a UTF-8 form.
constexpr const char* kOctetStream = "application/octet-stream";
constexpr const char* kForm = "application/x-www-form-urlencoded;charset=utf-8";

// Each test gets a fresh fake library and a request object bound to it. lib_ is declared first, so
// it already exists when http_ is initialised from it.
class HttpRequestTest : public ::testing::Test {
 protected:
  std::shared_ptr<testing::FakeHttpLib> lib_ = std::make_shared<testing::FakeHttpLib>();
  IfxHttpRequestPtr http_ = CreateHttpRequest(lib_);
};

// Lines without a colon are skipped and names are compared ignoring case, with the first match
// winning. The value is everything after the first colon, leading blank included, so later colons
// stay in the value. The line "no colon here" therefore never matches, not even by its own text.
TEST(FindHeaderValueTest, FindsTheFirstLineOfTheNameIgnoringCase) {
  const Lines headers = {"Server: x", "no colon here", "location: http://a/", "Location:http://b/",
                         "Set-Cookie: a=b: c"};
  EXPECT_EQ(FindHeaderValue(headers, "LOCATION"), " http://a/");
  EXPECT_EQ(FindHeaderValue(headers, "set-cookie"), " a=b: c");
  EXPECT_EQ(FindHeaderValue(headers, "Content-Type"), std::nullopt);
  EXPECT_EQ(FindHeaderValue(headers, "no colon here"), std::nullopt);
  EXPECT_EQ(FindHeaderValue({}, "Location"), std::nullopt);
}

TEST(RedirectTargetTest, ResolvesTheLocationAgainstTheCurrentUrlWithoutDowngrade) {
  struct Case {
    const char* name;
    Lines headers;
    const char* from;
    std::optional<std::string> target;
  };
  const char* from = "http://h/a/b/c?q=1";
  // Relative targets resolve against the from URL. Dot segments collapse, and going above the root
  // stops at the root. A query alone replaces only the query, fragments are dropped, and a network
  // path keeps the current scheme. Only http and https targets are accepted, and an https page
  // never leads to plain http. Blank, missing or unparsable Location values give no target, while
  // a blank inside a path is encoded as %20.
  const Case cases[] = {
      {"trimmed absolute URL", {"Location:  http://h/b \t"}, from, "http://h/b"},
      {"https in any case", {"LOCATION: HTTPS://h/b"}, from, "https://h/b"},
      {"https to https", {"Location: https://other/b"}, "https://h/a", "https://other/b"},
      {"IPv6 host and port", {"Location: http://[::1]:8080/x"}, from, "http://[::1]:8080/x"},
      {"absolute path", {"Location: /other"}, from, "http://h/other"},
      {"trimmed absolute path", {"Location:  /other \t"}, from, "http://h/other"},
      {"relative path", {"Location: next"}, from, "http://h/a/b/next"},
      {"dot segments", {"Location: ./x/../y"}, from, "http://h/a/b/y"},
      {"parent folder", {"Location: ../x"}, from, "http://h/a/x"},
      {"above the root", {"Location: ../../../../x"}, from, "http://h/x"},
      {"query only", {"Location: ?page=2"}, from, "http://h/a/b/c?page=2"},
      {"fragment only", {"Location: #part"}, from, "http://h/a/b/c?q=1"},
      {"fragment dropped", {"Location: /x#part"}, from, "http://h/x"},
      {"network path", {"Location: //host2/path"}, from, "http://host2/path"},
      {"network path keeps https", {"Location: //host2/path"}, "https://h/a", "https://host2/path"},
      {"relative path keeps https", {"Location: plain"}, "https://h/a", "https://h/plain"},
      {"missing header", {"Server: x"}, from, std::nullopt},
      {"blank value", {"Location:   "}, from, std::nullopt},
      {"blank inside is encoded", {"Location: /a b"}, from, "http://h/a%20b"},
      {"unparsable", {"Location: http://[::1/x"}, from, std::nullopt},
      {"local file", {"Location: file:///etc/passwd"}, from, std::nullopt},
      {"other scheme", {"Location: ftp://h/x"}, from, std::nullopt},
      {"script", {"Location: javascript:alert(1)"}, from, std::nullopt},
      {"https to plain http", {"Location: http://h/b"}, "https://h/a", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fake response carries only a status line and header lines, which is all RedirectTarget
    // reads here.
    const testing::FakeHttpResponse response(302, "Found", {}, c.headers);
    EXPECT_EQ(RedirectTarget(response, c.from), c.target);
  }
}

TEST_F(HttpRequestTest, EveryExchangeCarriesTheObjectsSettings) {
  http_->SetProxyServer("proxy.local");
  http_->SetProxyPort("3128");
  http_->SetProxyAutoAuth(true);
  http_->SetProxyUserName("user");
  http_->SetProxyPassword("secret");
  http_->GetCustomHeaders().SetValue("method", "job_process");
  // The default answer lets all three calls succeed without queuing one answer per call.
  lib_->SetDefaultAnswer(HttpOk(""));

  IfxHttpResponsePtr response;
  EXPECT_TRUE(http_->Get("http://h/get", "a=b", response));
  EXPECT_TRUE(http_->Post("http://h/bin", ToBytes("\x01\x02"), response, "c=d"));
  EXPECT_TRUE(http_->Post("http://h/form", std::string("x=Ж"), response, ""));

  const std::vector<TfxHttpRequestParams> requests = lib_->Requests();
  ASSERT_EQ(requests.size(), 3u);
  struct Expected {
    const char* method;
    const char* url;
    std::string body;
    const char* contentType;
    const char* cookies;
  };
  // Get sends no body and no content type. The bytes overload of Post goes as octet-stream and the
  // string overload as a UTF-8 form. The trailing string argument becomes the Cookies field, and
  // the object's headers travel as the name=value lines it stores.
  const Expected expected[] = {
      {"GET", "http://h/get", "", "", "a=b"},
      {"POST", "http://h/bin", "\x01\x02", kOctetStream, "c=d"},
      {"POST", "http://h/form", "x=Ж", kForm, ""},
  };
  for (size_t i = 0; i < requests.size(); ++i) {
    SCOPED_TRACE(expected[i].url);
    const TfxHttpRequestParams& r = requests[i];
    EXPECT_EQ(r.Method, expected[i].method);
    EXPECT_EQ(r.URL, expected[i].url);
    EXPECT_EQ(ToText(r.URLData), expected[i].body);
    EXPECT_EQ(r.ContentType, expected[i].contentType);
    EXPECT_EQ(r.Cookies, expected[i].cookies);
    EXPECT_EQ(r.CustomHeaders, Lines{"method=job_process"});
    EXPECT_EQ(r.ProxyServer, "proxy.local");
    EXPECT_EQ(r.ProxyPort, "3128");
    EXPECT_TRUE(r.ProxyAutoAuth);
    EXPECT_EQ(r.ProxyUserName, "user");
    EXPECT_EQ(r.ProxyPassword, "secret");
  }
}

TEST_F(HttpRequestTest, TheObjectsEmptyProxySettingsReplaceTheCallersToo) {
  // Execute is reached through the concrete class. It overwrites the proxy fields and header list
  // of the given record with the object's own, even when those are empty.
  auto* request = dynamic_cast<TfxHttpRequest*>(http_.get());
  ASSERT_NE(request, nullptr);
  TfxHttpRequestParams params;
  params.Method = "GET";
  params.URL = "http://h/";
  params.ProxyServer = "caller.local";
  params.ProxyPort = "1";
  params.ProxyAutoAuth = true;
  params.ProxyUserName = "u";
  params.ProxyPassword = "p";
  lib_->Answer(HttpOk(""));
  request->Execute(params);

  const TfxHttpRequestParams sent = lib_->Request(0);
  EXPECT_EQ(sent.ProxyServer, "");
  EXPECT_EQ(sent.ProxyPort, "");
  EXPECT_FALSE(sent.ProxyAutoAuth);
  EXPECT_EQ(sent.ProxyUserName, "");
  EXPECT_EQ(sent.ProxyPassword, "");
  EXPECT_EQ(sent.CustomHeaders, Lines{});
}

TEST_F(HttpRequestTest, AContentTypeOnTheObjectReplacesEveryCallsOwn) {
  // Once set on the object, the content type replaces both the octet-stream and form defaults. It
  // is also sent with a GET, which otherwise carries none.
  http_->SetContentType("text/xml");
  lib_->SetDefaultAnswer(HttpOk(""));
  IfxHttpResponsePtr response;
  http_->Post("http://h/", ToBytes("b"), response, "");
  http_->Post("http://h/", ToBytes("b"), Lines{"k=v"}, response);
  http_->Post("http://h/", std::string("t"), response, "");
  http_->Get("http://h/", "", response);
  for (const TfxHttpRequestParams& r : lib_->Requests()) EXPECT_EQ(r.ContentType, "text/xml");
}

TEST_F(HttpRequestTest, APerExchangeHeaderListIsSentInsteadOfTheObjectsList) {
  // A header list passed to Post, even an empty one, is sent in place of the object's list. The
  // object's own list stays as it was, which the final check confirms.
  http_->GetCustomHeaders().Assign({"shared=1"});
  lib_->SetDefaultAnswer(HttpOk(""));
  IfxHttpResponsePtr response;
  EXPECT_TRUE(
      http_->Post("http://h/", ToBytes("b"), Lines{"method=job_process", "sessionid=5"}, response));
  EXPECT_TRUE(http_->Post("http://h/", ToBytes("b"), Lines{}, response));
  EXPECT_TRUE(http_->Post("http://h/", std::string("t=1"), Lines{}, response));
  EXPECT_TRUE(http_->Post("http://h/", std::string("t=2"), Lines{"x=y"}, response));

  EXPECT_EQ(lib_->Request(0).CustomHeaders, (Lines{"method=job_process", "sessionid=5"}));
  EXPECT_EQ(lib_->Request(0).ContentType, kOctetStream);
  EXPECT_EQ(lib_->Request(1).CustomHeaders, Lines{});
  EXPECT_EQ(lib_->Request(2).CustomHeaders, Lines{}) << "a form without the shared headers";
  EXPECT_EQ(lib_->Request(2).ContentType, "application/x-www-form-urlencoded;charset=utf-8");
  EXPECT_EQ(lib_->Request(3).CustomHeaders, Lines{"x=y"});
  EXPECT_EQ(http_->GetCustomHeaders().Lines(), Lines{"shared=1"});
}

TEST_F(HttpRequestTest, ARedirectIsFollowedWithTheSameMethodBodyHeadersAndCookies) {
  http_->GetCustomHeaders().Add("h=1");
  lib_->Answer(HttpRedirect(302, "  http://h/b  "));
  lib_->Answer(HttpRedirect(301, "c"));
  lib_->Answer(HttpOk("done"));
  IfxHttpResponsePtr response;
  EXPECT_TRUE(http_->Post("http://h/a", ToBytes("body"), response, "k=v"));
  EXPECT_EQ(ToText(response->GetDocument().Bytes()), "done");

  const std::vector<TfxHttpRequestParams> requests = lib_->Requests();
  ASSERT_EQ(requests.size(), 3u);
  const char* urls[] = {"http://h/a", "http://h/b", "http://h/c"};
  // Every hop repeats the method, body, cookies and headers of the first request, so a POST
  // answered with 301 or 302 stays a POST.
  for (size_t i = 0; i < requests.size(); ++i) {
    SCOPED_TRACE(urls[i]);
    EXPECT_EQ(requests[i].URL, urls[i]);
    EXPECT_EQ(requests[i].Method, "POST");
    EXPECT_EQ(ToText(requests[i].URLData), "body");
    EXPECT_EQ(requests[i].Cookies, "k=v");
    EXPECT_EQ(requests[i].CustomHeaders, Lines{"h=1"});
  }
}

TEST_F(HttpRequestTest, SixRedirectsInARowEndAfterFiveExchanges) {
  for (const char* prefix : {"http://h/", "/", ""}) {
    SCOPED_TRACE(prefix);
    const auto lib = std::make_shared<testing::FakeHttpLib>();
    const IfxHttpRequestPtr http = CreateHttpRequest(lib);
    // Six redirects are queued, but only five exchanges happen: the start request plus the hops to
    // 0 through 3. The fifth answer, pointing at 4, is returned unfollowed, and Post gives false.
    for (int i = 0; i < 6; ++i) lib->Answer(HttpRedirect(301, prefix + std::to_string(i)));
    IfxHttpResponsePtr response;
    EXPECT_FALSE(http->Post("http://h/start", std::string("x"), response, ""));
    EXPECT_EQ(lib->RequestCount(), 5u);
    EXPECT_EQ(lib->Request(4).URL, "http://h/3");
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response->GetStatusCode(), 301);
    EXPECT_EQ(FindHeaderValue(response->GetHeaders(), "Location"), prefix + std::string("4"));
  }
}

TEST_F(HttpRequestTest, ARedirectWithoutATargetEndsWithThatAnswer) {
  struct Case {
    const char* name;
    IfxHttpResponsePtr answer;
  };
  // The start URL is https, so an http Location counts as a downgrade and gives no target, like a
  // missing or unparsable one. In each case the redirect answer itself is returned after one
  // exchange.
  const Case cases[] = {
      {"no Location", HttpAnswer(302)},
      {"unparsable Location", HttpRedirect(301, "http://[::1/x")},
      {"downgrade to http", HttpRedirect(302, "http://h/plain")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto lib = std::make_shared<testing::FakeHttpLib>();
    const IfxHttpRequestPtr http = CreateHttpRequest(lib);
    lib->Answer(c.answer);
    IfxHttpResponsePtr response;
    EXPECT_FALSE(http->Get("https://h/a", "", response));
    EXPECT_EQ(lib->RequestCount(), 1u);
    EXPECT_EQ(response, c.answer);
  }
}

TEST_F(HttpRequestTest, OnlyStatus200IsSuccessAndTheResponseIsAlwaysDelivered) {
  // Other 2xx and 3xx statuses also give false, yet response is still set to the very answer
  // object the fake returned.
  for (int status : {200, 201, 204, 304, 404, 500}) {
    SCOPED_TRACE(status);
    const IfxHttpResponsePtr answer = HttpAnswer(status, "b");
    lib_->Answer(answer);
    IfxHttpResponsePtr response;
    EXPECT_EQ(http_->Post("http://h/", ToBytes("x"), response, ""), status == 200);
    EXPECT_EQ(response, answer);
  }
}

TEST_F(HttpRequestTest, TextBodiesAreDecodedByTheirByteOrderMark) {
  testing::ScopedEnvVars env;
  // The variable is restored when env goes out of scope. The code page set here is used for bodies
  // that carry no byte order mark.
  env.Set("XEL2_ANSI_CODEPAGE", "windows-1251");
  struct Case {
    const char* name;
    std::string body;
    std::string text;
  };
  // UTF-8 and UTF-16 marks choose the decoding and are removed. A trailing odd byte of UTF-16 is
  // dropped, and an empty body gives empty text while the call still returns true.
  const Case cases[] = {
      {"UTF-8 mark dropped", "\xEF\xBB\xBFПривет", "Привет"},
      {"UTF-16LE", std::string("\xFF\xFE\x1F\x04\x40\x04!\0", 8), "Пр!"},
      {"UTF-16BE", std::string("\xFE\xFF\x04\x1F\x04\x40\0!", 8), "Пр!"},
      {"UTF-16 with an odd last byte", std::string("\xFF\xFEO\0K", 5), "O"},
      {"ANSI code page", "\xCF\xF0\xE8\xE2\xE5\xF2 1", "Привет 1"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lib_->Answer(HttpOk(c.body));
    std::string text;
    EXPECT_TRUE(http_->GetText("http://h/", text));
    EXPECT_EQ(text, c.text);
  }
}

TEST_F(HttpRequestTest, TextOperationsGiveNothingButFalseForOtherStatuses) {
  lib_->Answer(HttpAnswer(404, "missing"));
  // On failure the output strings are cleared rather than left with their old contents. The
  // three-argument GetText sends its middle argument as cookies.
  std::string text = "stale";
  EXPECT_FALSE(http_->GetText("http://h/", "c=1", text));
  EXPECT_EQ(text, "");
  EXPECT_EQ(lib_->Request(0).Cookies, "c=1");

  lib_->Answer(HttpAnswer(500, "error"));
  std::string cookies = "stale";
  std::string result = "stale";
  EXPECT_FALSE(http_->PostText("http://h/", "q=1", cookies, result));
  EXPECT_EQ(cookies, "");
  EXPECT_EQ(result, "");
}

TEST_F(HttpRequestTest, PostTextSendsTheFormAndReadsCookiesAndBody) {
  lib_->Answer(std::make_shared<testing::FakeHttpResponse>(200, "OK", ToBytes("\xEF\xBB\xBFок"),
                                                           Lines{}, "sid=42"));
  std::string cookies;
  std::string result;
  // PostText fills its cookies argument from the response and does not send it. The request
  // therefore goes out with empty Cookies, and the UTF-8 mark is stripped from the body.
  EXPECT_TRUE(http_->PostText("http://h/", "a=Ж", cookies, result));
  EXPECT_EQ(cookies, "sid=42");
  EXPECT_EQ(result, "ок");
  const TfxHttpRequestParams sent = lib_->Request(0);
  EXPECT_EQ(sent.Method, "POST");
  EXPECT_EQ(ToText(sent.URLData), "a=Ж");
  EXPECT_EQ(sent.ContentType, kForm);
  EXPECT_EQ(sent.Cookies, "");
}

TEST_F(HttpRequestTest, GetFileWritesTheBodyOnlyOnSuccess) {
  testing::TempDir dir;
  // The existing file is longer than the new body, so the later check also shows that the file is
  // replaced in full. The embedded NUL shows that the body is written as raw bytes.
  const std::string existing = dir.WriteFile("existing.bin", "old contents that are longer");
  const std::string fresh = dir / "fresh.bin";

  lib_->Answer(HttpAnswer(404, "not this"));
  lib_->Answer(HttpAnswer(404, "not this"));
  EXPECT_FALSE(http_->GetFile("http://h/f", existing));
  EXPECT_FALSE(http_->GetFile("http://h/f", fresh));
  EXPECT_EQ(dir.ReadFile("existing.bin"), "old contents that are longer");
  // A failed fetch to a new path creates no file.
  EXPECT_NE(access(fresh.c_str(), F_OK), 0);

  lib_->Answer(HttpOk(std::string("new\0data", 8)));
  lib_->Answer(HttpOk("created"));
  EXPECT_TRUE(http_->GetFile("http://h/f", existing));
  EXPECT_TRUE(http_->GetFile("http://h/f", fresh));
  EXPECT_EQ(dir.ReadFile("existing.bin"), std::string("new\0data", 8));
  EXPECT_EQ(dir.ReadFile("fresh.bin"), "created");
}

TEST_F(HttpRequestTest, TransportErrorsPassThroughAndAreRecognised) {
  // The fake transport error is not caught by Post. It propagates and leaves response null, and
  // IsConnectionError matches it for kConnectionErrorCategory but not for another category.
  lib_->FailConnection("Connection refused");
  IfxHttpResponsePtr response;
  try {
    http_->Post("http://h/", std::string("x"), response, "");
    FAIL() << "no exception";
  } catch (const testing::EFakeConnectionError& e) {
    EXPECT_EQ(e.Message(), "Connection refused");
    EXPECT_TRUE(http_->IsConnectionError(e, kConnectionErrorCategory));
    EXPECT_FALSE(http_->IsConnectionError(e, 902));
  }
  EXPECT_EQ(response, nullptr);
  // A plain Exception with a similar message is not taken as a connection error.
  EXPECT_FALSE(http_->IsConnectionError(Exception("other"), kConnectionErrorCategory));
}

TEST_F(HttpRequestTest, UseSystemProxySetsHostAndPortOnlyWhenFound) {
  // The registry and the environment are isolated, and every proxy variable is emptied so nothing
  // from the machine leaks in. With nothing found, UseSystemProxy returns false and keeps the host
  // and port set earlier.
  testing::ScopedRegistryEnv registry;
  testing::ScopedEnvVars env;
  for (const char* name :
       {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) {
    env.Set(name, "");
  }
  http_->SetProxyServer("kept.local");
  http_->SetProxyPort("1");
  EXPECT_FALSE(http_->UseSystemProxy("https://server.local/"));
  EXPECT_EQ(http_->GetProxyServer(), "kept.local");
  EXPECT_EQ(http_->GetProxyPort(), "1");

  testing::ScopedEnvVars schemes;
  schemes.Set("http_proxy", "plain.local:8080");
  schemes.Set("https_proxy", "secure.local:8443");
  // The plain http URL picks http_proxy, and its value is split at the colon into host and port.
  EXPECT_TRUE(http_->UseSystemProxy("http://server.local/"));
  EXPECT_EQ(http_->GetProxyServer(), "plain.local");
  EXPECT_EQ(http_->GetProxyPort(), "8080");

  // For the https URL, a proxy server value in the user's internet settings key takes precedence
  // over https_proxy.
  registry.User().WriteValue(kInternetSettingsKey, kProxyServerValue,
                             platform::RegValue::MakeString("sys.local:3128"));
  EXPECT_TRUE(http_->UseSystemProxy("https://server.local/"));
  EXPECT_EQ(http_->GetProxyServer(), "sys.local");
  EXPECT_EQ(http_->GetProxyPort(), "3128");
}

}  // namespace
}  // namespace xel2
