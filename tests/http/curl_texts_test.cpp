/*
 * Table-driven checks of the text helpers that turn settings into libcurl inputs and read its
 * output back: proxy port and URL, custom header lines, cookie-store lines in both directions,
 * secret masking, the folding of a response head, and the sorting of curl and errno codes into
 * lost connections. Each loop names its row with SCOPED_TRACE, so a failure points to its case.
 * The header tests also pin down what an error message may and may not contain.
 */
#include "http/curl_texts.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cerrno>

#include "http/http_lib_error.h"
#include "util/exceptions.h"

namespace xel2 {
namespace {

// Only a whole number from 1 to 65535 is kept, after leading spaces. Zero, out-of-range or
// negative text, or text with trailing characters, falls back to 80.
TEST(CurlTexts, ProxyPortFallsBackTo80ForAnythingButAPort) {
  struct Case {
    const char* text;
    long port;
  } const cases[] = {
      {"3128", 3128}, {" 8080", 8080}, {"$50", 80},  // Pascal-style hexadecimal is a number
      {"abc", 80},    {"", 80},        {"0", 80},   {"65535", 65535},
      {"65536", 80},  {"-1", 80},      {"80x", 80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ProxyPortNumber(c.text), c.port);
  }
}

// The scheme is always http, and the port goes through the same fallback, so "abc" gives 80. An
// IPv6 host gets one pair of brackets whether or not it came with them.
TEST(CurlTexts, ProxyUrlAlwaysNamesHttpAndThePort) {
  struct Case {
    const char* host;
    const char* port;
    const char* url;
  } const cases[] = {
      {"proxy.local", "3128", "http://proxy.local:3128"},
      {"proxy.local", "abc", "http://proxy.local:80"},
      {"127.0.0.1", "", "http://127.0.0.1:80"},
      {"::1", "8080", "http://[::1]:8080"},
      {"[::1]", "8080", "http://[::1]:8080"},
      // A scheme in the host text stays part of the host: it cannot switch to SOCKS.
      {"socks5://evil", "1080", "http://socks5://evil:1080"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(ProxyUrl(c.host, c.port), c.url);
  }
}

// The value is not trimmed, so " v " keeps its spaces after the added ": ". An empty or missing
// value takes the "Name;" form, which is how libcurl is told to send a header with no value.
TEST(CurlTexts, CustomHeaderLinesSplitAtTheFirstEquals) {
  struct Case {
    const char* line;
    const char* header;
  } const cases[] = {
      {"X-Compress=deflate", "X-Compress: deflate"},
      {"X-Query=a=b", "X-Query: a=b"},
      {"X-Empty=", "X-Empty;"},
      {"X-Bare", "X-Bare;"},
      {"X-Spaced= v ", "X-Spaced:  v "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(CurlHeaderLine(c.line, "HTTP (INDY): "), c.header);
  }
}

// The table expects a refusal for an empty name, a space or colon in the name, or a CR or LF
// anywhere. The message must then hold no line break and none of the injected text.
TEST(CurlTexts, CustomHeaderLinesCannotInjectHeaders) {
  const char* const lines[] = {"=value",    "X Bad=v",   "X:Bad=v", "X-Ok=a\r\nInjected: 1",
                               "X-Ok=a\nb", "X\r\nBad=v"};
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    try {
      CurlHeaderLine(line, "HTTP (INDY): ");
      ADD_FAILURE() << "accepted";
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos);
      EXPECT_EQ(std::string(e.what()).find("Injected"), std::string::npos);
    }
  }
}

// The second argument leads the message; the header name is reported, but its value stays out.
TEST(CurlTexts, HeaderErrorNamesTheBackEndButNeverShowsTheValue) {
  try {
    CurlHeaderLine("Authorization=Bearer top-secret\r\n", "HTTP (WINHTTP): ");
    FAIL() << "accepted";
  } catch (const Exception& e) {
    EXPECT_TRUE(e.Message().starts_with("HTTP (WINHTTP): ")) << e.Message();
    EXPECT_EQ(std::string(e.what()).find("top-secret"), std::string::npos);
    EXPECT_NE(std::string(e.what()).find("Authorization"), std::string::npos);
  }
}

// Each cookie becomes a cookie-file line: host, FALSE, path /, FALSE, expiry 0, name, value. Name
// and value are trimmed, and a value keeps any later '='. A cookie with an empty name, a control
// character or a tab is dropped, and IPv6 brackets come off the host.
TEST(CurlTexts, CookieStoreLinesMakeHostOnlySessionCookies) {
  struct Case {
    const char* cookies;
    const char* host;
    std::vector<std::string> lines;
  } const cases[] = {
      {"a=1", "srv", {"srv\tFALSE\t/\tFALSE\t0\ta\t1"}},
      {"a=1; b=2", "srv", {"srv\tFALSE\t/\tFALSE\t0\ta\t1", "srv\tFALSE\t/\tFALSE\t0\tb\t2"}},
      {" a = x=y ;;", "srv", {"srv\tFALSE\t/\tFALSE\t0\ta\tx=y"}},
      {"flag", "srv", {"srv\tFALSE\t/\tFALSE\t0\tflag\t"}},
      {"=orphan; ; x\x01=1", "srv", {}},
      {"a=1\tb", "srv", {}},
      {"a=1", "[::1]", {"::1\tFALSE\t/\tFALSE\t0\ta\t1"}},
      {"", "srv", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cookies);
    EXPECT_EQ(CookieStoreLines(c.cookies, c.host), c.lines);
  }
}

// The sixth tab field is taken as the name and the seventh, if any, as the value, joined with ";
// ". A #HttpOnly_ line still counts; a plain comment or a line with too few fields is skipped.
TEST(CurlTexts, CookiesTextReadsNameAndValueOfEveryCookieLine) {
  struct Case {
    std::vector<std::string> lines;
    const char* text;
  } const cases[] = {
      {{}, ""},
      {{"srv\tFALSE\t/\tFALSE\t0\ta\t1"}, "a=1"},
      {{"srv\tFALSE\t/\tFALSE\t0\ta\t1", "#HttpOnly_srv\tFALSE\t/app\tTRUE\t99\tsid\tX"},
       "a=1; sid=X"},
      {{"srv\tFALSE\t/\tFALSE\t0\tempty"}, "empty="},
      {{"# a comment", "too\tfew"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CookiesText(c.lines), c.text);
  }
}

// Empty secrets are skipped, and each occurrence of a secret becomes five asterisks, even when the
// secret is itself an asterisk.
TEST(CurlTexts, ScrubSecretsMasksEveryOccurrence) {
  EXPECT_EQ(ScrubSecrets("user pw1 said pw1", {"pw1", ""}), "user ***** said *****");
  EXPECT_EQ(ScrubSecrets("nothing here", {"", "absent"}), "nothing here");
  EXPECT_EQ(ScrubSecrets("a*b", {"*"}), "a*****b");
}

// The 100 Continue head is dropped once the next status line arrives. The tab-led line is folded
// onto X-Long with one space.
TEST(CurlTexts, ResponseHeadKeepsOnlyTheFinalAnswer) {
  TfxResponseHead head;
  for (const char* line : {"HTTP/1.1 100 Continue\r\n", "\r\n", "HTTP/1.1 404 Not Found\r\n",
                           "Content-Type: text/plain\r\n", "X-Long: first\r\n", "\t second\r\n",
                           "Set-Cookie: a=1\r\n", "\r\n"}) {
    head.AddLine(line);
  }
  EXPECT_EQ(head.StatusLine(), "HTTP/1.1 404 Not Found");
  EXPECT_EQ(head.Headers(), (std::vector<std::string>{"Content-Type: text/plain",
                                                      "X-Long: first second", "Set-Cookie: a=1"}));
}

// The table expects a lost connection only when a connect, send or receive error comes with a
// matching errno. The same errno under a timeout or a TLS error does not count.
TEST(HttpLibError, OnlyRefusedResetOrAbortedSocketsAreLostConnections) {
  struct Case {
    int curlCode;
    int osErrno;
    bool lost;
  } const cases[] = {
      {CURLE_COULDNT_CONNECT, ECONNREFUSED, true},
      {CURLE_RECV_ERROR, ECONNRESET, true},
      {CURLE_SEND_ERROR, ECONNRESET, true},
      {CURLE_SEND_ERROR, ECONNABORTED, true},
      {CURLE_COULDNT_CONNECT, 0, false},
      {CURLE_COULDNT_CONNECT, ETIMEDOUT, false},
      {CURLE_COULDNT_CONNECT, ENETUNREACH, false},
      {CURLE_OPERATION_TIMEDOUT, ECONNREFUSED, false},  // an errno left by an earlier transfer
      {CURLE_COULDNT_RESOLVE_HOST, 0, false},
      {CURLE_GOT_NOTHING, 0, false},
      {CURLE_SSL_CONNECT_ERROR, ECONNRESET, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.curlCode << "/" << c.osErrno);
    EXPECT_EQ(IsLostConnection(c.curlCode, c.osErrno), c.lost);
  }
}

}  // namespace
}  // namespace xel2
