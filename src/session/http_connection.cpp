/*
 * Implements the HTTP transport. The constructors read the HTTP section into
 * THttpConnectionSettings, choose a back end, and build one shared request object with its proxy
 * and TLS setup. Every server operation goes through FormRequest or BinaryRequest. These build the
 * body and headers and hand a Post lambda to Answer. Answer turns a non-200 status or a lost
 * connection into exceptions and returns the body as text, inflating it first when it is packed.
 * StartJob and CancelJob then pull one quoted attribute out of that text.
 */
#include "session/http_connection.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "http/http_params.h"
#include "http/pooled_http_lib.h"
#include "http/winhttp_lib.h"
#include "platform/unicode.h"
#include "session/client_params.h"
#include "session/payload.h"
#include "util/convert.h"
#include "util/exceptions.h"
#include "util/text_utils.h"
#include "util/xml_text.h"

namespace xel2 {

namespace {

constexpr const char* kHttpSection = "HTTP";

// The back end decides which exceptions count as connection errors of kConnectionErrorCategory.
bool IsConnectionError(const IfxHttpRequest& http, const std::exception& E) {
  return http.IsConnectionError(E, kConnectionErrorCategory);
}

// A back end may deliver an answer without a reason phrase (HTTP/2 has none); the user still
// gets a text that says what went wrong.
std::string StatusText(const IfxHttpResponse& response) {
  std::string text = response.GetStatusText();
  // For example, a 404 without a phrase reads "HTTP status 404".
  if (text.empty()) text = "HTTP status " + IntToStr(response.GetStatusCode());
  return text;
}

std::string BytesText(const TBytes& bytes) {
  // Copies the bytes unchanged, with no decoding; zero bytes inside the body stay in the string.
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace

std::string ReadHttpKey(const TMemIniFile* AIniFile, const std::string& AKey) {
  return ClientSetting(AIniFile, kHttpSection, AKey);
}

THttpConnectionSettings THttpConnectionSettings::Read(const TMemIniFile* AIniFile) {
  THttpConnectionSettings s;
  s.URL = ReadHttpKey(AIniFile, "URL");
  s.ProxyPort = ReadHttpKey(AIniFile, "ProxyPort");
  s.ProxyAuthentication = ReadHttpKey(AIniFile, "ProxyAuthentication");
  s.ProxyUser = ReadHttpKey(AIniFile, "ProxyUser");
  s.ProxyPassword = ReadHttpKey(AIniFile, "ProxyPassword");
  s.ProxyServer = ReadHttpKey(AIniFile, "ProxyServer");
  s.ProxyEnable = ReadHttpKey(AIniFile, "ProxyEnable");
  s.ClientPrivateKeyPass = ReadHttpKey(AIniFile, "ClientPrivateKeyPass");
  s.CACertificate = ReadHttpKey(AIniFile, "CACertificate");
  s.ClientPrivateKey = ReadHttpKey(AIniFile, "ClientPrivateKey");
  s.ClientCertificate = ReadHttpKey(AIniFile, "ClientCertificate");
  return s;
}

IfxHttpLibPtr CreateHttpLib(const std::string& AHttpLib) {
  // SameText ignores case, so "winhttp" selects it too; every other value falls to the pooled back
  // end.
  if (SameText(AHttpLib, "WINHTTP")) return CreateWinHttpLib();
  return CreateIndyHttpLib();
}

void SetupProxy(IfxHttpRequest& AHttp, const THttpConnectionSettings& ASettings) {
  // An explicit value other than TRUE, for example FALSE, keeps the proxy off even with
  // ProxyServer set; only an empty ProxyEnable lets ProxyServer alone turn it on.
  const bool enabled = SameText(ASettings.ProxyEnable, "TRUE") ||
                       (ASettings.ProxyEnable.empty() && !ASettings.ProxyServer.empty());
  if (!enabled) return;
  if (!ASettings.ProxyServer.empty()) {
    AHttp.SetProxyServer(ASettings.ProxyServer);
    AHttp.SetProxyPort(ASettings.ProxyPort);
  } else {
    // No server named, so the system proxy for the target URL is used.
    AHttp.UseSystemProxy(ASettings.URL);
  }
  const std::string& auth = ASettings.ProxyAuthentication;
  if (auth.empty() || SameText(auth, "AUTO")) {
    AHttp.SetProxyAutoAuth(true);
  } else if (SameText(auth, "TRUE") || SameText(auth, "MANUAL")) {
    AHttp.SetProxyAutoAuth(false);
    AHttp.SetProxyUserName(ASettings.ProxyUser);
    AHttp.SetProxyPassword(ASettings.ProxyPassword);
  }
}

int ParallelFilesSetting(const std::string& AText) {
  int64_t value = 0;
  // For example, " 32 " trims to 32 and clamps to 16, "0" clamps to 1, and "abc" gives 4.
  if (!TryStrToInt64(TrimBlanks(AText), value)) return kDefaultParallelFiles;
  return static_cast<int>(std::clamp<int64_t>(value, 1, kMaxParallelFiles));
}

TfxHTTPConnection::TfxHTTPConnection(const TMemIniFile* AIniFile)
    : TfxHTTPConnection(AIniFile, CreateHttpLib(ReadHttpKey(AIniFile, "HttpLib"))) {}

TfxHTTPConnection::TfxHTTPConnection(const TMemIniFile* AIniFile, IfxHttpLibPtr ALib) {
  const THttpConnectionSettings settings = THttpConnectionSettings::Read(AIniFile);
  // The request object must exist before SetupProxy below configures it.
  FHTTP = CreateHttpRequest(ALib);
  FURL = settings.URL;
  FParallelFiles = ParallelFilesSetting(ReadHttpKey(AIniFile, "ParallelFiles"));
  SetupProxy(*FHTTP, settings);
  // The certificate files and the key password go to the back end. The settings object ends with
  // this constructor, so none of the passwords stays in a member.
  ALib->SSLConfigure(settings.ClientCertificate, settings.ClientPrivateKey,
                     settings.ClientPrivateKeyPass, settings.CACertificate);
}

template <typename Post>
std::string TfxHTTPConnection::Answer(Post APost) {
  IfxHttpResponsePtr response;
  try {
    // APost returns false for a status other than 200; the status text of the response it filled
    // becomes the message.
    if (!APost(response)) throw Exception(StatusText(*response));
  } catch (const std::exception& E) {
    // The non-200 Exception thrown above passes this check too. Only errors the back end classes
    // as connection errors are rewrapped with kConnectionLostCode; all others are rethrown
    // unchanged.
    if (IsConnectionError(*FHTTP, E)) {
      throw ENError(std::string(kNoServerConnectionText) + ExceptionMessage(E),
                    kConnectionLostCode);
    }
    throw;
  }
  // Answers of file pieces are some 133 KB and come thousands of times in a row: a plain body
  // becomes text with one block copy, a packed one is inflated straight from the response.
  TMemoryStream& document = response->GetDocument();
  // The check reads the body's own bytes; a plain body is returned with no further copy through a
  // TBytes.
  if (!IsPackedPayload(document.Bytes())) return BytesText(document.Bytes());
  TBytes bytes;
  // The packed body is inflated straight from the response stream into bytes.
  ReadPayloadStream(document, bytes);
  return BytesText(bytes);
}

std::string TfxHTTPConnection::FormRequest(const std::string& AMethod, const std::string& AField,
                                           const Variant& AValue) {
  TfxHttpParams params;
  params.SetParam("method", AMethod);
  // The session number is loaded atomically once for this request.
  params.SetParam("sessionid", FSessionID.load());
  params.SetParam(AField, AValue);
  const std::string body = params.EncodeParams();
  // A form request sends no extra headers: it says so for its own exchange rather than
  // trusting the shared list, which a binary request on another thread may just have filled.
  static const std::vector<std::string> kNoHeaders;
  // Clearing the shared list only changes what it shows; this exchange sends kNoHeaders whatever
  // the list holds.
  FHTTP->GetCustomHeaders().Clear();
  return Answer(
      [&](IfxHttpResponsePtr& response) { return FHTTP->Post(FURL, body, kNoHeaders, response); });
}

std::string TfxHTTPConnection::BinaryRequest(const std::string& ATask) {
  TBytes bytes(ATask.begin(), ATask.end());
  // The task is copied first, so packing changes only the copy and ATask stays as given.
  PackPayload(bytes);
  // The method and the session travel as headers because the body is the packed task, not a form.
  const std::vector<std::string> headers = {"method=job_process",
                                            "sessionid=" + IntToStr(FSessionID.load())};
  // The shared list shows what the last request sent; the exchange itself sends its own copy,
  // so a form request on another thread clearing the list cannot strip these headers.
  FHTTP->GetCustomHeaders().Assign(headers);
  return Answer(
      [&](IfxHttpResponsePtr& response) { return FHTTP->Post(FURL, bytes, headers, response); });
}

void TfxHTTPConnection::ProcessJob(const std::string& ATask, bool ACompress, std::string& AData) {
  // ACompress selects the binary body; otherwise the task travels as the form field task.
  AData = ACompress ? BinaryRequest(ATask) : FormRequest("job_process", "task", ATask);
}

int32_t TfxHTTPConnection::StartJob(const std::string& ATask) {
  // Takes the text between job_id=" and the next quote; for example, job_id="17" gives 17.
  return ExtractIntVal(FormRequest("job_start", "task", ATask), "job_id=\"", "\"");
}

bool TfxHTTPConnection::CancelJob(int32_t AJob_ID) {
  // For example, ok="1" gives true, and ok="0" or a negative value gives false.
  return ExtractIntVal(FormRequest("job_cancel", "job_id", AJob_ID), "ok=\"", "\"") > 0;
}

void TfxHTTPConnection::GetJobStatus(int32_t AJob_ID, Variant& AStatus) {
  // The answer goes back as a string Variant, which TNServer::GetJobStatus parses as XML.
  AStatus = FormRequest("job_get_status", "job_id", AJob_ID);
}

void TfxHTTPConnection::FetchJob(int32_t AJob_ID, std::string& AData) {
  AData = FormRequest("job_fetch", "job_id", AJob_ID);
}

void TfxHTTPConnection::GetMetadata(const std::string& AProviderName, Variant& AData) {
  AData = FormRequest("get_metadata", "provider_name", AProviderName);
}

}  // namespace xel2
