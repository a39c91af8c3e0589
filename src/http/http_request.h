// The request object of the HTTP client: its settings, the one exchange path with the
// redirects, and the text decoding of answer bodies.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "http/header_list.h"
#include "http/http_intf.h"

namespace xel2 {

// At most this many exchanges per call: the first one and up to four redirects after it.
inline constexpr int kMaxExchanges = 5;

// The URL a 301/302 answer of an exchange to AFromURL leads to: its Location header, trimmed of
// blanks and resolved against AFromURL as a browser does (ResolveUrlReference: "/other",
// "next", "../x" and "//host/path" are read relative to it). None when the header is missing
// or empty, when the result does not parse, when it is not an http or https URL (an answer can
// never point the client at a local file), or when it would take an https exchange to plain
// http (the body would travel in clear).
std::optional<std::string> RedirectTarget(const IfxHttpResponse& AResponse,
                                          std::string_view AFromURL);

// The whole body as UTF-8 text: a UTF-8 byte-order mark, or a UTF-16 one (little- or big-
// endian), decides the encoding and is dropped; other bodies are read in the ANSI code page
// (platform/codepage.h, which throws std::system_error for an unknown code page). A last odd
// byte of a UTF-16 body is ignored.
std::string BodyText(const TBytes& ABody);

// IfxHttpRequest over one back end. The settings take a lock of their own, so any thread may
// read or change them while others run exchanges; an exchange copies them when it starts.
class TfxHttpRequest final : public IfxHttpRequest {
 public:
  // ALib must not be null; it is held for the object's life.
  explicit TfxHttpRequest(IfxHttpLibPtr ALib);

  std::string GetProxyServer() const override;
  void SetProxyServer(std::string AValue) override;
  std::string GetProxyPort() const override;
  void SetProxyPort(std::string AValue) override;
  bool GetProxyAutoAuth() const override;
  void SetProxyAutoAuth(bool AValue) override;
  std::string GetProxyUserName() const override;
  void SetProxyUserName(std::string AValue) override;
  std::string GetProxyPassword() const override;
  void SetProxyPassword(std::string AValue) override;
  std::string GetContentType() const override;
  void SetContentType(std::string AValue) override;
  TfxHeaderList& GetCustomHeaders() override { return FCustomHeaders; }

  bool Get(const std::string& AURL, const std::string& ACookies,
           IfxHttpResponsePtr& AResponse) override;
  // AText is emptied first and holds the body only on status 200; so are ACookies and AResult
  // of PostText.
  bool GetText(const std::string& AURL, const std::string& ACookies, std::string& AText) override;
  bool GetText(const std::string& AURL, std::string& AText) override;
  // The file is replaced atomically (platform/atomic_file.h); its folder must exist. A failure
  // to write throws std::system_error.
  bool GetFile(const std::string& AURL, const std::string& AFileName) override;
  bool Post(const std::string& AURL, const TBytes& AData, IfxHttpResponsePtr& AResponse,
            const std::string& ACookies) override;
  bool Post(const std::string& AURL, const TBytes& AData, const std::vector<std::string>& AHeaders,
            IfxHttpResponsePtr& AResponse) override;
  bool Post(const std::string& AURL, const std::string& AText,
            const std::vector<std::string>& AHeaders, IfxHttpResponsePtr& AResponse) override;
  bool Post(const std::string& AURL, const std::string& AText, IfxHttpResponsePtr& AResponse,
            const std::string& ACookies) override;
  bool PostText(const std::string& AURL, const std::string& AText, std::string& ACookies,
                std::string& AResult) override;
  bool PostText(const std::string& AURL, const std::string& AText, std::string& AResult) override;
  bool IsConnectionError(const std::exception& E, int AErrCode) const override;
  bool UseSystemProxy(std::string_view AForURL) override;

  // The one path of every exchange: the object's proxy settings always replace the record's,
  // a content type set on the object replaces the record's, and the record's CustomHeaders,
  // when absent, become a snapshot of the object's list. Then up to kMaxExchanges exchanges,
  // following each 301/302 to its RedirectTarget with the same method, body, headers and
  // cookies; a redirect without a target ends the loop. Answers the last exchange's response.
  // Transport errors of the back end pass through unchanged.
  IfxHttpResponsePtr Execute(TfxHttpRequestParams AParams);

 private:
  void ApplySettings(TfxHttpRequestParams& AParams) const;
  static TfxHttpRequestParams PostParams(const std::string& AURL, TBytes AData,
                                         std::string AContentType);

  const IfxHttpLibPtr FLib;
  mutable std::mutex FLock;  // guards the settings below
  std::string FProxyServer;
  std::string FProxyPort;
  bool FProxyAutoAuth = false;
  std::string FProxyUserName;
  std::string FProxyPassword;
  std::string FContentType;
  TfxHeaderList FCustomHeaders;
};

}  // namespace xel2
