// The start of updater.exe before any update: a server that refuses the connection or cannot be
// reached, the client INI file as messages name it, a second updater while one runs, and an
// updater mutex that cannot be made.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/e2e_fixture.h"
#include "platform/named_mutex.h"
#include "support/loopback_http_server.h"
#include "support/scoped_env.h"
#include "support/test_certificates.h"

namespace xel2::e2e {
namespace {

// The connection failure is shown, the settings dialog takes the place of the run (it closes at
// once on the console), and so nothing is updated and the client is not started, even with
// "/UPDATEMODE".
TEST(StartupTest, ServerErrorWhileConnectingShowsTheBoxAndUpdatesNothing) {
  for (const char* failing : {"authentication", "get_resource_description"}) {
    SCOPED_TRACE(failing);
    TE2eRoot root;
    const TScenario scenario = StandardScenario(root, "1.0.0.0", "1.0.0.0");
    WriteRelease(root.ReleaseDir(), scenario);
    TAppServerProcess& server = root.StartServer({"--fail-action", failing});
    root.InstallClient("1.0.0.0", server.Url(), {}, scenario.ClientFiles);
    const TSnapshot before = ReadFolder(root.ClientDir());

    const RunResult run = root.RunUpdater({"/UPDATEMODE"});

    ASSERT_EQ(run.ExitCode, 0) << Describe(run);
    EXPECT_NE(run.Err.find(kConnectionErrorText), std::string::npos) << Describe(run);
    EXPECT_NE(run.Err.find("Ошибка сервера, вызванная для проверки: " + std::string(failing)),
              std::string::npos)
        << Describe(run);
    ExpectFilesKept(before, ReadFolder(root.ClientDir()));
    EXPECT_EQ(server.Requests("compare_files"), 0u);
    const std::string bootLog = root.UpdaterBootLog();
    EXPECT_EQ(CountLines(bootLog, "Controller stopping..."), 0u) << bootLog;
    for (const char* line : {"Updater finished", "Connection closing...", "Connection close: ok"}) {
      EXPECT_EQ(CountLines(bootLog, line), 1u) << line << "\n" << bootLog;
    }
    EXPECT_EQ(root.ClientBootLog().find(kStartedAfterUpdate), std::string::npos)
        << root.ClientBootLog();
  }
}

// Whatever keeps the updater from its server at start, the box says why and the boot log holds
// the box's whole text.
TEST(StartupTest, AServerThatCannotBeReachedIsLoggedWithTheBoxsText) {
  const testing::TestCertificates& certificates = testing::SharedTestCertificates();
  // Its certificate comes from an authority the updater does not trust.
  testing::LoopbackHttpServer untrusted(
      testing::LoopbackTls{certificates.ServerCert, certificates.ServerKey, ""});
  struct Case {
    const char* Name;
    std::string Url;
    std::string Says;  // a part of the transport's reason
  };
  const Case cases[] = {
      // Nobody listens on port 1 of the loopback: only root may, and no test does.
      {"a refused port", "http://127.0.0.1:1/", "127.0.0.1 port 1"},
      {"an unknown host", "http://xel2-no-such-host.invalid/", "xel2-no-such-host.invalid"},
      {"a refused certificate", untrusted.Url("/"), "certificate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TE2eRoot root;
    root.InstallClient("1.0.0.0", c.Url);

    const RunResult run = root.RunUpdater({"/UPDATEMODE"});

    ASSERT_EQ(run.ExitCode, 0) << Describe(run);
    const std::string bootLog = root.UpdaterBootLog();
    const size_t box = bootLog.find(std::string(kConnectionErrorText) + "\r\r");
    ASSERT_NE(box, std::string::npos) << bootLog;
    EXPECT_NE(bootLog.find(c.Says, box), std::string::npos) << "the reason follows\n" << bootLog;
    EXPECT_NE(run.Err.find(c.Says), std::string::npos) << Describe(run);
    for (const char* logged : {"Updater is starting..", "Updater finished"}) {
      EXPECT_EQ(CountLines(bootLog, logged), 1u) << logged << "\n" << bootLog;
    }
  }
  EXPECT_TRUE(untrusted.Requests().empty()) << "no request passed the refused handshake";
}

// A message names the client INI file as the disk spells it when the program found it beside
// itself, and as the user wrote it when /INI: named it. A CORBA connection without servers is
// such a message; it ends the program.
TEST(StartupTest, MessagesNameTheIniFileAsTheDiskOrTheUserSpellsIt) {
  constexpr char kNoServers[] = "[SERVER]\nServerMode=CORBA\n";
  struct Case {
    const char* Name;
    const char* Program;
    const char* OnDisk;
    const char* Written;  // the /INI: value below the client folder; empty: none
    const char* Named;
  };
  const Case cases[] = {
      {"the client's own name differs in case", "MainController.exe", "Xel2Clnt.ini", "",
       "Xel2Clnt.ini"},
      {"the updater's own name differs in case", "updater.exe", "XEL2CLNT.INI", "", "XEL2CLNT.INI"},
      {"the user's spelling", "updater.exe", "Xel2Clnt.ini", "xel2CLNT.ini", "xel2CLNT.ini"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TE2eRoot root;
    root.PlaceUpdater(root.ClientDir());
    root.PlaceClient(root.ClientDir(), "1.0.0.0");
    WriteFiles(root.ClientDir(), {{c.OnDisk, kNoServers}});
    std::vector<std::string> arguments;
    if (*c.Written) arguments.push_back("/INI:" + root.ClientDir() + "/" + c.Written);

    const RunResult run = std::string(c.Program) == "updater.exe" ? root.RunUpdater(arguments)
                                                                  : root.RunClient(arguments);

    EXPECT_EQ(run.ExitCode, 1) << Describe(run);
    EXPECT_NE(run.Err.find("В ini-файле '" + root.ClientDir() + "/" + c.Named + "'"),
              std::string::npos)
        << Describe(run);
  }
}

// A client installed from the release of a running server, before the updater starts.
class UpdaterMutexTest : public ::testing::Test {
 protected:
  UpdaterMutexTest() : scenario_(StandardScenario(root_, "1.0.0.0", "1.0.0.0")) {
    WriteRelease(root_.ReleaseDir(), scenario_);
    server_ = &root_.StartServer();
    root_.InstallClient("1.0.0.0", server_->Url(), {}, scenario_.ClientFiles);
    before_ = ReadFolder(root_.ClientDir());
  }

  // Nothing reached the server or the client folder.
  void ExpectUntouched() const {
    EXPECT_EQ(server_->Requests("authentication"), 0u) << server_->Log();
    ExpectFilesKept(before_, ReadFolder(root_.ClientDir()));
  }

  TE2eRoot root_;
  TScenario scenario_;
  TAppServerProcess* server_ = nullptr;
  TSnapshot before_;
};

// The updater's mutex is a lock file in the runtime folder; the test takes it in that folder
// as another updater of the same user would.
TEST_F(UpdaterMutexTest, SecondUpdaterEndsWithoutATrace) {
  xel2::testing::ScopedEnvVars env;
  env.Set("XDG_RUNTIME_DIR", root_.RuntimeDir());
  const platform::NamedMutex running("Brelvo Soft Mutex: updater");
  ASSERT_TRUE(running.Owned());

  const RunResult run = root_.RunUpdater({"/UPDATEMODE"});

  EXPECT_EQ(run.ExitCode, 0) << Describe(run);
  EXPECT_EQ(run.Err, "");
  EXPECT_EQ(root_.UpdaterBootLog(), "");
  ExpectUntouched();
  EXPECT_EQ(root_.ClientBootLog(), "");
}

// No updater holds the mutex, so ending silently would leave the client never started: the
// reason goes to standard error and the exit code tells the failure. Root passes every
// permission bit, so a folder takes the lock file's place.
TEST_F(UpdaterMutexTest, AMutexThatCannotBeMadeEndsWithTheReasonAndAFailure) {
  std::filesystem::create_directories(root_.RuntimeDir() + "/Brelvo_Soft_Mutex__updater.lock");

  const RunResult run = root_.RunUpdater({"/UPDATEMODE"});

  EXPECT_EQ(run.ExitCode, 1) << Describe(run);
  EXPECT_NE(run.Err.find("The updater mutex cannot be created: "), std::string::npos)
      << Describe(run);
  EXPECT_NE(run.Err.find("Brelvo_Soft_Mutex__updater.lock"), std::string::npos) << Describe(run);
  ExpectUntouched();
}

}  // namespace
}  // namespace xel2::e2e
