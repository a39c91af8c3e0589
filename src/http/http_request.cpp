/*
 * Implements the request object over an IfxHttpLib back end. The setters store the proxy and
 * content-type settings under FLock. Each Get and Post overload builds a TfxHttpRequestParams and
 * passes it to Execute, which copies those settings in, snapshots the header list unless headers
 * were passed, and repeats DoRequest while a followable 301 or 302 comes back. RedirectTarget
 * decides which Location may be followed, and BodyText turns a body into UTF-8 by its byte-order
 * mark. A true result means the final status is 200.
 */
#include "http/http_request.h"

#include <algorithm>
#include <initializer_list>
#include <stdexcept>
#include <string_view>

#include "http/system_proxy.h"
#include "http/web_url.h"
#include "platform/atomic_file.h"
#include "platform/codepage.h"
#include "platform/paths.h"
#include "platform/unicode.h"

namespace xel2 {

namespace {

constexpr std::string_view kOctetStream = "application/octet-stream";
constexpr std::string_view kFormUrlEncoded = "application/x-www-form-urlencoded;charset=utf-8";
constexpr int kStatusOk = 200;

// Strips bytes at or below space, control characters included, from both ends; bytes above 0x7F
// are kept.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

// Only 301 and 302 are followed; 303, 307 and 308 come back to the caller as responses.
bool IsRedirect(int status) {
  return status == 301 || status == 302;
}

bool IsOk(const IfxHttpResponsePtr& response) {
  return response->GetStatusCode() == kStatusOk;
}

// Starts at index 2 to skip the two-byte mark that BodyText has matched. A trailing odd byte is
// dropped: a 5-byte body gives one code unit, from bytes 2 and 3.
std::string Utf16Text(const TBytes& body, bool bigEndian) {
  std::u16string units;
  units.reserve(body.size() / 2);
  for (size_t i = 2; i + 1 < body.size(); i += 2) {
    const auto first = static_cast<char16_t>(body[i]);
    const auto second = static_cast<char16_t>(body[i + 1]);
    // Pairs bytes in the stated order: 0x41 0x00 read little-endian gives U+0041.
    units += bigEndian ? static_cast<char16_t>(first << 8 | second)
                       : static_cast<char16_t>(second << 8 | first);
  }
  return Utf16ToUtf8(units);
}

bool HasPrefix(const TBytes& body, std::initializer_list<uint8_t> prefix) {
  // The size check comes first, so std::equal never reads past a short body.
  return body.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), body.begin());
}

}  // namespace

std::optional<std::string> RedirectTarget(const IfxHttpResponse& AResponse,
                                          std::string_view AFromURL) {
  // Only the first Location header counts; its value keeps the blank after the colon, which Trim
  // then removes.
  const std::optional<std::string> location = FindHeaderValue(AResponse.GetHeaders(), "Location");
  if (!location) return std::nullopt;
  const std::string_view reference = Trim(*location);
  if (reference.empty()) return std::nullopt;
  // A relative reference is resolved against the URL that produced the redirect.
  std::optional<std::string> target = ResolveUrlReference(AFromURL, reference);
  if (!target) return std::nullopt;
  const std::string scheme = UrlScheme(*target);
  // A target that is neither http nor https is not followed, so the 3xx becomes the final
  // response.
  if (scheme != "http" && scheme != "https") return std::nullopt;
  // A move from https to http is refused, so each step keeps TLS once it is in use; a move from
  // http to https is allowed.
  if (scheme == "http" && UrlScheme(AFromURL) == "https") return std::nullopt;
  return target;
}

std::string BodyText(const TBytes& ABody) {
  // A UTF-8 mark is dropped and the rest is taken as UTF-8. A body with no recognised mark is
  // converted from the ANSI code page.
  if (HasPrefix(ABody, {0xEF, 0xBB, 0xBF})) return std::string(ABody.begin() + 3, ABody.end());
  if (HasPrefix(ABody, {0xFF, 0xFE})) return Utf16Text(ABody, false);
  if (HasPrefix(ABody, {0xFE, 0xFF})) return Utf16Text(ABody, true);
  return platform::AnsiToUtf8(
      std::string_view(reinterpret_cast<const char*>(ABody.data()), ABody.size()));
}

std::optional<std::string> FindHeaderValue(const std::vector<std::string>& headers,
                                           std::string_view name) {
  for (const std::string& line : headers) {
    const size_t colon = line.find(':');
    // The name is compared whole up to the colon, so "Location" does not match "Location2", and a
    // blank before the colon prevents a match.
    if (colon != std::string::npos && SameText(std::string_view(line).substr(0, colon), name)) {
      return line.substr(colon + 1);
    }
  }
  return std::nullopt;
}

IfxHttpRequestPtr CreateHttpRequest(IfxHttpLibPtr ALib) {
  return std::make_shared<TfxHttpRequest>(std::move(ALib));
}

TfxHttpRequest::TfxHttpRequest(IfxHttpLibPtr ALib) : FLib(std::move(ALib)) {
  // Null is rejected here, so every later FLib call can dereference it without a check.
  if (!FLib) throw std::invalid_argument("TfxHttpRequest needs a back end");
}

std::string TfxHttpRequest::GetProxyServer() const {
  std::lock_guard lock(FLock);
  return FProxyServer;
}

void TfxHttpRequest::SetProxyServer(std::string AValue) {
  std::lock_guard lock(FLock);
  FProxyServer = std::move(AValue);
}

std::string TfxHttpRequest::GetProxyPort() const {
  std::lock_guard lock(FLock);
  return FProxyPort;
}

void TfxHttpRequest::SetProxyPort(std::string AValue) {
  std::lock_guard lock(FLock);
  FProxyPort = std::move(AValue);
}

bool TfxHttpRequest::GetProxyAutoAuth() const {
  std::lock_guard lock(FLock);
  return FProxyAutoAuth;
}

void TfxHttpRequest::SetProxyAutoAuth(bool AValue) {
  std::lock_guard lock(FLock);
  FProxyAutoAuth = AValue;
}

std::string TfxHttpRequest::GetProxyUserName() const {
  std::lock_guard lock(FLock);
  return FProxyUserName;
}

void TfxHttpRequest::SetProxyUserName(std::string AValue) {
  std::lock_guard lock(FLock);
  FProxyUserName = std::move(AValue);
}

std::string TfxHttpRequest::GetProxyPassword() const {
  std::lock_guard lock(FLock);
  return FProxyPassword;
}

void TfxHttpRequest::SetProxyPassword(std::string AValue) {
  std::lock_guard lock(FLock);
  FProxyPassword = std::move(AValue);
}

std::string TfxHttpRequest::GetContentType() const {
  std::lock_guard lock(FLock);
  return FContentType;
}

void TfxHttpRequest::SetContentType(std::string AValue) {
  std::lock_guard lock(FLock);
  FContentType = std::move(AValue);
}

void TfxHttpRequest::ApplySettings(TfxHttpRequestParams& AParams) const {
  // The settings are copied under one lock, so an exchange sees one consistent set even while
  // another thread changes them. An empty content type leaves the one the caller chose.
  std::lock_guard lock(FLock);
  AParams.ProxyServer = FProxyServer;
  AParams.ProxyPort = FProxyPort;
  AParams.ProxyAutoAuth = FProxyAutoAuth;
  AParams.ProxyUserName = FProxyUserName;
  AParams.ProxyPassword = FProxyPassword;
  if (!FContentType.empty()) AParams.ContentType = FContentType;
}

// AParams is taken by value, so redirects change its URL without touching the caller's record.
IfxHttpResponsePtr TfxHttpRequest::Execute(TfxHttpRequestParams AParams) {
  ApplySettings(AParams);
  // Absent headers mean the object's list: Lines copies it under the list's own lock, and that
  // copy serves every redirect of the exchange. Passed headers, even an empty set, replace the
  // list.
  if (!AParams.CustomHeaders) AParams.CustomHeaders = FCustomHeaders.Lines();
  IfxHttpResponsePtr response;
  // At most kMaxExchanges requests are sent; if the last one is still a redirect, that 3xx is
  // returned.
  for (int exchange = 0; exchange < kMaxExchanges; ++exchange) {
    response = FLib->DoRequest(AParams);
    // Method, body and headers go to each target unchanged, so a redirected POST is sent again as
    // a POST.
    if (!IsRedirect(response->GetStatusCode())) break;
    std::optional<std::string> target = RedirectTarget(*response, AParams.URL);
    // A redirect without a followable Location is returned as it is.
    if (!target) break;
    AParams.URL = std::move(*target);
  }
  return response;
}

TfxHttpRequestParams TfxHttpRequest::PostParams(const std::string& AURL, TBytes AData,
                                                std::string AContentType) {
  // Cookies, headers and proxy fields stay empty here; callers and ApplySettings fill them in.
  TfxHttpRequestParams params;
  params.Method = "POST";
  params.URL = AURL;
  params.URLData = std::move(AData);
  params.ContentType = std::move(AContentType);
  return params;
}

bool TfxHttpRequest::Get(const std::string& AURL, const std::string& ACookies,
                         IfxHttpResponsePtr& AResponse) {
  TfxHttpRequestParams params;
  params.Method = "GET";
  params.URL = AURL;
  params.Cookies = ACookies;
  AResponse = Execute(std::move(params));
  return IsOk(AResponse);
}

bool TfxHttpRequest::GetText(const std::string& AURL, const std::string& ACookies,
                             std::string& AText) {
  // AText is cleared first, so it stays empty after a non-200 status or an exception from the back
  // end.
  AText.clear();
  IfxHttpResponsePtr response;
  if (!Get(AURL, ACookies, response)) return false;
  AText = BodyText(response->GetDocument().Bytes());
  return true;
}

bool TfxHttpRequest::GetText(const std::string& AURL, std::string& AText) {
  return GetText(AURL, std::string(), AText);
}

bool TfxHttpRequest::GetFile(const std::string& AURL, const std::string& AFileName) {
  IfxHttpResponsePtr response;
  // GetFile sends no cookies, and nothing is written unless the status is 200.
  if (!Get(AURL, std::string(), response)) return false;
  const TBytes& body = response->GetDocument().Bytes();
  // The file name goes through ResolvePath before the body is written.
  platform::WriteFileAtomically(
      platform::ResolvePath(AFileName),
      std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
  return true;
}

bool TfxHttpRequest::Post(const std::string& AURL, const TBytes& AData,
                          IfxHttpResponsePtr& AResponse, const std::string& ACookies) {
  // The byte overloads always ask for application/octet-stream; ApplySettings still replaces it
  // when the object has its own content type.
  TfxHttpRequestParams params = PostParams(AURL, AData, std::string(kOctetStream));
  params.Cookies = ACookies;
  AResponse = Execute(std::move(params));
  return IsOk(AResponse);
}

bool TfxHttpRequest::Post(const std::string& AURL, const TBytes& AData,
                          const std::vector<std::string>& AHeaders, IfxHttpResponsePtr& AResponse) {
  TfxHttpRequestParams params = PostParams(AURL, AData, std::string(kOctetStream));
  // AHeaders, even when empty, becomes the exchange's whole header list, and the object's list is
  // never read.
  params.CustomHeaders = AHeaders;
  AResponse = Execute(std::move(params));
  return IsOk(AResponse);
}

bool TfxHttpRequest::Post(const std::string& AURL, const std::string& AText,
                          IfxHttpResponsePtr& AResponse, const std::string& ACookies) {
  // AText's bytes go out unchanged, with no conversion.
  TfxHttpRequestParams params =
      PostParams(AURL, TBytes(AText.begin(), AText.end()), std::string(kFormUrlEncoded));
  params.Cookies = ACookies;
  AResponse = Execute(std::move(params));
  return IsOk(AResponse);
}

bool TfxHttpRequest::Post(const std::string& AURL, const std::string& AText,
                          const std::vector<std::string>& AHeaders, IfxHttpResponsePtr& AResponse) {
  TfxHttpRequestParams params =
      PostParams(AURL, TBytes(AText.begin(), AText.end()), std::string(kFormUrlEncoded));
  params.CustomHeaders = AHeaders;
  AResponse = Execute(std::move(params));
  return IsOk(AResponse);
}

bool TfxHttpRequest::PostText(const std::string& AURL, const std::string& AText,
                              std::string& ACookies, std::string& AResult) {
  // Both outputs are cleared before the exchange, so they stay empty on any failure; this request
  // itself sends no cookies.
  ACookies.clear();
  AResult.clear();
  IfxHttpResponsePtr response;
  if (!Post(AURL, AText, response, std::string())) return false;
  ACookies = response->GetCookies();
  AResult = BodyText(response->GetDocument().Bytes());
  return true;
}

bool TfxHttpRequest::PostText(const std::string& AURL, const std::string& AText,
                              std::string& AResult) {
  std::string cookies;
  // The response's cookies are read into a local and dropped.
  return PostText(AURL, AText, cookies, AResult);
}

bool TfxHttpRequest::IsConnectionError(const std::exception& E, int AErrCode) const {
  return FLib->SameError(E, AErrCode);
}

bool TfxHttpRequest::UseSystemProxy(std::string_view AForURL) {
  std::string host;
  std::string port;
  // The settings stay unchanged when no system proxy is found. Host and port are then set together
  // under one lock, so a concurrent exchange sees either both old values or both new ones.
  if (!ReadSystemProxy(host, port, AForURL)) return false;
  std::lock_guard lock(FLock);
  FProxyServer = std::move(host);
  FProxyPort = std::move(port);
  return true;
}

}  // namespace xel2
