// Unattended updates of a client whose Xel2Clnt.ini says ServerMode=CORBA: the updater talks to
// the application server through its own copy of the client folder's servintf.dll, the
// library in the client folder stays replaceable, and a failing update leaves the folder as it
// was.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "e2e/e2e_fixture.h"

namespace xel2::e2e {
namespace {

// Every CORBA test passes this port option; the client is later pointed at server.CorbaServer(),
// not at a fixed port.
std::vector<std::string> WithCorba(std::vector<std::string> options) {
  options.insert(options.end(), {"--corba-port", "0"});
  return options;
}

// The release of scenario served by a server with its CORBA face (and options), and the client
// 1.0.0.0 of scenario talking CORBA to it.
TAppServerProcess& ServeOverCorba(TE2eRoot& root, const TScenario& scenario,
                                  const std::vector<std::string>& options = {},
                                  const TClientSettings& settings = {}) {
  // Order matters: the release is written before the server starts, and the client is installed
  // with the HTTP URL before UseCorba switches its settings.
  WriteRelease(root.ReleaseDir(), scenario);
  TAppServerProcess& server = root.StartServer(WithCorba(options));
  root.InstallClient("1.0.0.0", server.Url(), {}, scenario.ClientFiles);
  root.UseCorba(server.CorbaServer(), settings);
  return server;
}

// Requests of the server's CORBA face in its log.
size_t CorbaRequests(const TAppServerProcess& server, std::string_view action) {
  // Counts log lines that start with "corba " and contain "/" + action + " ". For action "file",
  // the text "/get_file " does not count, because the slash must come right before the name.
  size_t count = 0;
  const std::string log = server.Log();
  // Searching again from at + 1 moves past the current match. On the last line, where find gives
  // npos, substr runs to the end of the log.
  for (size_t at = log.find("corba "); at != std::string::npos; at = log.find("corba ", at + 1)) {
    const size_t end = log.find('\n', at);
    if (log.substr(at, end - at).find("/" + std::string(action) + " ") != std::string::npos)
      ++count;
  }
  return count;
}

TEST(CorbaUpdateTest, AnUnattendedUpdateOverCorbaBringsTheClientUpToDate) {
  TE2eRoot root;
  const TScenario scenario = StandardScenario(root, "1.0.0.0", "1.0.0.0");
  TAppServerProcess& server = ServeOverCorba(root, scenario, {}, {true, true});
  const TSnapshot before = ReadFolder(root.ClientDir());

  // /UPDATEMODE makes the updater run the update without asking anything.
  const RunResult run = root.RunUpdater({"/UPDATEMODE"});

  ASSERT_EQ(run.ExitCode, 0) << Describe(run);
  ExpectFolderEquals(ReadFolder(root.ClientDir()), UpdatedFolder(before, scenario));
  // One login and one comparison, and one get_file per piece of the release.
  EXPECT_EQ(CorbaRequests(server, "authentication"), 1u) << server.Log();
  EXPECT_EQ(CorbaRequests(server, "compare_files"), 1u) << server.Log();
  EXPECT_EQ(CorbaRequests(server, "get_file"), scenario.Pieces) << server.Log();
  EXPECT_EQ(server.Requests("compare_files"), 1u) << "nothing over HTTP: " << server.Log();
  // The updater's own copy of servintf.dll is gone once it ends, which leaves the client folder's
  // library replaceable.
  EXPECT_FALSE(PathExists(root.LibraryCopyPath())) << "the copy is removed at the end";
  EXPECT_NE(root.WaitForClientLog(kStartedAfterUpdate).find(kStartedAfterUpdate),
            std::string::npos);
}

TEST(CorbaUpdateTest, TheClientHandsOverOverCorbaAndComesBackInTheNewVersion) {
  TE2eRoot root;
  const TScenario scenario = StandardScenario(root, "1.0.0.0", "1.1.0.0");
  // The release is newer than the installed client, so starting the client leads to the hand-over
  // and the restart.
  TAppServerProcess& server = ServeOverCorba(root, scenario);

  // Returns once the client, the updater and the restarted client have all ended.
  const RunResult run = root.RunClient({}, std::chrono::seconds(120));

  ASSERT_EQ(run.ExitCode, 0) << Describe(run);
  EXPECT_NE(run.Out.find("MainController.exe 1.1.0.0: started after update"), std::string::npos)
      << Describe(run);
  // Two logins are expected: the client's and then the updater's, both over CORBA.
  EXPECT_EQ(CorbaRequests(server, "authentication"), 2u)
      << "the client's and the updater's login" << server.Log();
  EXPECT_EQ(server.Requests("authentication"), 2u) << "none over HTTP: " << server.Log();
  EXPECT_TRUE(PathExists(root.ClientDir() + "/servintf.dll"));
}

TEST(CorbaUpdateTest, TheCorbaServerCanNameAnHttpUpdateServerForTheFiles) {
  TE2eRoot root;
  const TScenario scenario = StandardScenario(root, "1.0.0.0", "1.0.0.0");
  // The update server has its own release folder, so files can only come from it if the switch
  // happens.
  const std::string updateRelease = root / "update-release";
  WriteRelease(updateRelease, scenario);
  TAppServerProcess& updateServer = root.StartServer({}, updateRelease, "update-server");
  // The main server's config names update_server.ini, which points at the HTTP update server by
  // its URL.
  WriteFiles(
      root.Path(),
      {{"update_server.ini", "[SERVER]\nServerMode=HTTP\n[HTTP]\nURL=" + updateServer.Url() + "\n"},
       {"main-server.ini", "[CLIENTUPDATE]\nupdate_server_ini_file=update_server.ini\n"}});
  TAppServerProcess& mainServer =
      root.StartServer(WithCorba({"--config", root / "main-server.ini"}), "", "main-server");
  root.InstallClient("1.0.0.0", mainServer.Url(), {}, scenario.ClientFiles);
  root.UseCorba(mainServer.CorbaServer());
  const TSnapshot before = ReadFolder(root.ClientDir());

  const RunResult run = root.RunUpdater({"/UPDATEMODE"});

  ASSERT_EQ(run.ExitCode, 0) << Describe(run);
  ExpectFolderEquals(ReadFolder(root.ClientDir()), UpdatedFolder(before, scenario));
  EXPECT_EQ(CorbaRequests(mainServer, "get_resource_description"), 1u) << mainServer.Log();
  // The main server serves no comparison or file; over CORBA it only answers
  // get_resource_description.
  EXPECT_EQ(mainServer.Requests("compare_files") + mainServer.Requests("get_file"), 0u)
      << mainServer.Log();
  EXPECT_EQ(updateServer.Requests("compare_files"), 1u) << updateServer.Log();
  EXPECT_EQ(updateServer.Requests("get_file"), scenario.Pieces) << updateServer.Log();
  const std::string bootLog = root.UpdaterBootLog();
  EXPECT_NE(bootLog.find("Switching to update server.."), std::string::npos) << bootLog;
  EXPECT_NE(bootLog.find("Switching back to main server.."), std::string::npos) << bootLog;
}

TEST(CorbaUpdateTest, AFailingUpdateOverCorbaIsRolledBack) {
  TE2eRoot root;
  const TScenario scenario = StandardScenario(root, "1.0.0.0", "1.0.0.0");
  // The failure option makes the server fail the transfer partway through.
  TAppServerProcess& server = ServeOverCorba(root, scenario, {"--fail-part-size", "3"});
  const TSnapshot before = ReadFolder(root.ClientDir());
  std::vector<std::string> staged;
  // One staged name per release file, the release name with ".~new" appended, handed to
  // ExpectFilesKept with the before and after snapshots.
  for (const auto& [name, print] : scenario.ReleaseSnapshot) staged.push_back(name + ".~new");

  const RunResult run = root.RunUpdater({"/UPDATEMODE"});

  // The updater still exits with 0; the failure shows on standard error and in the boot log
  // instead.
  ASSERT_EQ(run.ExitCode, 0) << Describe(run);
  ExpectFilesKept(before, ReadFolder(root.ClientDir()), staged);
  EXPECT_NE(run.Err.find(kUpdateErrorText), std::string::npos) << Describe(run);
  EXPECT_NE(root.UpdaterBootLog().find("Assertion failure"), std::string::npos)
      << root.UpdaterBootLog();
  // At least one get_file shows that the failure came after the transfer had begun over CORBA.
  EXPECT_GT(CorbaRequests(server, "get_file"), 0u) << server.Log();
  EXPECT_FALSE(PathExists(root.LibraryCopyPath()));
  // The client is expected to start again even though the update failed.
  EXPECT_NE(root.WaitForClientLog(kStartedAfterUpdate).find(kStartedAfterUpdate), std::string::npos)
      << "the client is started again after a failed update too";
}

}  // namespace
}  // namespace xel2::e2e
