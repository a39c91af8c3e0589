// Updates from a shared folder that holds a complete copy of the client: chosen by the server's
// settings (update kind 1) or given on the command line (update kind 4), and the stored kind.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "e2e/e2e_fixture.h"
#include "platform/registry_store.h"

namespace xel2::e2e {
namespace {

constexpr char kUpdaterKey[] = "\\Software\\Brelvo\\ClientUpdater\\1.0\\Updater";

// Writes the standard release into share, with the library that marks a folder as a share.
void WriteShare(const std::string& share, const TScenario& scenario) {
  WriteRelease(share, scenario);
  WriteFiles(share, {{"servintf.dll", "the share's CORBA client library\n"}});
}

std::optional<platform::RegValue> StoredUpdateKind(const TE2eRoot& root) {
  return platform::RegistryStore(root.UserRegistryFile()).ReadValue(kUpdaterKey, "UpdateKind");
}

// The server publishes kind 1 and the share; its own release folder is empty, so an update
// from the server instead of the share would empty the client.
TEST(ShareUpdateTest, KindOneFromTheServersSettingsUpdatesFromTheShare) {
  TE2eRoot root;
  const TScenario scenario = StandardScenario(root, "1.0.0.0", "1.0.0.0");
  const std::string share = root / "share";
  WriteShare(share, scenario);
  WriteFiles(root.Path(), {{"server.ini",
                            "[CLIENTUPDATE]\nclient_update_type_default=1\n"
                            "client_share_folder=" +
                                share + "\n"}});
  TAppServerProcess& server = root.StartServer({"--config", root / "server.ini"});
  root.InstallClient("1.0.0.0", server.Url(), {}, scenario.ClientFiles);
  const TSnapshot before = ReadFolder(root.ClientDir());

  const RunResult run = root.RunUpdater({"/UPDATEMODE"});

  ASSERT_EQ(run.ExitCode, 0) << Describe(run);
  ExpectFolderEquals(ReadFolder(root.ClientDir()), UpdatedFolder(before, scenario));
  ExpectNoStagedFiles(root.ClientDir());
  EXPECT_EQ(server.Requests("compare_files"), 0u) << server.Log();
  EXPECT_EQ(CountLines(root.UpdaterBootLog(), "Update kind: 1"), 1u) << root.UpdaterBootLog();
  EXPECT_NE(root.WaitForClientLog(kStartedAfterUpdate).find(kStartedAfterUpdate),
            std::string::npos);
}

// The share path has a blank: it reaches the updater and, passed on, the restarted client as
// one argument.
TEST(ShareUpdateTest, KindFourUpdatesFromTheSharePathOfTheCommandLine) {
  TE2eRoot root;
  const TScenario scenario = StandardScenario(root, "1.0.0.0", "1.0.0.0");
  const std::string share = root / "share folder";
  WriteShare(share, scenario);
  TAppServerProcess& server = root.StartServer();
  root.InstallClient("1.0.0.0", server.Url(), {}, scenario.ClientFiles);
  const TSnapshot before = ReadFolder(root.ClientDir());

  const RunResult run =
      root.RunUpdater({"/UPDATEMODE", "/UPDATESHAREPATH:" + share, "/UPDATEKIND:4"});

  ASSERT_EQ(run.ExitCode, 0) << Describe(run);
  ExpectFolderEquals(ReadFolder(root.ClientDir()), UpdatedFolder(before, scenario));
  ExpectNoStagedFiles(root.ClientDir());
  EXPECT_EQ(server.Requests("compare_files"), 0u) << server.Log();
  EXPECT_EQ(CountLines(root.UpdaterBootLog(), "Update kind: 4"), 1u) << root.UpdaterBootLog();
  EXPECT_TRUE(IsExecutable(root.ClientDir() + "/MainController.exe"));
  const std::string log = root.WaitForClientLog("Argument 3");
  EXPECT_EQ(
      root.RestartedClientArguments(),
      (std::vector<std::string>{"/UPDATESHAREPATH:" + share, "/UPDATEKIND:4", "/AFTERUPDATE"}))
      << log;
}

// An unattended run stores the kind it was given; a later run without the switch uses it (kind
// 4 without a share path falls back to the update from the server).
TEST(ShareUpdateTest, UpdateKindOfAnUnattendedRunIsStoredForTheNextRun) {
  TE2eRoot root;
  const TScenario scenario = StandardScenario(root, "1.0.0.0", "1.0.0.0");
  WriteRelease(root.ReleaseDir(), scenario);
  TAppServerProcess& server = root.StartServer();
  root.InstallClient("1.0.0.0", server.Url(), {}, scenario.ClientFiles);
  const TSnapshot before = ReadFolder(root.ClientDir());

  const RunResult first = root.RunUpdater({"/UPDATEMODE", "/UPDATEKIND:4"});

  ASSERT_EQ(first.ExitCode, 0) << Describe(first);
  ExpectFolderEquals(ReadFolder(root.ClientDir()), UpdatedFolder(before, scenario));
  EXPECT_EQ(StoredUpdateKind(root), platform::RegValue::MakeDWord(4))
      << ReadFileOrEmpty(root.UserRegistryFile());
  EXPECT_EQ(server.Requests("compare_files"), 1u) << server.Log();

  const RunResult second = root.RunUpdater({"/UPDATEMODE"});

  ASSERT_EQ(second.ExitCode, 0) << Describe(second);
  const std::string bootLog = root.UpdaterBootLog();
  EXPECT_EQ(CountLines(bootLog, "Update kind: 4"), 2u) << bootLog;
  EXPECT_EQ(CountLines(bootLog, "Changed files: 0"), 1u) << bootLog;
}

}  // namespace
}  // namespace xel2::e2e
