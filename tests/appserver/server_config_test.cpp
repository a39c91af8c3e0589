/*
 * Tests how the server's setup is loaded. ReadUsers builds users from the [USERS] digests and the
 * [ACCOUNTS] lists. LoadSetup merges the command-line options with an optional INI file into a
 * TAppServerSetup, resolving files relative to that INI and reading their contents. Each
 * unservable configuration throws EConfigError with a message naming the section, key or file at
 * fault.
 */
#include "appserver/server_config.h"

#include <gtest/gtest.h>

#include <string>

#include "support/temp_dir.h"
#include "util/password_hash.h"
#include "util/xml.h"

namespace xel2::appserver {
namespace {

using xel2::testing::TempDir;

// Returns the error message, or an empty string when loading succeeds.
std::string ConfigError(const TServerOptions& options) {
  try {
    LoadSetup(options);
  } catch (const EConfigError& e) {
    return e.Message();
  }
  return "";
}

TEST(ServerConfig, UsersComeWithTheirDigestsAndAccounts) {
  const std::string digest = PasswordHash("secret");
  // The accounts key "Petrov" matches the user "petrov". " a ; b;" splits on semicolons into
  // trimmed entries, and the empty last one is dropped, giving {"a", "b"}.
  const TMemIniFile ini =
      TMemIniFile::FromText("[USERS]\nivanov=" + digest + "\npetrov=" + PasswordHash("p") +
                            "\n[ACCOUNTS]\nPetrov= a ; b;\n");
  const std::vector<TUser> users = ReadUsers(ini);
  ASSERT_EQ(users.size(), 2u);
  EXPECT_EQ(users[0].Name, "ivanov");
  EXPECT_EQ(users[0].PasswordDigest, digest);
  EXPECT_TRUE(users[0].Accounts.empty());
  EXPECT_EQ(users[1].Accounts, (std::vector<std::string>{"a", "b"}));
}

TEST(ServerConfig, BadUsersAreNamedButTheirDigestsNeverShown) {
  struct Case {
    const char* ini;
    const char* says;
  };
  // Refused: a plain password where a digest belongs, a digest too short, accounts for a user
  // missing from [USERS], and a list with only empty entries. Each message names the section and
  // user but never shows the value.
  const Case cases[] = {
      {"[USERS]\nivanov=topsecretpassword\n", "[USERS] ivanov"},
      {"[USERS]\nivanov=ver3:0123\n", "[USERS] ivanov"},
      {"[ACCOUNTS]\nsidorov=a\n", "[ACCOUNTS] sidorov"},
      {"[USERS]\nivanov=ver3:D41D8CD98F00B204E9800998ECF8427E\n[ACCOUNTS]\nivanov=;\n",
       "[ACCOUNTS] ivanov"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ini);
    try {
      ReadUsers(TMemIniFile::FromText(c.ini));
      ADD_FAILURE() << "accepted";
    } catch (const EConfigError& e) {
      EXPECT_NE(e.Message().find(c.says), std::string::npos) << e.Message();
      EXPECT_EQ(e.Message().find("topsecret"), std::string::npos);
      EXPECT_EQ(e.Message().find("0123"), std::string::npos);
    }
  }
}

TEST(ServerConfig, FilesAreReadRelativeToTheConfiguration) {
  TempDir dir;
  dir.WriteFile("release/UPDATER.EXE", "u");
  // The list has a byte-order mark, an XML declaration and line breaks. It is expected back on one
  // line, starting at its root element.
  dir.WriteFile("lists/resources.xml",
                "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<RESOURCELIST>\n"
                "  <RESOURCE><RESOURCE NAME=\"UPDATER\" REQUIRED=\"1\"><ITEM><ITEM "
                "PATH=\"UPDATER.EXE\"/></ITEM></RESOURCE></RESOURCE>\n</RESOURCELIST>\n");
  dir.WriteFile("update.ini", "[SERVER]\nServerMode=HTTP\n");
  dir.WriteFile("params.xml", "<PARAMS>\n  <ini>x</ini>\n</PARAMS>\n");
  // Relative paths resolve against the config file's folder without normalising, so "../release"
  // becomes conf/../release.
  const std::string config = dir.WriteFile(
      "conf/server.ini",
      "[CLIENTUPDATE]\nrelease_folder=../release\nresource_list_file=../lists/resources.xml\n"
      "client_update_type_default=1\nclient_share_folder=\\\\srv\\share\n"
      "update_server_ini_file=../update.ini\nclient_updater_params_file=../params.xml\n"
      "[SESSION]\nbudget_caption=Бюджет\n");
  TServerOptions options;
  options.ConfigFile = config;
  const TAppServerSetup setup = LoadSetup(options);
  EXPECT_EQ(setup.ReleaseDir, dir.Path() + "/conf/../release");
  EXPECT_TRUE(setup.ClientUpdate.PublishResourceList);
  EXPECT_EQ(setup.ClientUpdate.ResourceList.find('\n'), std::string::npos);
  EXPECT_TRUE(setup.ClientUpdate.ResourceList.starts_with("<RESOURCELIST>"));
  EXPECT_EQ(setup.ClientUpdate.UpdateTypeDefault, "1");
  EXPECT_EQ(setup.ClientUpdate.ShareFolder, "\\\\srv\\share");
  // The INI file is kept byte for byte, while the whitespace between the params elements is
  // removed.
  EXPECT_EQ(setup.ClientUpdate.UpdateServerIni, "[SERVER]\nServerMode=HTTP\n");
  EXPECT_EQ(setup.ClientUpdate.UpdaterParams, "<PARAMS><ini>x</ini></PARAMS>");
  EXPECT_EQ(setup.Budget.Caption, "Бюджет");

  // A release folder and resource list given as options override the config file.
  options.ReleaseDir = "/elsewhere";
  options.ResourceListFile = dir / "lists/resources.xml";
  EXPECT_EQ(LoadSetup(options).ReleaseDir, "/elsewhere");
}

TEST(ServerConfig, WithoutAListTheBuiltInOneServesButIsNotSent) {
  TServerOptions options;
  options.ReleaseDir = "/srv/release";
  const TAppServerSetup setup = LoadSetup(options);
  // Without a list file, the built-in list is used for serving but is not published to clients,
  // and no users exist.
  EXPECT_FALSE(setup.ClientUpdate.PublishResourceList);
  EXPECT_NE(setup.ClientUpdate.ResourceList.find("MAINCONTROLLER.EXE"), std::string::npos);
  EXPECT_TRUE(setup.Users.empty());
}

TEST(ServerConfig, UnservableConfigurationsAreRefused) {
  TempDir dir;
  dir.WriteFile("notxml.xml", "<RESOURCELIST>");
  dir.WriteFile("nolist.xml", "<RESOURCELIST/>");
  dir.WriteFile("badkind.ini", "[CLIENTUPDATE]\nclient_update_type_default=share\n");
  struct Case {
    std::string config;
    std::string resourceList;
    std::string release;
    const char* says;
  };
  // The cases: no release folder at all, a missing config file, a list that is not well-formed
  // XML, a list without resources, a list file that does not exist, and an unknown update type.
  // Each message names its cause.
  const Case cases[] = {
      {"", "", "", "no release folder"},
      {dir / "missing.ini", "", "/r", "missing.ini"},
      {"", dir / "notxml.xml", "/r", "notxml.xml"},
      {"", dir / "nolist.xml", "/r", "nolist.xml"},
      {"", dir / "absent.xml", "/r", "absent.xml"},
      {dir / "badkind.ini", "", "/r", "client_update_type_default"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    TServerOptions options;
    options.ConfigFile = c.config;
    options.ResourceListFile = c.resourceList;
    options.ReleaseDir = c.release;
    EXPECT_NE(ConfigError(options).find(c.says), std::string::npos) << ConfigError(options);
  }
}

}  // namespace
}  // namespace xel2::appserver
