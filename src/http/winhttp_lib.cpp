#include "http/winhttp_lib.h"

#include <curl/curl.h>

#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "com/com_error.h"
#include "http/curl_exchange.h"
#include "http/curl_texts.h"
#include "http/curl_tls.h"
#include "http/http_lib_error.h"
#include "http/web_url.h"
#include "http/winhttp_cert_store.h"
#include "http/winhttp_error.h"
#include "platform/unicode.h"

namespace xel2 {

namespace {

// An empty body still needs a buffer: without one libcurl would read the body from stdin.
constexpr char kEmptyBody[] = "";

// libcurl knows no connect time-out of "none" (0 means its own 300 seconds), so the longest it
// accepts, in milliseconds (over 24 days), stands for it.
constexpr long kNoConnectTimeoutMs = std::numeric_limits<int>::max();

struct CurlCleanup {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using CurlPtr = std::unique_ptr<CURL, CurlCleanup>;

// The error for a failure of libcurl before the request is on its way.
com::EOleSysError SetupError(CURLcode code) {
  return com::EOleSysError(kWinHttpTextPrefix + std::string(curl_easy_strerror(code)),
                           WinHttpResultCode(code));
}

template <typename Value>
void SetOption(CURL* curl, CURLoption option, Value value) {
  const CURLcode code = curl_easy_setopt(curl, option, value);
  if (code != CURLE_OK) throw SetupError(code);
}

// The reason phrase of a status line ("HTTP/1.1 404 Not Found" gives "Not Found").
std::string ReasonPhrase(const std::string& statusLine) {
  const size_t first = statusLine.find(' ');
  if (first == std::string::npos) return {};
  const size_t second = statusLine.find(' ', first + 1);
  return second == std::string::npos ? std::string() : statusLine.substr(second + 1);
}

// The first Set-Cookie header's value as the server sent it, without the blanks after the
// colon; empty when there is none.
std::string RawSetCookie(const std::vector<std::string>& headers) {
  const std::optional<std::string> value = FindHeaderValue(headers, "Set-Cookie");
  if (!value) return {};
  const size_t start = value->find_first_not_of(" \t");
  return start == std::string::npos ? std::string() : value->substr(start);
}

class TfxWinHttpResponse final : public IfxHttpResponse {
 public:
  TfxWinHttpResponse(int statusCode, const std::string& statusLine,
                     std::vector<std::string> headers, TBytes document)
      : FStatusCode(statusCode),
        FStatusText(ReasonPhrase(statusLine)),
        FHeaders(std::move(headers)),
        FDocument(std::move(document)) {}

  TMemoryStream& GetDocument() override { return FDocument; }
  const std::vector<std::string>& GetHeaders() const override { return FHeaders; }
  // The raw value of the first Set-Cookie header, empty when the answer has none.
  std::string GetCookies() const override { return RawSetCookie(FHeaders); }
  int GetStatusCode() const override { return FStatusCode; }
  // The reason phrase alone, e.g. "Not Found".
  std::string GetStatusText() const override { return FStatusText; }

 private:
  int FStatusCode;
  std::string FStatusText;
  std::vector<std::string> FHeaders;
  TMemoryStream FDocument;
};

void ApplyCommonOptions(CURL* curl, const TfxHttpRequestParams& AParams, TfxExchange& exchange) {
  const CURLcode code = ApplyExchangeOptions(curl, AParams.URL, exchange);
  if (code != CURLE_OK) throw SetupError(code);
  SetOption(curl, CURLOPT_CONNECTTIMEOUT_MS, kNoConnectTimeoutMs);
}

// With explicit credentials the proxy's own challenge picks the scheme, as WinHTTP lets it.
void ApplyProxy(CURL* curl, const TfxHttpRequestParams& AParams) {
  const CURLcode code = ApplyRecordProxy(
      curl, AParams, static_cast<long>(CURLAUTH_BASIC | CURLAUTH_DIGEST | CURLAUTH_NTLM));
  if (code != CURLE_OK) throw SetupError(code);
}

SlistPtr RequestHeaders(const TfxHttpRequestParams& AParams) {
  SlistPtr headers;
  // POST bodies go out at once, without waiting for a "100 Continue".
  Append(headers, "Expect:");
  Append(headers, "Accept-Encoding: identity");
  // Without a content type of the record none is sent (libcurl would add a form's).
  Append(headers, AParams.ContentType.empty()
                      ? std::string("Content-Type:")
                      : CurlHeaderLine("Content-Type=" + AParams.ContentType, kWinHttpTextPrefix));
  if (!AParams.Cookies.empty())
    Append(headers, CurlHeaderLine("Cookie=" + AParams.Cookies, kWinHttpTextPrefix));
  if (AParams.CustomHeaders) {
    for (const std::string& line : *AParams.CustomHeaders)
      Append(headers, CurlHeaderLine(line, kWinHttpTextPrefix));
  }
  return headers;
}

void ApplyMethod(CURL* curl, const TfxHttpRequestParams& AParams) {
  if (SameTextAscii(AParams.Method, "GET")) {
    if (!AParams.URLData.empty()) {
      throw com::EOleSysError(kWinHttpTextPrefix + std::string("a GET request carries no body"),
                              com::E_INVALIDARG);
    }
    SetOption(curl, CURLOPT_HTTPGET, 1L);
    return;
  }
  if (!SameTextAscii(AParams.Method, "POST")) {
    throw com::EOleSysError(
        kWinHttpTextPrefix + ("invalid request method \"" + AParams.Method + "\""),
        com::E_INVALIDARG);
  }
  const TBytes& body = AParams.URLData;
  SetOption(curl, CURLOPT_POST, 1L);
  SetOption(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  SetOption(curl, CURLOPT_POSTFIELDS,
            body.empty() ? kEmptyBody : reinterpret_cast<const char*>(body.data()));
}

// The client certificate and the server's verification; the certificate's own failures are
// this back end's COM errors too.
void ApplyTls(CURL* curl, TfxConnectionTls& tls, const std::string& url) {
  try {
    tls.Apply(curl, UrlHost(url));
  } catch (const EHttpLibError& e) {
    throw com::EOleSysError(e.Message(), WinHttpResultCode(e.CurlCode()));
  }
}

// One exchange on a handle of its own. Members are destroyed in reverse order, so the handle
// goes first, while everything its options point to still exists.
class TfxWinHttpExchange {
 public:
  TfxWinHttpExchange(const TfxHttpRequestParams& AParams, const std::string& certFile)
      : FParams(AParams),
        FTls(TfxTlsFiles{certFile, {}, {}, {}}, kWinHttpTextPrefix),
        FCurl(curl_easy_init()) {
    if (!FCurl) {
      throw com::EOleSysError(kWinHttpTextPrefix + std::string("cannot create a request"),
                              com::E_OUTOFMEMORY);
    }
  }

  IfxHttpResponsePtr Run() {
    CURL* curl = FCurl.get();
    ApplyCommonOptions(curl, FParams, FExchange);
    ApplyProxy(curl, FParams);
    FHeaders = RequestHeaders(FParams);
    SetOption(curl, CURLOPT_HTTPHEADER, FHeaders.get());
    if (IsHttps(FParams.URL)) ApplyTls(curl, FTls, FParams.URL);
    ApplyMethod(curl, FParams);

    const CURLcode code = curl_easy_perform(curl);
    if (FExchange.callbackError) std::rethrow_exception(FExchange.callbackError);
    if (code != CURLE_OK) ThrowExchangeError(code);

    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    return std::make_shared<TfxWinHttpResponse>(
        static_cast<int>(status), FExchange.head.StatusLine(), FExchange.head.TakeHeaders(),
        FExchange.body.TakeBytes());
  }

 private:
  [[noreturn]] void ThrowExchangeError(CURLcode code) const {
    std::string text =
        FExchange.errorText[0] != '\0' ? FExchange.errorText : curl_easy_strerror(code);
    long verifyResult = 0;
    curl_easy_getinfo(FCurl.get(), CURLINFO_SSL_VERIFYRESULT, &verifyResult);
    text = ScrubSecrets(std::move(text), {FParams.ProxyPassword, FTls.Password()});
    throw ExchangeError(text, WinHttpResultCode(code, verifyResult));
  }

  const TfxHttpRequestParams& FParams;
  TfxExchange FExchange;
  TfxConnectionTls FTls;
  SlistPtr FHeaders;
  CurlPtr FCurl;
};

class TfxWinHttpLib final : public IfxHttpLib {
 public:
  TfxWinHttpLib() {
    const CURLcode result = InitCurlOnce();
    if (result != CURLE_OK) throw SetupError(result);
  }

  IfxHttpResponsePtr DoRequest(const TfxHttpRequestParams& AParams) override {
    TfxWinHttpExchange exchange(AParams, ClientCertificateFile(Location()));
    return exchange.Run();
  }

  bool SameError(const std::exception& E, int AErrCode) const override {
    return IsWinHttpConnectionError(E, AErrCode);
  }

  // Only the client certificate's location counts: the key file, its password and the CA file
  // have no meaning for a certificate store and the system's trust store.
  void SSLConfigure(const std::string& AUserCertFile, const std::string& /*AUserCertPassFile*/,
                    const std::string& /*AUserCertPass*/,
                    const std::string& /*ACACertFile*/) override {
    const std::lock_guard lock(FLock);
    FClientCertLocation = AUserCertFile;
  }

 private:
  std::string Location() const {
    const std::lock_guard lock(FLock);
    return FClientCertLocation;
  }

  mutable std::mutex FLock;
  std::string FClientCertLocation;
};

}  // namespace

IfxHttpLibPtr CreateWinHttpLib() {
  return std::make_shared<TfxWinHttpLib>();
}

}  // namespace xel2
