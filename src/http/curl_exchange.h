// What every back end on libcurl needs for one exchange: the record curl's callbacks fill while
// it runs, the callbacks themselves and the list of request header lines.
#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <exception>
#include <memory>
#include <string>

#include "http/curl_texts.h"
#include "http/http_intf.h"
#include "util/memory_stream.h"

namespace xel2 {

// curl_global_init's result for this process; the first call runs it, on any thread.
CURLcode InitCurlOnce();

struct TfxExchange {
  // The handle the exchange runs on, asked for the answer's length as its body begins.
  CURL* curl = nullptr;
  char errorText[CURL_ERROR_SIZE] = {};
  TfxResponseHead head;
  TMemoryStream body;
  // What a callback raised; callbacks run inside libcurl, where nothing may be thrown.
  std::exception_ptr callbackError;
};

// CURLOPT_WRITEFUNCTION and CURLOPT_HEADERFUNCTION with a TfxExchange as their data.
size_t ReceiveBody(char* data, size_t size, size_t count, void* exchange);
size_t ReceiveHeader(char* data, size_t size, size_t count, void* exchange);

struct SlistFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using SlistPtr = std::unique_ptr<curl_slist, SlistFree>;

// Appends line to list (which may be empty); throws std::bad_alloc when curl cannot.
void Append(SlistPtr& list, const std::string& line);

// Sets what every exchange of ours has: the URL, only http and https fetched, HTTP/1.1, no
// redirect followed, no signals, no headers of a proxy's CONNECT answer, and exchange as the
// target of curl's error text and callbacks (curl keeps pointers to it until its options are
// reset). Gives the first failing CURLcode, CURLE_OK when all are set.
CURLcode ApplyExchangeOptions(CURL* curl, const std::string& url, TfxExchange& exchange);

// Sets curl's proxy options from the record: none at all for an empty ProxyServer (so the
// environment's http_proxy and its kin are never taken), else the record's proxy with the
// current user's own logon (Negotiate or NTLM) for ProxyAutoAuth, or explicitAuth (CURLAUTH_*
// bits) with the record's user name and password when a user name is given. Gives the first
// failing CURLcode, CURLE_OK when all are set.
CURLcode ApplyRecordProxy(CURL* curl, const TfxHttpRequestParams& AParams, long explicitAuth);

// Whether url's scheme is https, in any letter case.
bool IsHttps(const std::string& url);

// The failures for which libcurl saves the socket's errno (CURLINFO_OS_ERRNO); for the others
// the saved value is whatever an earlier transfer left behind.
bool SavesErrno(CURLcode code);

}  // namespace xel2
