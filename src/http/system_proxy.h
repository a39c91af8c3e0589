// The proxy the user's system is set to use: the per-user "Internet Settings" of the registry,
// else the conventional proxy variables of the environment.
#pragma once

#include <string>
#include <string_view>

namespace xel2 {

// The registry key (below HKEY_CURRENT_USER) and value that hold the system proxy.
inline constexpr std::string_view kInternetSettingsKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
inline constexpr std::string_view kProxyServerValue = "ProxyServer";

// Reads the system proxy for requests to AForURL into Host and Port (both emptied first) and
// answers whether a host was found.
// - The user registry's string value ProxyServer of kInternetSettingsKey, read-only, when it
//   exists: split at its first ":" into host and port (both trimmed; no colon gives an empty
//   port). It decides alone, for every URL: an empty value means no proxy. The key's
//   ProxyEnable flag is not consulted and per-protocol lists are not split.
// - When that value does not exist: the proxy variables of the environment, chosen by
//   AForURL's scheme as curl chooses them: for an https URL https_proxy, HTTPS_PROXY; for any
//   other http_proxy alone (HTTP_PROXY is not read: a CGI program receives a request's "Proxy"
//   header under that name); then all_proxy, ALL_PROXY. The first that reads as a proxy by
//   ParseProxyVariable wins. no_proxy is not consulted.
// Any failure (an unreadable registry file, a value of another kind) answers false. Never
// throws. Any thread.
bool ReadSystemProxy(std::string& Host, std::string& Port, std::string_view AForURL);

// Host and port of a proxy variable in the form "host:port", "host" or a URL
// "http://user:password@host:port/" (scheme http or https, any case; a bracketed IPv6 host keeps
// its brackets). The user name and password are dropped: they never leave this function. False
// for an empty text, another scheme (a SOCKS proxy cannot be used as an HTTP one) or an empty
// host.
bool ParseProxyVariable(std::string_view AText, std::string& Host, std::string& Port);

}  // namespace xel2
