// The unattended run as the client starts it ("/UPDATEMODE"): the client folder ends equal to
// the release for every file the required resources cover, in every form the wire takes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/e2e_fixture.h"

namespace xel2::e2e {
namespace {

// The client folder as the standard scenario leaves it before its update.
TSnapshot InstallScenarioClient(TE2eRoot& root, const TScenario& scenario, const std::string& url,
                                const TClientSettings& settings = {}) {
  root.InstallClient("1.0.0.0", url, settings, scenario.ClientFiles);
  return ReadFolder(root.ClientDir());
}

void ExpectClientRestarted(const TE2eRoot& root) {
  EXPECT_NE(root.WaitForClientLog(kStartedAfterUpdate).find(kStartedAfterUpdate),
            std::string::npos);
}

TEST(UnattendedUpdateTest, BringsTheFolderToTheReleaseWithAndWithoutCompression) {
  struct Case {
    const char* Name;
    TClientSettings Settings;
  };
  const Case cases[] = {
      {"plain requests and answers", {false, false}},
      {"binary packed requests", {true, false}},
      {"packed answers", {false, true}},
      {"a new connection for every exchange", {true, true, "WINHTTP"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TE2eRoot root;
    const TScenario scenario = StandardScenario(root, "1.0.0.0", "1.0.0.0");
    WriteRelease(root.ReleaseDir(), scenario);
    TAppServerProcess& server = root.StartServer();
    const TSnapshot before = InstallScenarioClient(root, scenario, server.Url(), c.Settings);

    const RunResult run = root.RunUpdater({"/UPDATEMODE"});

    ASSERT_EQ(run.ExitCode, 0) << Describe(run);
    ExpectFolderEquals(ReadFolder(root.ClientDir()), UpdatedFolder(before, scenario));
    ExpectNoStagedFiles(root.ClientDir());
    EXPECT_EQ(server.Requests("get_file"), scenario.Pieces);
    const std::string log = server.Log();
    EXPECT_EQ(log.find(" binary ") != std::string::npos, c.Settings.ClientCompression) << log;
    EXPECT_EQ(log.find(" packed ") != std::string::npos, c.Settings.ServerCompression) << log;

    const std::string bootLog = root.UpdaterBootLog();
    for (const std::string& line : std::vector<std::string>{
             "Updater is starting..", "Controller stopping...", "Update kind: 3", "Synchronize...",
             "Changed files: " + std::to_string(scenario.Changes), "Updater finished",
             "Connection closing...", "Connection close: ok"}) {
      EXPECT_EQ(CountLines(bootLog, line), 1u) << line << "\n" << bootLog;
    }
    ExpectClientRestarted(root);
  }
}

// A fetched file takes the server's time through the DOS form: local time, seconds rounded
// down to an even number.
// What Windows' tools and a broken disk leave in the user's registry file never stops the run
// the client asked for: the run goes on with what can be read, and the boot log says what was
// set right.
TEST(UnattendedUpdateTest, ADamagedSettingsFileDoesNotStopTheRun) {
  const std::string section = "HKEY_CURRENT_USER\\Software\\Brelvo\\ClientUpdater\\1.0\\Updater";
  struct Case {
    const char* Name;
    std::string Bytes;
    bool KeptAside;
    std::string Logged;
  };
  const Case cases[] = {
      {"random bytes", std::string("\x8F\x00\x13\xF1 \xC7\xFF\x7F\x01[\x80\n\x02", 13), true,
       "Settings file cannot be read: "},
      {"UpdateKind stored as a text",
       "Windows Registry Editor Version 5.00\r\n\r\n[" + section +
           "]\r\n\"UpdateKind\"=\"server\"\r\n\r\n",
       false,
       "Registry value \"UpdateKind\" of " + section +
           " is REG_SZ, not a number; its default 3 is used"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TE2eRoot root;
    const TScenario scenario = StandardScenario(root, "1.0.0.0", "1.0.0.0");
    WriteRelease(root.ReleaseDir(), scenario);
    TAppServerProcess& server = root.StartServer();
    const TSnapshot before = InstallScenarioClient(root, scenario, server.Url());
    WriteFiles(root / "config/Brelvo", {{"user.reg", c.Bytes}});

    const RunResult run = root.RunUpdater({"/UPDATEMODE"});

    ASSERT_EQ(run.ExitCode, 0) << Describe(run);
    ExpectFolderEquals(ReadFolder(root.ClientDir()), UpdatedFolder(before, scenario));
    const std::string bootLog = root.UpdaterBootLog();
    const size_t starting = bootLog.find("Updater is starting..");
    ASSERT_NE(starting, std::string::npos) << bootLog;
    EXPECT_EQ(CountLines(bootLog, c.Logged), 1u) << bootLog;
    EXPECT_GT(bootLog.find(c.Logged), starting) << "logged once the log has its first line";
    EXPECT_EQ(CountLines(bootLog, "Update kind: 3"), 1u) << bootLog;
    EXPECT_EQ(CountLines(bootLog, "Changed files: " + std::to_string(scenario.Changes)), 1u)
        << bootLog;
    size_t keptAside = 0;
    for (const auto& [name, fingerprint] : ReadFolder(root / "config/Brelvo")) {
      if (!name.starts_with("user.reg.damaged-")) continue;
      ++keptAside;
      EXPECT_EQ(fingerprint, Fingerprint(c.Bytes));
    }
    EXPECT_EQ(keptAside, c.KeptAside ? 1u : 0u);
    ExpectClientRestarted(root);
  }
}

TEST(UnattendedUpdateTest, FetchedFilesTakeTheReleaseTimeInEvenSeconds) {
  TE2eRoot root;
  const TScenario scenario = StandardScenario(root, "1.0.0.0", "1.0.0.0");
  WriteRelease(root.ReleaseDir(), scenario);
  TAppServerProcess& server = root.StartServer();
  InstallScenarioClient(root, scenario, server.Url());

  const RunResult run = root.RunUpdater({"/UPDATEMODE"});

  ASSERT_EQ(run.ExitCode, 0) << Describe(run);
  for (const char* name : {"core.bpl", "big.bpl", "data/readme.txt", "new.bpl"}) {
    SCOPED_TRACE(name);
    const auto [seconds, nanoseconds] = ModifiedTime(root.ClientDir() + "/" + name);
    EXPECT_EQ(seconds, kReleaseTimeSeconds - 1);
    EXPECT_EQ(nanoseconds, 0);
  }
}

TEST(UnattendedUpdateTest, JobsModePollsEveryTaskToItsResult) {
  TE2eRoot root;
  const TScenario scenario = StandardScenario(root, "1.0.0.0", "1.0.0.0");
  WriteRelease(root.ReleaseDir(), scenario);
  TAppServerProcess& server = root.StartServer({"--jobs", "all", "--job-steps", "1"});
  const TSnapshot before = InstallScenarioClient(root, scenario, server.Url());

  const RunResult run = root.RunUpdater({"/UPDATEMODE"});

  ASSERT_EQ(run.ExitCode, 0) << Describe(run);
  ExpectFolderEquals(ReadFolder(root.ClientDir()), UpdatedFolder(before, scenario));
  ExpectNoStagedFiles(root.ClientDir());
  const std::string log = server.Log();
  const size_t started = CountLines(log, "http=200 job ");
  EXPECT_GE(started, 3 + scenario.Pieces) << log;  // login, settings, comparison, pieces
  EXPECT_GE(CountLines(log, " job_get_status "), started) << log;
  EXPECT_EQ(CountLines(log, " job_fetch "), started) << log;
  ExpectClientRestarted(root);
}

// A staged copy left by an earlier run is installed without fetching it again only when its
// CRC-32 is the one the server gives.
TEST(UnattendedUpdateTest, StagedCopyIsReusedOnlyWhenItsCrcMatches) {
  struct Case {
    const char* Name;
    bool Correct;
  };
  for (const Case& c : {Case{"the release's bytes", true}, Case{"a partial copy", false}}) {
    SCOPED_TRACE(c.Name);
    TE2eRoot root;
    const TScenario scenario = StandardScenario(root, "1.0.0.0", "1.0.0.0");
    WriteRelease(root.ReleaseDir(), scenario);
    TAppServerProcess& server = root.StartServer();
    const TSnapshot before = InstallScenarioClient(root, scenario, server.Url());
    const std::string& release = scenario.Release.at("core.bpl");
    WriteFiles(root.ClientDir(),
               {{"core.bpl.~new", c.Correct ? release : release.substr(0, release.size() / 2)}});

    const RunResult run = root.RunUpdater({"/UPDATEMODE"});

    ASSERT_EQ(run.ExitCode, 0) << Describe(run);
    ExpectFolderEquals(ReadFolder(root.ClientDir()), UpdatedFolder(before, scenario));
    ExpectNoStagedFiles(root.ClientDir());
    EXPECT_EQ(server.Requests("get_file"), scenario.Pieces - (c.Correct ? 1 : 0));
  }
}

// The protocol names the CORBA library from the root of the program folder; it is stored
// beside the library in use, which stays untouched, as the one file a later start registers.
TEST(UnattendedUpdateTest, LibraryNamedFromTheRootLandsUnderItsUnderscoreName) {
  for (const char* name : {"\\SERVINTF.DLL", "\\ServIntf.dll"}) {
    SCOPED_TRACE(name);
    TE2eRoot root;
    const std::string library = "the release's CORBA client library\n";
    root.PlaceClient(root.ReleaseDir(), "1.0.0.0");
    WriteFiles(root.ReleaseDir(), {{"ServIntf.dll", library}});
    TAppServerProcess& server = root.StartServer({"--inject-name", name});
    root.InstallClient("1.0.0.0", server.Url());
    root.PlaceServIntf();
    TSnapshot expected = ReadFolder(root.ClientDir());
    expected["_SERVINTF.DLL"] = Fingerprint(library);

    const RunResult run = root.RunUpdater({"/UPDATEMODE"});

    ASSERT_EQ(run.ExitCode, 0) << Describe(run);
    ExpectFolderEquals(ReadFolder(root.ClientDir()), expected);
    EXPECT_FALSE(PathExists(root.LibraryCopyPath())) << "the temporary copy of the library is left";
    EXPECT_EQ(CountLines(root.UpdaterBootLog(), "Changed files: 1"), 1u) << root.UpdaterBootLog();
  }
}

}  // namespace
}  // namespace xel2::e2e
