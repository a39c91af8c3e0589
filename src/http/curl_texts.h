// The texts the pooled back end hands to libcurl and reads back from it, as plain functions
// over values so that each rule is checked without a network.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace xel2 {

// The port a proxy is reached on for the port text of a request: its integer value when that
// is a port number (1..65535), else 80 (also for an empty text).
long ProxyPortNumber(std::string_view portText);

// The proxy as curl's CURLOPT_PROXY wants it: "http://" + host + ":" + ProxyPortNumber(port).
// An IPv6 literal is put in brackets. The scheme is always given, so a host text never
// chooses another proxy protocol. host must not be empty.
std::string ProxyUrl(std::string_view host, std::string_view portText);

// The curl header line for one "name=value" line, split at its first "=": "name: value", or
// "name;" when the value is empty (curl's spelling of a header sent with an empty value; a
// line without "=" is such a header). Throws Exception for a name that is not an HTTP token
// or a value holding CR, LF or NUL, so no line can smuggle a second header into the request.
// The error text begins with textPrefix, the back end's own ("HTTP (INDY): "); the value never
// appears in it (it may be a credential).
std::string CurlHeaderLine(std::string_view line, std::string_view textPrefix);

// The lines for curl's CURLOPT_COOKIELIST (Netscape cookie-file form) that make every
// ";"-separated "name=value" part of cookies a session cookie of host, for every path.
// Parts are trimmed of blanks; a part without "=" is a name with an empty value; empty parts,
// parts without a name and parts holding control characters are left out. host is the URL's
// host as curl gives it; brackets of an IPv6 literal are dropped.
std::vector<std::string> CookieStoreLines(std::string_view cookies, std::string_view host);

// "name=value" of every cookie in curl's CURLINFO_COOKIELIST lines, in their order, joined by
// "; "; empty for no cookies. Lines that are not cookie lines are skipped.
std::string CookiesText(const std::vector<std::string>& storeLines);

// text with every occurrence of each non-empty secret replaced by "*****", for error texts
// that may echo what was handed to the library.
std::string ScrubSecrets(std::string text, const std::vector<std::string_view>& secrets);

// The head of the final answer, fed with the header lines curl delivers one by one (line ends
// included). Every status line starts a new head, so interim answers (100 Continue) and a
// proxy's answer to CONNECT leave nothing behind.
class TfxResponseHead {
 public:
  void AddLine(std::string_view rawLine);

  // The status line as received, without its line end ("HTTP/1.1 404 Not Found"); empty
  // before the first status line.
  const std::string& StatusLine() const { return statusLine_; }
  // "Name: value" lines of the final answer as received; folded continuation lines are
  // joined to the line they continue, with one blank.
  const std::vector<std::string>& Headers() const { return headers_; }
  std::vector<std::string> TakeHeaders() { return std::move(headers_); }

 private:
  std::string statusLine_;
  std::vector<std::string> headers_;
};

}  // namespace xel2
