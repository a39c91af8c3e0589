// What updater.exe and MainController.exe answer when asked about themselves: the usage and
// the version, on standard output with the exit code 0, before anything else is done, in a
// folder that has no client INI file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/e2e_fixture.h"

namespace xel2::e2e {
namespace {

class ProgramInfoTest : public ::testing::Test {
 protected:
  ProgramInfoTest() {
    std::filesystem::create_directories(root_.ClientDir());
    std::filesystem::copy_file(root_.StampedUpdater("2.3.4.5"), root_.ClientDir() + "/updater.exe");
    root_.PlaceClient(root_.ClientDir(), "1.2.0.7");
  }

  RunResult Run(const std::string& program, const std::vector<std::string>& arguments) const {
    return program == "updater.exe" ? root_.RunUpdater(arguments) : root_.RunClient(arguments);
  }

  // Nothing of a start: no boot log folder, no lock file, no settings.
  void ExpectNothingDone() const {
    EXPECT_TRUE(std::filesystem::is_empty(root_ / "data")) << "no boot log folder was made";
    EXPECT_FALSE(PathExists(root_.UserRegistryFile()));
    EXPECT_TRUE(std::filesystem::is_empty(root_.RuntimeDir())) << "no mutex was taken";
  }

  TE2eRoot root_;
};

TEST_F(ProgramInfoTest, HelpListsTheSwitchesAndWhereTheFilesAre) {
  struct Case {
    const char* Program;
    std::vector<std::string> Switches;  // some of those the usage must list
    const char* LogFolder;
  };
  const Case cases[] = {
      {"updater.exe",
       {"/UPDATEMODE", "/ROOTPROCESS:", "/UPDATEKIND:", "/UPDATESHAREPATH:", "/AFTERUPDATE",
        "/INSTANCE", "/PREFIX:", "/CACHE:", "/REGNAME:", "/INI:"},
       "/ClientUpdater/ClientLog/XelBoot.log"},
      {"MainController.exe",
       {"/AFTERUPDATE", "/INSTANCE", "/PREFIX:", "/INI:"},
       "/XEL2/ClientLog/XelBoot.log"},
  };
  for (const Case& c : cases) {
    for (const char* ask : {"--help", "-h"}) {
      SCOPED_TRACE(std::string(c.Program) + " " + ask);
      const RunResult run = Run(c.Program, {ask});

      ASSERT_EQ(run.ExitCode, 0) << Describe(run);
      EXPECT_EQ(run.Err, "");
      EXPECT_EQ(run.Out.rfind(std::string("Usage: ") + c.Program, 0), 0u) << run.Out;
      for (const std::string& name : c.Switches) {
        EXPECT_NE(run.Out.find(name), std::string::npos) << name << "\n" << run.Out;
      }
      for (const std::string& file : {root_.ClientDir() + "/Xel2Clnt.ini",
                                      std::string("/Brelvo/user.reg"), std::string(c.LogFolder)}) {
        EXPECT_NE(run.Out.find(file), std::string::npos) << file << "\n" << run.Out;
      }
      EXPECT_EQ(run.Out.find("Не найден файл параметров"), std::string::npos);
      ExpectNothingDone();
    }
  }
}

TEST_F(ProgramInfoTest, VersionIsTheOneOfTheFilesVersionResource) {
  struct Case {
    const char* Program;
    const char* Version;
  };
  for (const Case& c :
       {Case{"updater.exe", "updater.exe 2.3.4.5\nXEL2 client updater\n"},
        Case{"MainController.exe", "MainController.exe 1.2.0.7\nXEL2 client (stand-in)\n"}}) {
    SCOPED_TRACE(c.Program);
    const RunResult run = Run(c.Program, {"/UPDATEMODE", "--version"});

    ASSERT_EQ(run.ExitCode, 0) << Describe(run);
    EXPECT_EQ(run.Err, "");
    EXPECT_EQ(run.Out, c.Version);
    ExpectNothingDone();
  }
}

// The switches of the system keep their "/": "/help" is no question, so the start goes on
// and misses the client INI file.
TEST_F(ProgramInfoTest, SlashSwitchesAreNotQuestions) {
  const RunResult run = root_.RunUpdater({"/help", "/UPDATEMODE"});
  EXPECT_EQ(run.ExitCode, 1) << Describe(run);
  EXPECT_NE(run.Err.find("Не найден файл параметров"), std::string::npos) << Describe(run);
  EXPECT_EQ(run.Out.find("Usage: "), std::string::npos);
}

}  // namespace
}  // namespace xel2::e2e
