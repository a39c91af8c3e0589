// The session's transport over HTTP: every server operation is one POST to the one configured
// URL, a form whose field method names the operation, or for a compressed job a binary body
// with the method and session number in request headers.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "http/http_intf.h"
#include "session/server_connection.h"
#include "util/ini_file.h"

namespace xel2 {

// The text that starts the error of a lost or refused connection to the server.
inline constexpr std::string_view kNoServerConnectionText =
    "Нет соединения с сервером приложений.\r\r";

// The value of AKey in section HTTP of AIniFile, or ClientIniParam(AKey) when AIniFile is null;
// a missing key reads as empty. Throws what ClientIniParam throws.
std::string ReadHttpKey(const TMemIniFile* AIniFile, const std::string& AKey);

// The INI keys of the transport but HttpLib, as TfxHTTPConnection reads them.
struct THttpConnectionSettings {
  std::string URL;
  std::string ProxyEnable;
  std::string ProxyServer;
  std::string ProxyPort;
  std::string ProxyAuthentication;
  std::string ProxyUser;
  std::string ProxyPassword;
  std::string ClientCertificate;
  std::string ClientPrivateKey;
  std::string ClientPrivateKeyPass;
  std::string CACertificate;

  // Every key by ReadHttpKey.
  static THttpConnectionSettings Read(const TMemIniFile* AIniFile);
};

// The files fetched at once by a download, as the HTTP section's key ParallelFiles gives
// them (blanks around it ignored): empty, not a decimal integer or beyond 64 bits
// kDefaultParallelFiles; below 1 one at a time; above kMaxParallelFiles that many, so a slip
// of the finger never opens hundreds of connections to the server.
inline constexpr int kDefaultParallelFiles = 4;
inline constexpr int kMaxParallelFiles = 16;
int ParallelFilesSetting(const std::string& AText);

// The back end that HttpLib names: "WINHTTP" (any case) the one-exchange back end
// (CreateWinHttpLib), every other value, empty included, the pooled one.
IfxHttpLibPtr CreateHttpLib(const std::string& AHttpLib);

// Applies the proxy keys to AHttp: only when ProxyEnable is "TRUE" (any case), or empty with
// ProxyServer set. Then ProxyServer and ProxyPort, or the system proxy when ProxyServer is
// empty; then ProxyAuthentication: empty or "AUTO" turns automatic authentication on, "TRUE"
// or "MANUAL" turns it off and sets ProxyUser and ProxyPassword, anything else sets nothing.
void SetupProxy(IfxHttpRequest& AHttp, const THttpConnectionSettings& ASettings);

// INServerConnection over HTTP. Guards: the session number is atomic, and a compressed job's
// headers travel with its own exchange, so the GUI thread and the job thread may call any
// operation at the same time. The proxy password and the private key's password are handed to
// the request object and the back end only; they never appear in a log line or an error.
//
// Every operation raises, for a final status other than 200, Exception(status text); for a
// transport error that the back end counts as a lost connection, ENError(kNoServerConnectionText
// + its message, kConnectionLostCode); other transport errors unchanged; a packed answer that
// cannot be inflated raises EDecompressionError.
class TfxHTTPConnection final : public INServerConnection {
 public:
  // Builds the back end that HttpLib names, then as below. AIniFile may be null (see
  // ReadHttpKey); it is only read here, not kept.
  explicit TfxHTTPConnection(const TMemIniFile* AIniFile);
  // Over ALib (not null): the request object, the URL, the proxy setup and the TLS files of
  // AIniFile's keys; HttpLib is not read.
  TfxHTTPConnection(const TMemIniFile* AIniFile, IfxHttpLibPtr ALib);

  std::string GetConnectionMode() override { return "HTTP"; }
  void Connect(const std::string&, bool) override {}
  void Disconnect() override { FSessionID = 0; }
  void SetSessionID(int64_t ASessionID) override { FSessionID = ASessionID; }
  void BeginClose() override {}
  // A binary request when ACompress (the task packed when longer than kPackThreshold), a form
  // request otherwise.
  void ProcessJob(const std::string& ATask, bool ACompress, std::string& AData) override;
  // The job_id value of the answer; throws Exception "XMLPr.ExtractVal:\rXML format error!"
  // when it has none, EConvertError when it is not a number.
  int32_t StartJob(const std::string& ATask) override;
  // Whether the answer's ok value is above 0; throws as StartJob.
  bool CancelJob(int32_t AJob_ID) override;
  // AStatus: the answer as text.
  void GetJobStatus(int32_t AJob_ID, Variant& AStatus) override;
  void FetchJob(int32_t AJob_ID, std::string& AData) override;
  // AData: the answer as text.
  void GetMetadata(const std::string& AProviderName, Variant& AData) override;
  // The key ParallelFiles, read once at construction (ParallelFilesSetting).
  int ParallelDownloads() override { return FParallelFiles; }

  // The request object with the proxy settings and the shared header list.
  IfxHttpRequest& HttpRequest() const { return *FHTTP; }
  const std::string& URL() const { return FURL; }

 private:
  std::string FormRequest(const std::string& AMethod, const std::string& AField,
                          const Variant& AValue);
  std::string BinaryRequest(const std::string& ATask);
  // Runs one POST (APost gives whether the status was 200) and reads the answer's text.
  template <typename Post>
  std::string Answer(Post APost);

  IfxHttpRequestPtr FHTTP;
  std::string FURL;
  std::atomic<int64_t> FSessionID{0};
  int FParallelFiles = kDefaultParallelFiles;
};

}  // namespace xel2
