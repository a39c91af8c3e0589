#include "servintf/locations.h"

namespace xel2::servintf {

namespace {

constexpr std::string_view kCorbaloc = "corbaloc:";
constexpr std::string_view kBlanks = " \t\r\n";

std::string_view Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

std::string SslAddress(std::string_view address) {
  if (address.starts_with("iiop:")) return "ssliop:" + std::string(address.substr(5));
  if (address.starts_with(":")) return "ssliop" + std::string(address);
  return std::string(address);
}

}  // namespace

std::vector<std::string> SplitLocations(std::string_view text) {
  std::vector<std::string> locations;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = std::min(text.find(';', start), text.size());
    const std::string_view location = Trimmed(text.substr(start, end - start));
    if (!location.empty()) locations.emplace_back(location);
    start = end + 1;
  }
  return locations;
}

std::string SslLocation(std::string_view location) {
  if (!location.starts_with(kCorbaloc)) return std::string(location);
  const std::string_view rest = location.substr(kCorbaloc.size());
  const size_t slash = rest.find('/');
  const std::string_view addresses = rest.substr(0, slash);
  std::string out(kCorbaloc);
  size_t start = 0;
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
