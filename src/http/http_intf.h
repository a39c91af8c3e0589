// The HTTP client seen by its callers: the description of one exchange, the back end that
// performs exchanges, its answers, and the request object that keeps the settings and follows
// redirects.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/header_list.h"
#include "util/memory_stream.h"

namespace xel2 {

// One exchange. A fresh record has every field empty, false or absent except Method and URL.
struct TfxHttpRequestParams {
  std::string Method;  // "GET" or "POST"
  std::string URL;     // absolute
  TBytes URLData;      // request body, empty for GET
  std::string ContentType;
  std::string Cookies;  // "name=value" pairs separated by ";"
  // Extra request headers, "name=value" lines, each split at its first "=". The record owns
  // its copy, so an exchange never sees a list that another thread is changing.
  std::optional<std::vector<std::string>> CustomHeaders;
  std::string ProxyServer;  // empty: no proxy
  std::string ProxyPort;    // decimal text
  bool ProxyAutoAuth = false;
  std::string ProxyUserName;
  std::string ProxyPassword;
};

// One exchange's answer. Independent of the back end's connection that produced it; owns its
// body. Any thread may read it, one at a time.
class IfxHttpResponse {
 public:
  virtual ~IfxHttpResponse() = default;
  // The body; the stream belongs to the response.
  virtual TMemoryStream& GetDocument() = 0;
  // "Name: value" lines as they arrived (the value keeps the blank after the colon).
  virtual const std::vector<std::string>& GetHeaders() const = 0;
  virtual std::string GetCookies() const = 0;
  virtual int GetStatusCode() const = 0;
  virtual std::string GetStatusText() const = 0;
};
using IfxHttpResponsePtr = std::shared_ptr<IfxHttpResponse>;

// The value of the header of that name (compared ignoring case) in "Name: value" lines: the
// text after the first ":" of the first such line, unchanged; none when absent.
std::optional<std::string> FindHeaderValue(const std::vector<std::string>& headers,
                                           std::string_view name);

// Performs single exchanges. Thread-safe: several threads may run DoRequest at once.
class IfxHttpLib {
 public:
  virtual ~IfxHttpLib() = default;
  // Exactly one exchange; redirects are not followed (a 3xx comes back as a response). Raises
  // an Exception on transport failure.
  virtual IfxHttpResponsePtr DoRequest(const TfxHttpRequestParams& AParams) = 0;
  // Whether E is, for this back end, an error of category AErrCode. The one category in use is
  // 901: no connection to the server could be made or kept.
  virtual bool SameError(const std::exception& E, int AErrCode) const = 0;
  // Client certificate file, private key file, private key password and CA certificate file
  // for HTTPS; call before the first exchange.
  virtual void SSLConfigure(const std::string& AUserCertFile, const std::string& AUserCertPassFile,
                            const std::string& AUserCertPass, const std::string& ACACertFile) = 0;
};
using IfxHttpLibPtr = std::shared_ptr<IfxHttpLib>;

// The category of SameError for a connection that could not be made or kept.
inline constexpr int kConnectionErrorCategory = 901;

// Keeps the proxy settings, content type and header list, and runs every exchange through one
// path that follows up to five 301/302 redirects. Any thread may call the exchange operations
// at once; the settings are meant to be set before the first exchange. Boolean results of the
// exchange operations are true exactly when the final status is 200; other statuses are not
// exceptions here.
class IfxHttpRequest {
 public:
  virtual ~IfxHttpRequest() = default;

  virtual std::string GetProxyServer() const = 0;
  virtual void SetProxyServer(std::string AValue) = 0;
  virtual std::string GetProxyPort() const = 0;
  virtual void SetProxyPort(std::string AValue) = 0;
  virtual bool GetProxyAutoAuth() const = 0;
  virtual void SetProxyAutoAuth(bool AValue) = 0;
  virtual std::string GetProxyUserName() const = 0;
  virtual void SetProxyUserName(std::string AValue) = 0;
  virtual std::string GetProxyPassword() const = 0;
  virtual void SetProxyPassword(std::string AValue) = 0;
  // Not empty: replaces the content type of every exchange.
  virtual std::string GetContentType() const = 0;
  virtual void SetContentType(std::string AValue) = 0;
  // The object's own header list; an exchange sends the lines it holds when the exchange
  // starts.
  virtual TfxHeaderList& GetCustomHeaders() = 0;

  virtual bool Get(const std::string& AURL, const std::string& ACookies,
                   IfxHttpResponsePtr& AResponse) = 0;
  virtual bool GetText(const std::string& AURL, const std::string& ACookies,
                       std::string& AText) = 0;
  virtual bool GetText(const std::string& AURL, std::string& AText) = 0;
  // On status 200 writes the body to AFileName (created or truncated); else touches nothing.
  virtual bool GetFile(const std::string& AURL, const std::string& AFileName) = 0;
  // POST of raw bytes, content type "application/octet-stream".
  virtual bool Post(const std::string& AURL, const TBytes& AData, IfxHttpResponsePtr& AResponse,
                    const std::string& ACookies) = 0;
  // As above, sending AHeaders instead of the object's header list: a caller whose headers
  // belong to this one exchange passes them here, so no other thread's exchange sends them.
  virtual bool Post(const std::string& AURL, const TBytes& AData,
                    const std::vector<std::string>& AHeaders, IfxHttpResponsePtr& AResponse) = 0;
  // POST of AText as UTF-8, content type "application/x-www-form-urlencoded;charset=utf-8".
  virtual bool Post(const std::string& AURL, const std::string& AText,
                    IfxHttpResponsePtr& AResponse, const std::string& ACookies) = 0;
  // As above, sending AHeaders (none when empty) instead of the object's header list.
  virtual bool Post(const std::string& AURL, const std::string& AText,
                    const std::vector<std::string>& AHeaders, IfxHttpResponsePtr& AResponse) = 0;
  virtual bool PostText(const std::string& AURL, const std::string& AText, std::string& ACookies,
                        std::string& AResult) = 0;
  virtual bool PostText(const std::string& AURL, const std::string& AText,
                        std::string& AResult) = 0;
  // The back end's SameError.
  virtual bool IsConnectionError(const std::exception& E, int AErrCode) const = 0;
  // Reads the system proxy for requests to AForURL (ReadSystemProxy: the URL's scheme chooses
  // among the environment's variables); when found, sets the proxy host and port. Gives
  // whether found.
  virtual bool UseSystemProxy(std::string_view AForURL) = 0;
};
using IfxHttpRequestPtr = std::shared_ptr<IfxHttpRequest>;

// A new request object over ALib (not null).
IfxHttpRequestPtr CreateHttpRequest(IfxHttpLibPtr ALib);

}  // namespace xel2
