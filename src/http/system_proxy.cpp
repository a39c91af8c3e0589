/*
 * Finds a proxy host and port for a URL. The current user's registry value comes first; only when
 * the key or value is absent are the environment variables tried, in the order curl reads them,
 * each one parsed by ParseProxyVariable. A registry value that exists but is not a string answers
 * false without trying the environment. Both outputs are cleared up front and again on any
 * exception, so on false they are always empty.
 */
#include "http/system_proxy.h"

#include <cstdlib>
#include <exception>
#include <optional>
#include <span>

#include "http/web_url.h"
#include "platform/registry_store.h"
#include "platform/unicode.h"

namespace xel2 {

namespace {

// As curl reads them: the scheme's own variable first, lower case before upper case.
constexpr const char* kHttpsProxyVariables[] = {"https_proxy", "HTTPS_PROXY", "all_proxy",
                                                "ALL_PROXY"};
constexpr const char* kHttpProxyVariables[] = {"http_proxy", "all_proxy", "ALL_PROXY"};

// Every byte up to and including space counts as blank, tabs and control characters included; the
// unsigned cast keeps bytes of 0x80 and above.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

// Splits at the first ":"; without one the port is empty.
void SplitHostPort(std::string_view text, std::string& Host, std::string& Port) {
  const size_t colon = text.find(':');
  Host = Trim(text.substr(0, colon));
  // For "proxy:8080 " this gives Host "proxy" and Port "8080"; for "proxy", substr(0, npos) takes
  // the whole text and Port stays empty.
  Port =
      colon == std::string_view::npos ? std::string() : std::string(Trim(text.substr(colon + 1)));
}

// Nothing when the key or the value does not exist; throws when the registry cannot be read.
std::optional<platform::RegValue> RegistryProxyValue() {
  const auto store = platform::RegistryStore::ForRoot(platform::RegistryRoot::CurrentUser,
                                                      platform::RegistryAccess::ReadOnly);
  return store.ReadValue(kInternetSettingsKey, kProxyServerValue);
}

bool IsString(const platform::RegValue& value) {
  return value.Type == platform::RegType::String || value.Type == platform::RegType::ExpandString;
}

bool ReadEnvironmentProxy(std::string& Host, std::string& Port, std::string_view forURL) {
  const std::span<const char* const> names =
      UrlScheme(forURL) == "https" ? std::span<const char* const>(kHttpsProxyVariables)
                                   : std::span<const char* const>(kHttpProxyVariables);
  for (const char* name : names) {
    const char* value = std::getenv(name);
    // A variable that is set but does not parse, e.g. one with a socks scheme, does not end the
    // search; the next name is tried.
    if (value != nullptr && ParseProxyVariable(value, Host, Port)) return true;
  }
  Host.clear();
  Port.clear();
  return false;
}

// The host and port part of a URL's authority, without the user information.
std::string_view Authority(std::string_view rest) {
  rest = rest.substr(0, rest.find_first_of("/?#"));
  const size_t at = rest.rfind('@');
  // rfind skips an "@" inside the user information: "user:p@ss@host:3128" gives "host:3128".
  return at == std::string_view::npos ? rest : rest.substr(at + 1);
}

}  // namespace

bool ParseProxyVariable(std::string_view AText, std::string& Host, std::string& Port) {
  Host.clear();
  Port.clear();
  std::string_view rest = Trim(AText);
  const size_t schemeEnd = rest.find("://");
  if (schemeEnd != std::string_view::npos) {
    const std::string_view scheme = rest.substr(0, schemeEnd);
    // Any other scheme is refused, with both outputs already empty.
    if (!SameTextAscii(scheme, "http") && !SameTextAscii(scheme, "https")) return false;
    rest.remove_prefix(schemeEnd + 3);
  }
  const std::string_view authority = Authority(rest);
  // A bracketed IPv6 literal cannot be split at its first colon: "[::1]:3128" gives Host "[::1]",
  // brackets kept, and Port "3128".
  if (authority.starts_with('[')) {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    Host = authority.substr(0, close + 1);
    const std::string_view after = authority.substr(close + 1);
    // Text after "]" that does not start with ":" is ignored.
    if (after.starts_with(':')) Port = after.substr(1);
  } else {
    SplitHostPort(authority, Host, Port);
  }
  // A port without a host is dropped, so a false result always leaves both outputs empty.
  if (Host.empty()) Port.clear();
  return !Host.empty();
}

bool ReadSystemProxy(std::string& Host, std::string& Port, std::string_view AForURL) {
  Host.clear();
  Port.clear();
  try {
    const std::optional<platform::RegValue> value = RegistryProxyValue();
    if (!value) return ReadEnvironmentProxy(Host, Port, AForURL);
    if (!IsString(*value)) return false;
    // The whole registry text is split at its first colon, e.g. "proxy.local:8080".
    SplitHostPort(value->Text, Host, Port);
    if (Host.empty()) Port.clear();
    return !Host.empty();
  } catch (const std::exception&) {
    Host.clear();
    Port.clear();
    return false;
  }
}

}  // namespace xel2
