/*
 * Tests ParseProxyVariable and ReadSystemProxy. When the user registry holds the proxy server
 * value under the internet settings key, that value alone decides: it is split at its first colon
 * for every URL, even when empty. Without the value, environment variables chosen by the URL's
 * scheme are read. A value of the wrong type, or a registry file that cannot be read, gives false
 * without reading the environment. The fixture gives each test its own registry and blanks all six
 * variables.
 */
#include "http/system_proxy.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/registry_store.h"
#include "settings/ks_registry_env.h"
#include "support/scoped_env.h"

namespace xel2 {
namespace {

using platform::RegValue;

// Blanking these to empty strings must count as unset, since "none set" expects false.
constexpr const char* kAllProxyVariables[] = {"https_proxy", "HTTPS_PROXY", "http_proxy",
                                              "HTTP_PROXY",  "all_proxy",   "ALL_PROXY"};

// EXPECT_EQ compares Found through the defaulted ==, and the << operator prints it when a
// comparison fails.
struct Found {
  bool ok;
  std::string host;
  std::string port;
  friend bool operator==(const Found&, const Found&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Found& f) {
    return os << f.ok << " '" << f.host << "' '" << f.port << "'";
  }
};

Found Parse(const std::string& text) {
  // Starting from "stale" proves failures clear the outputs. Every false case expects host and
  // port to be "".
  Found found{false, "stale", "stale"};
  found.ok = ParseProxyVariable(text, found.host, found.port);
  return found;
}

constexpr char kHttpsUrl[] = "https://server.local/srv";
constexpr char kHttpUrl[] = "http://server.local/srv";

// Each call reads the current registry and environment afresh.
Found Read(const std::string& forURL = kHttpsUrl) {
  Found found{false, "stale", "stale"};
  found.ok = ReadSystemProxy(found.host, found.port, forURL);
  return found;
}

TEST(ParseProxyVariableTest, TakesHostAndPortAndDropsCredentials) {
  struct Case {
    const char* name;
    std::string text;
    Found found;
  };
  const Case cases[] = {
      {"bare host and port", "proxy.local:3128", {true, "proxy.local", "3128"}},
      {"bare host", "proxy.local", {true, "proxy.local", ""}},
      {"URL with credentials and path",
       "http://user:p@ss@proxy.local:8080/x?y",
       {true, "proxy.local", "8080"}},
      {"https scheme in any case", " HTTPS://proxy.local:443 ", {true, "proxy.local", "443"}},
      {"URL without port", "http://proxy.local/", {true, "proxy.local", ""}},
      {"bracketed IPv6 host", "http://[::1]:3128", {true, "[::1]", "3128"}},
      {"bracketed IPv6 host without port", "[fe80::1]", {true, "[fe80::1]", ""}},
      {"SOCKS proxy is refused", "socks5://proxy.local:1080", {false, "", ""}},
      {"empty", "", {false, "", ""}},
      {"credentials only", "http://user:pw@/", {false, "", ""}},
      {"port only", ":3128", {false, "", ""}},
      {"unclosed bracket", "[::1:3128", {false, "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Parse(c.text), c.found);
  }
}

// Each test gets a registry of its own and an environment without proxy variables.
class SystemProxyTest : public ::testing::Test {
 protected:
  SystemProxyTest() {
    for (const char* name : kAllProxyVariables) env_.Set(name, "");
  }

  void WriteRegistryValue(const RegValue& value) {
    registry_.User().WriteValue(kInternetSettingsKey, kProxyServerValue, value);
  }

  testing::ScopedRegistryEnv registry_;
  testing::ScopedEnvVars env_;
};

// The variables set below must be ignored whenever the value exists. "http=a:1;https=b:2" splits
// at its first colon into host "http=a" and port "1;https=b:2", and blanks are trimmed.
TEST_F(SystemProxyTest, TheRegistryValueIsSplitAtItsFirstColonForEveryUrl) {
  struct Case {
    const char* name;
    std::string value;
    Found found;
  };
  const Case cases[] = {
      {"host and port", "proxy.local:3128", {true, "proxy.local", "3128"}},
      {"blanks around both", " proxy.local : 8080 ", {true, "proxy.local", "8080"}},
      {"host alone", "proxy.local", {true, "proxy.local", ""}},
      {"per-protocol list taken as one value",
       "http=a:1;https=b:2",
       {true, "http=a", "1;https=b:2"}},
      {"empty value: no proxy, the environment is not read", "", {false, "", ""}},
      {"port alone", ":3128", {false, "", ""}},
  };
  testing::ScopedEnvVars env;
  env.Set("https_proxy", "http://env.local:1");
  env.Set("http_proxy", "http://env.local:2");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteRegistryValue(RegValue::MakeString(c.value));
    EXPECT_EQ(Read(kHttpsUrl), c.found);
    EXPECT_EQ(Read(kHttpUrl), c.found);
  }
}

// The lookup goes through the lower-case scheme variable, then HTTPS_PROXY (never HTTP_PROXY),
// then all_proxy, then ALL_PROXY. A SOCKS value is skipped, and a URL without a scheme is treated
// as http.
TEST_F(SystemProxyTest, WithoutTheRegistryValueTheUrlsSchemeChoosesTheVariable) {
  struct Case {
    const char* name;
    std::string url;
    std::vector<std::pair<const char*, std::string>> variables;
    Found found;
  };
  const std::vector<std::pair<const char*, std::string>> both = {
      {"http_proxy", "http://plain.local:80"}, {"https_proxy", "http://u:pw@secure.local:3128/"}};
  const Case cases[] = {
      {"none set", kHttpsUrl, {}, {false, "", ""}},
      {"https URL: https_proxy", kHttpsUrl, both, {true, "secure.local", "3128"}},
      {"http URL: http_proxy", kHttpUrl, both, {true, "plain.local", "80"}},
      {"scheme in any case", "HTTPS://server.local/", both, {true, "secure.local", "3128"}},
      {"no scheme: as http", "server.local/srv", both, {true, "plain.local", "80"}},
      {"https URL: not http_proxy", kHttpsUrl, {{"http_proxy", "plain.local:80"}}, {false, "", ""}},
      {"http URL: not https_proxy", kHttpUrl, {{"https_proxy", "secure.local:1"}}, {false, "", ""}},
      {"https URL: upper-case form",
       kHttpsUrl,
       {{"HTTPS_PROXY", "upper.local:8080"}},
       {true, "upper.local", "8080"}},
      {"https URL: lower-case form first",
       kHttpsUrl,
       {{"HTTPS_PROXY", "upper.local:1"}, {"https_proxy", "lower.local:2"}},
       {true, "lower.local", "2"}},
      {"http URL: HTTP_PROXY is not read",
       kHttpUrl,
       {{"HTTP_PROXY", "upper.local:8080"}},
       {false, "", ""}},
      {"the scheme's variable before all_proxy",
       kHttpUrl,
       {{"all_proxy", "all.local:1080"}, {"http_proxy", "http.local:80"}},
       {true, "http.local", "80"}},
      {"http URL: all_proxy",
       kHttpUrl,
       {{"all_proxy", "all.local:1080"}},
       {true, "all.local", "1080"}},
      {"https URL: ALL_PROXY",
       kHttpsUrl,
       {{"ALL_PROXY", "all.local:1080"}},
       {true, "all.local", "1080"}},
      {"all_proxy before ALL_PROXY",
       kHttpsUrl,
       {{"ALL_PROXY", "upper.local:1"}, {"all_proxy", "lower.local:2"}},
       {true, "lower.local", "2"}},
      {"a SOCKS variable is passed over",
       kHttpsUrl,
       {{"https_proxy", "socks5h://socks.local:1080"}, {"all_proxy", "all.local:3128"}},
       {true, "all.local", "3128"}},
  };
  // The key exists but holds no proxy value, so the environment is read.
  registry_.User().CreateKey(kInternetSettingsKey);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScopedEnvVars env;
    for (const auto& [name, value] : c.variables) env.Set(name, value);
    EXPECT_EQ(Read(c.url), c.found);
  }
}

TEST_F(SystemProxyTest, AnUnreadableRegistryGivesFalseWithoutTheEnvironment) {
  testing::ScopedEnvVars env;
  env.Set("http_proxy", "http.local:3128");
  EXPECT_EQ(Read(kHttpUrl), (Found{true, "http.local", "3128"}));

  // A DWORD where a string belongs makes the registry unreadable, so the result is false although
  // http_proxy is set.
  WriteRegistryValue(RegValue::MakeDWord(1));
  EXPECT_EQ(Read(kHttpUrl), (Found{false, "", ""}));

  // Replacing the registry file with text that is not a registry file gives the same false.
  registry_.Dir().WriteFile("config/Brelvo/user.reg", "not a registry file\n");
  EXPECT_EQ(Read(kHttpUrl), (Found{false, "", ""}));
}

}  // namespace
}  // namespace xel2
