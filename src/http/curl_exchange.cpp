#include "http/curl_exchange.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <string>
#include <string_view>

#include "platform/unicode.h"

namespace xel2 {

CURLcode InitCurlOnce() {
  static std::once_flag once;
  static CURLcode result = CURLE_OK;
  std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
  return result;
}

// A file piece answers about 133 KB; with curl's default of 16 KB every answer took eight reads
// and as many polls, and the system calls cost more than the copying.
constexpr long kReceiveBufferSize = 256 * 1024;

// The most room a Content-Length makes before the bytes arrive: the server's word is not
// trusted with more memory than this.
constexpr curl_off_t kMaxReservedBody = 16 * 1024 * 1024;

// Room for the whole body at once, so that a piece answer is copied once and never moved
// while it grows.
void ReserveForBody(TfxExchange& exchange) {
  curl_off_t length = -1;
  if (exchange.curl == nullptr ||
      curl_easy_getinfo(exchange.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK)
    return;
  if (length > 0) exchange.body.Reserve(static_cast<size_t>(std::min(length, kMaxReservedBody)));
}

size_t ReceiveBody(char* data, size_t size, size_t count, void* target) {
  auto& exchange = *static_cast<TfxExchange*>(target);
  try {
    if (exchange.body.Size() == 0) ReserveForBody(exchange);
    exchange.body.Write(data, size * count);
    return size * count;
  } catch (...) {
    exchange.callbackError = std::current_exception();
    return 0;
  }
}

size_t ReceiveHeader(char* data, size_t size, size_t count, void* target) {
  auto& exchange = *static_cast<TfxExchange*>(target);
  try {
    exchange.head.AddLine(std::string_view(data, size * count));
    return size * count;
  } catch (...) {
    exchange.callbackError = std::current_exception();
    return 0;
  }
}

void Append(SlistPtr& list, const std::string& line) {
  curl_slist* head = curl_slist_append(list.get(), line.c_str());
  if (head == nullptr) throw std::bad_alloc();
  // Appending to a list that has a head answers that same head.
  if (!list) list.reset(head);
}

CURLcode ApplyExchangeOptions(CURL* curl, const std::string& url, TfxExchange& exchange) {
  exchange.curl = curl;
  CURLcode code = curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // A redirect's Location comes from the server and is followed by the request layer, so only
  // these two schemes may ever be fetched.
  if (code == CURLE_OK) code = curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  if (code == CURLE_OK) {
    code = curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  }
  if (code == CURLE_OK) code = curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  // Requests run on worker threads; libcurl must not use signals for its time-outs there.
  if (code == CURLE_OK) code = curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  if (code == CURLE_OK) code = curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  if (code == CURLE_OK) code = curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, exchange.errorText);
  if (code == CURLE_OK) code = curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
  if (code == CURLE_OK) code = curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &ReceiveBody);
  if (code == CURLE_OK) {
    code = curl_easy_setopt(curl, CURLOPT_WRITEDATA, static_cast<void*>(&exchange));
  }
  if (code == CURLE_OK) code = curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &ReceiveHeader);
  if (code == CURLE_OK) {
    code = curl_easy_setopt(curl, CURLOPT_HEADERDATA, static_cast<void*>(&exchange));
  }
  return code;
}

CURLcode ApplyRecordProxy(CURL* curl, const TfxHttpRequestParams& AParams, long explicitAuth) {
  if (AParams.ProxyServer.empty()) return curl_easy_setopt(curl, CURLOPT_PROXY, "");
  const std::string proxy = ProxyUrl(AParams.ProxyServer, AParams.ProxyPort);
  CURLcode code = curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
  if (code == CURLE_OK) code = curl_easy_setopt(curl, CURLOPT_NOPROXY, "");
  if (code != CURLE_OK) return code;
  if (AParams.ProxyAutoAuth) {
    // Empty credentials stand for the logged-on user's own logon.
    code = curl_easy_setopt(curl, CURLOPT_PROXYAUTH,
                            static_cast<long>(CURLAUTH_NEGOTIATE | CURLAUTH_NTLM));
    return code == CURLE_OK ? curl_easy_setopt(curl, CURLOPT_PROXYUSERPWD, ":") : code;
  }
  code = curl_easy_setopt(curl, CURLOPT_PROXYAUTH, explicitAuth);
  if (code != CURLE_OK || AParams.ProxyUserName.empty()) return code;
  code = curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, AParams.ProxyUserName.c_str());
  return code == CURLE_OK
             ? curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, AParams.ProxyPassword.c_str())
             : code;
}

bool IsHttps(const std::string& url) {
  return url.size() >= 6 && SameTextAscii(std::string_view(url).substr(0, 6), "https:");
}

bool SavesErrno(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_FAILED_INIT:
    case CURLE_INTERFACE_FAILED:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
      return true;
    default:
      return false;
  }
}

}  // namespace xel2
