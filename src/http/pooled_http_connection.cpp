#include "http/pooled_http_connection.h"

#include <exception>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "http/curl_exchange.h"
#include "http/curl_texts.h"
#include "http/http_lib_error.h"
#include "http/web_url.h"
#include "platform/unicode.h"
#include "util/exceptions.h"

namespace xel2 {

namespace {

enum class RequestMethod { Get, Post };

// An empty body still needs a buffer: without one libcurl would read the body from stdin.
constexpr char kEmptyBody[] = "";

template <typename Value>
void SetOption(CURL* curl, CURLoption option, Value value) {
  const CURLcode code = curl_easy_setopt(curl, option, value);
  if (code != CURLE_OK) throw CurlSetupError(code);
}

RequestMethod CheckMethod(const TfxHttpRequestParams& AParams) {
  if (SameTextAscii(AParams.Method, "POST")) return RequestMethod::Post;
  if (SameTextAscii(AParams.Method, "GET")) {
    if (!AParams.URLData.empty()) throw Exception("not impemented");
    return RequestMethod::Get;
  }
  throw Exception(kIndyTextPrefix + ("invalid request method \"" + AParams.Method + "\""));
}

void ApplyCommonOptions(CURL* curl, const TfxHttpRequestParams& AParams, TfxExchange& exchange) {
  const CURLcode code = ApplyExchangeOptions(curl, AParams.URL, exchange);
  if (code != CURLE_OK) throw CurlSetupError(code);
  // One socket per connection, as the pool counts them.
  SetOption(curl, CURLOPT_MAXCONNECTS, 1L);
}

void ApplyProxy(CURL* curl, const TfxHttpRequestParams& AParams) {
  const CURLcode code = ApplyRecordProxy(curl, AParams, static_cast<long>(CURLAUTH_BASIC));
  if (code != CURLE_OK) throw CurlSetupError(code);
}

SlistPtr RequestHeaders(const TfxHttpRequestParams& AParams) {
  SlistPtr headers;
  // POST bodies go out at once, without waiting for a "100 Continue".
  Append(headers, "Expect:");
  Append(headers, AParams.ContentType.empty()
                      ? std::string("Content-Type:")
                      : CurlHeaderLine("Content-Type=" + AParams.ContentType, kIndyTextPrefix));
  if (AParams.CustomHeaders) {
    for (const std::string& line : *AParams.CustomHeaders)
      Append(headers, CurlHeaderLine(line, kIndyTextPrefix));
  }
  return headers;
}

void ApplyMethod(CURL* curl, RequestMethod method, const TBytes& body) {
  if (method == RequestMethod::Get) {
    SetOption(curl, CURLOPT_HTTPGET, 1L);
    return;
  }
  SetOption(curl, CURLOPT_POST, 1L);
  SetOption(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  SetOption(curl, CURLOPT_POSTFIELDS,
            body.empty() ? kEmptyBody : reinterpret_cast<const char*>(body.data()));
}

// Undoes every option when the exchange ends, so the handle never keeps a pointer into an
// exchange that is gone; the connection itself stays open.
class ResetOnExit {
 public:
  explicit ResetOnExit(CURL* curl) : curl_(curl) {}
  ~ResetOnExit() { curl_easy_reset(curl_); }
  ResetOnExit(const ResetOnExit&) = delete;
  ResetOnExit& operator=(const ResetOnExit&) = delete;

 private:
  CURL* curl_;
};

}  // namespace

TfxHttpResponse::TfxHttpResponse(int statusCode, std::string statusText,
                                 std::vector<std::string> headers, std::string cookies,
                                 TBytes document)
    : FStatusCode(statusCode),
      FStatusText(std::move(statusText)),
      FHeaders(std::move(headers)),
      FCookies(std::move(cookies)),
      FDocument(std::move(document)) {}

EHttpLibError CurlSetupError(CURLcode code) {
  return EHttpLibError(kIndyTextPrefix + std::string(curl_easy_strerror(code)), code, 0);
}

TfxHttpConnection::TfxHttpConnection(TfxTlsFiles files)
    : FTls(std::move(files), kIndyTextPrefix), FCurl(NewHandle()) {}

TfxHttpConnection::~TfxHttpConnection() = default;

// Adding a cookie creates the store for good; CURLOPT_COOKIEFILE would too, but this libcurl
// loses its file list on every curl_easy_reset.
TfxHttpConnection::CurlPtr TfxHttpConnection::TryNewHandle() {
  CurlPtr curl(curl_easy_init());
  if (!curl ||
      curl_easy_setopt(curl.get(), CURLOPT_COOKIELIST, "localhost\tFALSE\t/\tFALSE\t0\tstore\t") !=
          CURLE_OK ||
      curl_easy_setopt(curl.get(), CURLOPT_COOKIELIST, "ALL") != CURLE_OK) {
    return nullptr;
  }
  return curl;
}

TfxHttpConnection::CurlPtr TfxHttpConnection::NewHandle() {
  CurlPtr curl(TryNewHandle());
  if (!curl)
    throw EHttpLibError(kIndyTextPrefix + std::string("cannot create a connection"),
                        CURLE_FAILED_INIT, 0);
  return curl;
}

IfxHttpResponsePtr TfxHttpConnection::Request(const TfxHttpRequestParams& AParams) {
  try {
    TfxExchange exchange;
    const ResetOnExit reset(FCurl.get());
    return Perform(AParams, exchange);
  } catch (...) {
    DropConnection();
    throw;
  }
}

IfxHttpResponsePtr TfxHttpConnection::Perform(const TfxHttpRequestParams& AParams,
                                              TfxExchange& exchange) {
  const RequestMethod method = CheckMethod(AParams);
  CURL* curl = FCurl.get();
  ApplyCommonOptions(curl, AParams, exchange);
  ApplyProxy(curl, AParams);
  const SlistPtr headers = RequestHeaders(AParams);
  SetOption(curl, CURLOPT_HTTPHEADER, headers.get());
  ApplyCookies(AParams);
  if (IsHttps(AParams.URL)) FTls.Apply(curl, UrlHost(AParams.URL));
  ApplyMethod(curl, method, AParams.URLData);

  const CURLcode code = curl_easy_perform(curl);
  if (exchange.callbackError) std::rethrow_exception(exchange.callbackError);
  if (code != CURLE_OK) ThrowTransportError(code, exchange, AParams);

  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  return std::make_shared<TfxHttpResponse>(static_cast<int>(status), exchange.head.StatusLine(),
                                           exchange.head.TakeHeaders(), StoredCookies(),
                                           exchange.body.TakeBytes());
}

// The request's cookies are the only ones the connection holds when the exchange starts.
void TfxHttpConnection::ApplyCookies(const TfxHttpRequestParams& AParams) {
  SetOption(FCurl.get(), CURLOPT_COOKIELIST, "ALL");
  if (AParams.Cookies.empty()) return;
  for (const std::string& line : CookieStoreLines(AParams.Cookies, UrlHost(AParams.URL))) {
    SetOption(FCurl.get(), CURLOPT_COOKIELIST, line.c_str());
  }
}

void TfxHttpConnection::ThrowTransportError(CURLcode code, const TfxExchange& exchange,
                                            const TfxHttpRequestParams& AParams) const {
  std::string text = exchange.errorText[0] != '\0' ? exchange.errorText : curl_easy_strerror(code);
  long osErrno = 0;
  if (SavesErrno(code)) curl_easy_getinfo(FCurl.get(), CURLINFO_OS_ERRNO, &osErrno);
  text = ScrubSecrets(std::move(text), {AParams.ProxyPassword, FTls.Password()});
  throw EHttpLibError(std::move(text), code, static_cast<int>(osErrno));
}

std::string TfxHttpConnection::StoredCookies() const {
  curl_slist* list = nullptr;
  if (curl_easy_getinfo(FCurl.get(), CURLINFO_COOKIELIST, &list) != CURLE_OK) return {};
  const SlistPtr owned(list);
  std::vector<std::string> lines;
  for (const curl_slist* item = list; item != nullptr; item = item->next) {
    lines.emplace_back(item->data);
  }
  return CookiesText(lines);
}

// A fresh handle is the one sure way to close the socket of the old one. When even a handle
// cannot be had, the old one stays: libcurl drops a connection that failed by itself.
void TfxHttpConnection::DropConnection() {
  CurlPtr fresh(TryNewHandle());
  if (fresh) FCurl = std::move(fresh);
}

}  // namespace xel2
