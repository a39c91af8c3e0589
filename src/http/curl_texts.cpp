/*
 * Builds the texts handed to libcurl and reads the ones it gives back: proxy URLs, request header
 * lines, cookie lines in both directions, error texts with secrets masked, and the response head
 * fed one line at a time. The helpers in the unnamed namespace do the character rules: IsToken for
 * header names, HasControlChar for names and cookie parts, and IsHeaderValueSafe for header
 * values. Each function works on strings alone and calls nothing of curl.
 */
#include "http/curl_texts.h"

#include <algorithm>

#include "util/convert.h"
#include "util/exceptions.h"

namespace xel2 {

namespace {

constexpr long kDefaultProxyPort = 80;
constexpr std::string_view kBlanks = " \t";
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kHttpOnlyPrefix = "#HttpOnly_";

// The result is empty when text is empty or made only of chars. For example, Trim("  a b ",
// kBlanks) is "a b".
std::string_view Trim(std::string_view text, std::string_view chars) {
  const size_t first = text.find_first_not_of(chars);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(chars) - first + 1);
}

std::string_view TrimLineEnd(std::string_view text) {
  // Any mix of trailing CR and LF is stripped, not just one CRLF.
  while (!text.empty() && kLineEnd.find(text.back()) != std::string_view::npos) {
    text.remove_suffix(1);
  }
  return text;
}

bool IsTokenChar(unsigned char c) {
  static constexpr std::string_view kPunctuation = "!#$%&'*+-.^_`|~";
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         kPunctuation.find(static_cast<char>(c)) != std::string_view::npos;
}

bool IsToken(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(),
                                      [](char c) { return IsTokenChar(static_cast<uint8_t>(c)); });
}

bool HasControlChar(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

bool IsHeaderValueSafe(std::string_view value) {
  // The explicit length of 3 puts the NUL in the set; a plain literal would end before it.
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::vector<std::string_view> SplitTabs(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  // Each tab starts a new field, so n tabs give n+1 fields. For example, "a\t\tb" gives "a", ""
  // and "b".
  for (size_t tab = line.find('\t'); tab != std::string_view::npos; tab = line.find('\t', start)) {
    fields.push_back(line.substr(start, tab - start));
    start = tab + 1;
  }
  fields.push_back(line.substr(start));
  return fields;
}

// "::1", "fe80::2" — an address that needs brackets before a port can follow it.
bool IsBareIpv6(std::string_view host) {
  static constexpr std::string_view kAddressChars = "0123456789abcdefABCDEF:.";
  // The test needs at least two colons and nothing but hex digits, colons and dots. So "host:8080"
  // or an already bracketed "[::1]" is left as it is.
  return std::count(host.begin(), host.end(), ':') >= 2 &&
         host.find_first_not_of(kAddressChars) == std::string_view::npos;
}

}  // namespace

long ProxyPortNumber(std::string_view portText) {
  int value = 0;
  // A text TryStrToInt rejects, as well as values such as 0 or 70000, all give 80.
  if (!TryStrToInt(portText, value) || value < 1 || value > 65535) return kDefaultProxyPort;
  return value;
}

std::string ProxyUrl(std::string_view host, std::string_view portText) {
  const bool bareIpv6 = IsBareIpv6(host);
  std::string url = "http://";
  url += bareIpv6 ? "[" + std::string(host) + "]" : std::string(host);
  url += ":" + std::to_string(ProxyPortNumber(portText));
  return url;
}

std::string CurlHeaderLine(std::string_view line, std::string_view textPrefix) {
  const size_t equals = line.find('=');
  const std::string_view name = line.substr(0, equals);
  const std::string_view value =
      equals == std::string_view::npos ? std::string_view() : line.substr(equals + 1);
  const std::string prefix(textPrefix);
  if (!IsToken(name)) {
    // A name holding control characters is left out of the message so it cannot break the error
    // text.
    throw Exception(HasControlChar(name)
                        ? prefix + "invalid request header"
                        : prefix + "invalid request header \"" + std::string(name) + "\"");
  }
  if (!IsHeaderValueSafe(value)) {
    throw Exception(prefix + "invalid value of the request header \"" + std::string(name) + "\"");
  }
  if (value.empty()) return std::string(name) + ";";
  return std::string(name) + ": " + std::string(value);
}

std::vector<std::string> CookieStoreLines(std::string_view cookies, std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  std::vector<std::string> lines;
  size_t start = 0;
  // Using <= lets an empty last part be visited. For "a=1;" the loop sees "a=1", then an empty
  // part that is skipped, and stops once start passes size.
  while (start <= cookies.size()) {
    const size_t end = std::min(cookies.find(';', start), cookies.size());
    const std::string_view part = Trim(cookies.substr(start, end - start), kBlanks);
    start = end + 1;
    const size_t equals = part.find('=');
    const std::string_view name = Trim(part.substr(0, equals), kBlanks);
    const std::string_view value = equals == std::string_view::npos
                                       ? std::string_view()
                                       : Trim(part.substr(equals + 1), kBlanks);
    if (name.empty() || HasControlChar(name) || HasControlChar(value)) continue;
    // domain, subdomains, path, secure, expiry (0: ends with the session), name, value
    lines.push_back(std::string(host) + "\tFALSE\t/\tFALSE\t0\t" + std::string(name) + "\t" +
                    std::string(value));
  }
  return lines;
}

std::string CookiesText(const std::vector<std::string>& storeLines) {
  std::string text;
  for (std::string_view line : storeLines) {
    // The prefix is removed first so that HttpOnly cookie lines are not skipped as "#" comments.
    if (line.starts_with(kHttpOnlyPrefix)) line.remove_prefix(kHttpOnlyPrefix.size());
    if (line.empty() || line.front() == '#') continue;
    const std::vector<std::string_view> fields = SplitTabs(line);
    // Field 5 is the name and field 6 the value. A line with exactly six fields gives an empty
    // value.
    if (fields.size() < 6) continue;
    if (!text.empty()) text += "; ";
    text += std::string(fields[5]) + "=" + (fields.size() > 6 ? std::string(fields[6]) : "");
  }
  return text;
}

std::string ScrubSecrets(std::string text, const std::vector<std::string_view>& secrets) {
  static constexpr std::string_view kMask = "*****";
  for (const std::string_view secret : secrets) {
    if (secret.empty()) continue;
    for (size_t at = text.find(secret); at != std::string::npos;
         at = text.find(secret, at + kMask.size())) {
      text.replace(at, secret.size(), kMask);
    }
  }
  return text;
}

void TfxResponseHead::AddLine(std::string_view rawLine) {
  const std::string_view line = TrimLineEnd(rawLine);
  if (line.starts_with("HTTP/")) {
    statusLine_ = std::string(line);
    // A new status line drops the headers gathered so far, so only the last answer's headers
    // remain.
    headers_.clear();
  } else if (line.empty()) {
    return;
  } else if (kBlanks.find(line.front()) != std::string_view::npos && !headers_.empty()) {
    headers_.back() += " " + std::string(Trim(line, kBlanks));
  } else {
    headers_.emplace_back(line);
  }
}

}  // namespace xel2
