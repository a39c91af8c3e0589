// One connection of the pooled back end: a curl handle kept for keep-alive reuse, with the
// cookie store and the TLS state of that connection.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>
#include <vector>

#include "http/curl_tls.h"
#include "http/http_intf.h"
#include "http/http_lib_error.h"
#include "util/memory_stream.h"

namespace xel2 {

// What the texts of this back end's own begin with; the texts of libcurl and OpenSSL are left as
// they are.
inline constexpr char kIndyTextPrefix[] = "HTTP (INDY): ";

// The error of a libcurl call of this back end that failed before any transfer: libcurl's text
// after the prefix, with its code.
EHttpLibError CurlSetupError(CURLcode code);

// What one exchange collects while curl runs it (defined with the connection's code).
struct TfxExchange;

// An answer copied out of its connection: the connection may serve the next request while
// the response is still read.
class TfxHttpResponse final : public IfxHttpResponse {
 public:
  TfxHttpResponse(int statusCode, std::string statusText, std::vector<std::string> headers,
                  std::string cookies, TBytes document);

  TMemoryStream& GetDocument() override { return FDocument; }
  const std::vector<std::string>& GetHeaders() const override { return FHeaders; }
  // "name=value" of every cookie the connection held after the exchange (those sent with the
  // request included), joined by "; ".
  std::string GetCookies() const override { return FCookies; }
  int GetStatusCode() const override { return FStatusCode; }
  // The status line as received, e.g. "HTTP/1.1 404 Not Found".
  std::string GetStatusText() const override { return FStatusText; }

 private:
  int FStatusCode;
  std::string FStatusText;
  std::vector<std::string> FHeaders;
  std::string FCookies;
  TMemoryStream FDocument;
};

// Serves one request at a time; the pool guarantees that (RequestState is read and written
// only under the pool's lock).
class TfxHttpConnection {
 public:
  // files: the back end's TLS files at the time the connection is made. Throws
  // EHttpLibError when libcurl cannot make a handle.
  explicit TfxHttpConnection(TfxTlsFiles files);
  ~TfxHttpConnection();
  TfxHttpConnection(const TfxHttpConnection&) = delete;
  TfxHttpConnection& operator=(const TfxHttpConnection&) = delete;

  bool RequestState() const { return FRequestState; }
  void SetRequestState(bool value) { FRequestState = value; }

  // Exactly one exchange (see pooled_http_lib.h). On any failure the handle is replaced, so
  // its socket is closed and the next request connects again, and the error is raised.
  IfxHttpResponsePtr Request(const TfxHttpRequestParams& AParams);

 private:
  struct CurlCleanup {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
  };
  using CurlPtr = std::unique_ptr<CURL, CurlCleanup>;

  // A handle with its in-memory cookie store, so that cookies the server sets are kept even
  // when a request brings none; every handle of the connection is made here, the one that
  // replaces a failed handle included. TryNewHandle answers null when libcurl cannot make one;
  // NewHandle throws EHttpLibError then.
  static CurlPtr TryNewHandle();
  static CurlPtr NewHandle();
  IfxHttpResponsePtr Perform(const TfxHttpRequestParams& AParams, TfxExchange& exchange);
  void ApplyCookies(const TfxHttpRequestParams& AParams);
  [[noreturn]] void ThrowTransportError(CURLcode code, const TfxExchange& exchange,
                                        const TfxHttpRequestParams& AParams) const;
  std::string StoredCookies() const;
  void DropConnection();

  bool FRequestState = false;
  TfxConnectionTls FTls;
  // Last: destroyed first, while everything its options point to still exists.
  CurlPtr FCurl;
};

}  // namespace xel2
