#include "http/web_url.h"

#include <curl/curl.h>

#include <memory>

namespace xel2 {

namespace {

struct UrlFree {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlPtr = std::unique_ptr<CURLU, UrlFree>;

struct CurlTextFree {
  void operator()(char* text) const { curl_free(text); }
};

// Null when the text is not an absolute URL libcurl can fetch or name.
UrlPtr Parse(std::string_view url) {
  UrlPtr parsed(curl_url());
  if (!parsed ||
      curl_url_set(parsed.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK) {
    return nullptr;
  }
  return parsed;
}

std::optional<std::string> Part(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, 0) != CURLUE_OK) return std::nullopt;
  const std::unique_ptr<char, CurlTextFree> owned(text);
  return std::string(owned.get());
}

std::string PartOrEmpty(std::string_view url, CURLUPart part) {
  const UrlPtr parsed = Parse(url);
  return parsed ? Part(parsed.get(), part).value_or(std::string()) : std::string();
}

}  // namespace

std::string UrlScheme(std::string_view url) {
  return PartOrEmpty(url, CURLUPART_SCHEME);
}

std::string UrlHost(std::string_view url) {
  return PartOrEmpty(url, CURLUPART_HOST);
}

std::optional<std::string> ResolveUrlReference(std::string_view base, std::string_view reference) {
  const UrlPtr url = Parse(base);
  if (!url) return std::nullopt;
  // libcurl reads an empty reference as the base's folder; RFC 3986 reads it as the base.
  const std::string_view withoutFragment = reference.substr(0, reference.find('#'));
  if (!withoutFragment.empty() &&
      curl_url_set(url.get(), CURLUPART_URL, std::string(withoutFragment).c_str(), 0) !=
          CURLUE_OK) {
    return std::nullopt;
  }
  if (curl_url_set(url.get(), CURLUPART_FRAGMENT, nullptr, 0) != CURLUE_OK) return std::nullopt;
  return Part(url.get(), CURLUPART_URL);
}

}  // namespace xel2
