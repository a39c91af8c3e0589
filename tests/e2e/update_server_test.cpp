// A main server that names a separate update server: the run switches to it for the files and
// back at the end; the main server serves only the login and the settings.
#include <gtest/gtest.h>

#include <string>

#include "e2e/e2e_fixture.h"

namespace xel2::e2e {
namespace {

// The update server's INI names only its URL; the rest (ServerMode, compression) comes from
// the client's own INI file beneath it.
std::string UpdateServerIni(const TAppServerProcess& server) {
  return "[HTTP]\nURL=" + server.Url() + "\n";
}

TEST(UpdateServerTest, FilesComeFromTheUpdateServerTheMainServerNames) {
  struct Case {
    const char* Name;
    const char* ConfigKey;
    const char* FileName;
    std::string (*FileText)(const std::string& ini);
  };
  const Case cases[] = {
      {"update_server_ini", "update_server_ini_file", "update_server.ini",
       [](const std::string& ini) { return ini; }},
      {"client_updater_params", "client_updater_params_file", "updater_params.xml",
       [](const std::string& ini) { return "<PARAMS><ini>" + ini + "</ini></PARAMS>"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TE2eRoot root;
    const TScenario scenario = StandardScenario(root, "1.0.0.0", "1.0.0.0");
    const std::string updateRelease = root / "update-release";
    WriteRelease(updateRelease, scenario);
    TAppServerProcess& updateServer = root.StartServer({}, updateRelease, "update-server");
    WriteFiles(root.Path(), {{c.FileName, c.FileText(UpdateServerIni(updateServer))},
                             {"main-server.ini", std::string("[CLIENTUPDATE]\n") + c.ConfigKey +
                                                     "=" + c.FileName + "\n"}});
    // The main server's own release is empty: files fetched from it would empty the client.
    TAppServerProcess& mainServer =
        root.StartServer({"--config", root / "main-server.ini"}, "", "main-server");
    root.InstallClient("1.0.0.0", mainServer.Url(), {}, scenario.ClientFiles);
    const TSnapshot before = ReadFolder(root.ClientDir());

    const RunResult run = root.RunUpdater({"/UPDATEMODE"});

    ASSERT_EQ(run.ExitCode, 0) << Describe(run);
    ExpectFolderEquals(ReadFolder(root.ClientDir()), UpdatedFolder(before, scenario));
    EXPECT_EQ(mainServer.Requests("get_resource_description"), 1u) << mainServer.Log();
    EXPECT_EQ(mainServer.Requests("compare_files") + mainServer.Requests("get_file"), 0u)
        << mainServer.Log();
    EXPECT_EQ(updateServer.Requests("compare_files"), 1u) << updateServer.Log();
    EXPECT_EQ(updateServer.Requests("get_file"), scenario.Pieces) << updateServer.Log();

    const std::string bootLog = root.UpdaterBootLog();
    size_t from = 0;
    for (const char* line :
         {"Update from server...", "Switching to update server..", "Open connection...",
          "Synchronize...", "Switching back to main server..", "Updater finished"}) {
      const size_t place = bootLog.find(line, from);
      EXPECT_NE(place, std::string::npos) << line << " (in this order)\n" << bootLog;
      if (place != std::string::npos) from = place;
    }
    EXPECT_NE(root.WaitForClientLog(kStartedAfterUpdate).find(kStartedAfterUpdate),
              std::string::npos);
  }
}

}  // namespace
}  // namespace xel2::e2e
