// The pure parts of the client library: location texts and the files of a user's TLS
// connection.
#include "servintf/locations.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "servintf/ssl_certificate_files.h"

namespace xel2::servintf {
namespace {

// Checks the helpers that need no server. SplitLocations cuts a location text at semicolons, trims
// blanks, tabs and line ends, and drops empty pieces. SslLocation rewrites each iiop address of a
// corbaloc text to ssliop. UserSslFiles picks a user's certificate and key from a folder, falls
// back to the shared client files, and gives empty paths for names that could leave the folder.
TEST(ServIntfLocations, ALocationTextSplitsAtSemicolons) {
  struct Case {
    std::string text;
    std::vector<std::string> locations;
  };
  const Case cases[] = {
      {"", {}},
      {";; ;", {}},
      {"corbaloc:iiop:1.2@a:1/X", {"corbaloc:iiop:1.2@a:1/X"}},
      {"corbaloc:iiop:1.2@a:1/X;corbaloc:iiop:1.2@b:2/X",
       {"corbaloc:iiop:1.2@a:1/X", "corbaloc:iiop:1.2@b:2/X"}},
      {" corbaloc::a:1/X ;\tcorbaloc::b/X\r\n;", {"corbaloc::a:1/X", "corbaloc::b/X"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SplitLocations(c.text), c.locations);
  }
}

TEST(ServIntfLocations, OverTlsEveryIiopAddressBecomesSsliop) {
  struct Case {
    const char* location;
    const char* overTls;
  };
  // An empty protocol, as in corbaloc::host, is rewritten like iiop, and each address of a comma
  // list is rewritten on its own. Texts with no iiop address come back unchanged.
  const Case cases[] = {
      {"corbaloc:iiop:1.2@127.0.0.1:2809/TransactEngine",
       "corbaloc:ssliop:1.2@127.0.0.1:2809/TransactEngine"},
      {"corbaloc::host:1/Key", "corbaloc:ssliop:host:1/Key"},
      {"corbaloc:iiop:a:1,:b:2,ssliop:c:3/Key", "corbaloc:ssliop:a:1,ssliop:b:2,ssliop:c:3/Key"},
      {"corbaloc:ssliop:1.2@h:1/K", "corbaloc:ssliop:1.2@h:1/K"},
      {"corbaloc:rir:/NameService", "corbaloc:rir:/NameService"},
      {"corbaloc:iiop:h:1", "corbaloc:ssliop:h:1"},
      {"IOR:0000", "IOR:0000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    EXPECT_EQ(SslLocation(c.location), c.overTls);
  }
}

TEST(ServIntfSslFiles, AUserHasOwnFilesOrTheSharedOnesAndANameNeverLeavesTheFolder) {
  const std::string folder = "/cfg/Brelvo/corba-ssl/";
  const std::set<std::string> present = {folder + "anna.crt", folder + "anna.key",
                                         folder + "boris.crt"};
  // Answers from the set, so the cases depend only on these three files.
  const auto exists = [&](const std::string& path) { return present.count(path) > 0; };
  struct Case {
    const char* user;
    TUserSslFiles files;
  };
  const std::string ca = folder + "ca.crt";
  // boris has his own certificate but no key, so the key falls back to client.key. An empty name,
  // a name with a slash or backslash, a single dot, or a name containing two dots gets only the
  // shared CA.
  const Case cases[] = {
      {"anna", {folder + "anna.crt", folder + "anna.key", ca}},
      {"boris", {folder + "boris.crt", folder + "client.key", ca}},
      {"vera", {folder + "client.crt", folder + "client.key", ca}},
      {"", {"", "", ca}},
      {"../anna", {"", "", ca}},
      {"a/b", {"", "", ca}},
      {"a\\b", {"", "", ca}},
      {"..", {"", "", ca}},
      {".", {"", "", ca}},
      {"x..y", {"", "", ca}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    EXPECT_EQ(UserSslFiles(folder, c.user, exists), c.files);
  }
}

}  // namespace
}  // namespace xel2::servintf
