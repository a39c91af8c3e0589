// URLs read the way libcurl reads them, so that what the request layer decides about a URL
// and what the back end then fetches can never disagree.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace xel2 {

// The URL's scheme in lower case ("https"); empty when the URL is not an absolute URL.
std::string UrlScheme(std::string_view url);

// The URL's host as libcurl gives it (an IPv6 literal keeps its brackets); empty when the URL
// cannot be parsed.
std::string UrlHost(std::string_view url);

// The absolute URL that reference denotes when read against the absolute URL base, as
// RFC 3986 resolves it ("next", "../x", "/other", "//host/path", "?q" and absolute URLs),
// normalised and without a fragment (a fragment is never sent). A reference that is only a
// fragment denotes base itself. None when base or the result does not parse (an unknown scheme,
// blanks or control characters in it). The scheme is not judged here.
std::optional<std::string> ResolveUrlReference(std::string_view base, std::string_view reference);

}  // namespace xel2
