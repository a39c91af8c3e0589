/*
 * Splits a location text on ";" and rewrites the addresses of a corbaloc location for TLS one by
 * one, leaving the object key after the first "/" untouched.
 */
#include "servintf/locations.h"

#include "util/text_utils.h"

namespace xel2::servintf {

namespace {

constexpr std::string_view kCorbaloc = "corbaloc:";
// Gives one address in its ssliop form; an address with any other protocol, ssliop included, comes
// back as it was.
std::string SslAddress(std::string_view address) {
  if (address.starts_with("iiop:")) return "ssliop:" + std::string(address.substr(5));
  if (address.starts_with(":")) return "ssliop" + std::string(address);
  return std::string(address);
}

}  // namespace

std::vector<std::string> SplitLocations(std::string_view text) {
  std::vector<std::string> locations;
  for (const std::string_view location : SplitTrimmed(text, ';')) locations.emplace_back(location);
  return locations;
}

std::string SslLocation(std::string_view location) {
  if (!location.starts_with(kCorbaloc)) return std::string(location);
  const std::string_view rest = location.substr(kCorbaloc.size());
  const size_t slash = rest.find('/');
  const std::string_view addresses = rest.substr(0, slash);
  std::string out(kCorbaloc);
  size_t start = 0;
  // The "<=" keeps one pass for an empty address list and for a trailing comma. Example:
  // "corbaloc:iiop:h1:1,:h2:2/Key" gives "ssliop:h1:1", then ",ssliop:h2:2", then "/Key".
  while (start <= addresses.size()) {
    const size_t comma = std::min(addresses.find(',', start), addresses.size());
    if (start > 0) out += ',';
    out += SslAddress(addresses.substr(start, comma - start));
    start = comma + 1;
  }
  if (slash != std::string_view::npos) out += rest.substr(slash);
  return out;
}

}  // namespace xel2::servintf
