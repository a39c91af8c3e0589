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

constexpr const char* kAllProxyVariables[] = {"https_proxy", "HTTPS_PROXY", "http_proxy",
                                              "HTTP_PROXY",  "all_proxy",   "ALL_PROXY"};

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
  Found found{false, "stale", "stale"};
  found.ok = ParseProxyVariable(text, found.host, found.port);
  return found;
}

Found Read() {
  Found found{false, "stale", "stale"};
  found.ok = ReadSystemProxy(found.host, found.port);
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

TEST_F(SystemProxyTest, TheRegistryValueIsSplitAtItsFirstColon) {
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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteRegistryValue(RegValue::MakeString(c.value));
    EXPECT_EQ(Read(), c.found);
  }
}

TEST_F(SystemProxyTest, WithoutTheRegistryValueTheEnvironmentIsRead) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, std::string>> variables;
    Found found;
  };
  const Case cases[] = {
      {"none set", {}, {false, "", ""}},
      {"https_proxy first",
       {{"http_proxy", "http://plain.local:80"}, {"https_proxy", "http://u:pw@secure.local:3128/"}},
       {true, "secure.local", "3128"}},
      {"upper-case form", {{"HTTP_PROXY", "upper.local:8080"}}, {true, "upper.local", "8080"}},
      {"lower-case form before upper-case",
       {{"HTTP_PROXY", "upper.local:1"}, {"http_proxy", "lower.local:2"}},
       {true, "lower.local", "2"}},
      {"all_proxy last",
       {{"ALL_PROXY", "all.local:1080"}, {"http_proxy", "http.local:80"}},
       {true, "http.local", "80"}},
      {"all_proxy alone", {{"all_proxy", "all.local:1080"}}, {true, "all.local", "1080"}},
      {"a SOCKS variable is passed over",
       {{"https_proxy", "socks5h://socks.local:1080"}, {"http_proxy", "http.local:3128"}},
       {true, "http.local", "3128"}},
  };
  registry_.User().CreateKey(kInternetSettingsKey);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScopedEnvVars env;
    for (const auto& [name, value] : c.variables) env.Set(name, value);
    EXPECT_EQ(Read(), c.found);
  }
}

TEST_F(SystemProxyTest, AnUnreadableRegistryGivesFalseWithoutTheEnvironment) {
  testing::ScopedEnvVars env;
  env.Set("http_proxy", "http.local:3128");
  EXPECT_EQ(Read(), (Found{true, "http.local", "3128"}));

  WriteRegistryValue(RegValue::MakeDWord(1));
  EXPECT_EQ(Read(), (Found{false, "", ""}));

  registry_.Dir().WriteFile("config/Brelvo/user.reg", "not a registry file\n");
  EXPECT_EQ(Read(), (Found{false, "", ""}));
}

}  // namespace
}  // namespace xel2
