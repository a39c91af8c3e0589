/*
 * Checks the start-up log: file names built from a suffix, the date-and-time line format, and the
 * log folder chosen from XDG_DATA_HOME or else HOME, switched by ApplyUpdaterEnvironment. Lines
 * are appended to the file, write failures are lost without an exception, exceptions are logged by
 * class name, and concurrent lines stay whole. The fixture points both variables into a temporary
 * folder, resets the client environment, and installs a fixed clock through SetBootLogClock;
 * TearDown removes the clock and resets the environment again.
 */
#include "util/boot_log.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "util/client_env.h"
#include "util/exceptions.h"

namespace xel2 {
namespace {

namespace fs = std::filesystem;

// A date that TryEncodeDateTime rejects is a non-fatal failure and gives 0.
TDateTime At(int year, int month, int day, int hour, int minute, int second, int ms = 0) {
  TDateTime value = 0;
  EXPECT_TRUE(TryEncodeDateTime({year, month, day}, {hour, minute, second, ms}, value));
  return value;
}

// The clock is a plain function with no state of its own, so tests move time by assigning g_now,
// as the append test does for the second line.
TDateTime g_now = 0;
TDateTime FakeNow() {
  return g_now;
}

// The user's folders point into a temporary folder; the clock is fixed.
class BootLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vars_.Set("XDG_DATA_HOME", temp_ / "data");
    vars_.Set("HOME", temp_ / "home");
    // The environment is reset after the variables are set, so no test sees another's BootLogDir
    // or LogSuffix.
    ResetClientEnvironment();
    g_now = At(2026, 12, 14, 13, 42, 35);
    SetBootLogClock(&FakeNow);
  }
  void TearDown() override {
    SetBootLogClock(nullptr);
    ResetClientEnvironment();
  }

  std::string LogText(const std::string& name = "XelBoot.log") const {
    return temp_.ReadFile("data/XEL2/ClientLog/" + name);
  }

  testing::TempDir temp_;
  testing::ScopedEnvVars vars_;
};

TEST_F(BootLogTest, FileNameFollowsTheSuffix) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "XelBoot.log"},
      {"DEV", "XelBoot_DEV.log"},
      {"A_B", "XelBoot_A_B.log"},
      // The suffix comes from the command line; it must never lead out of the log folder.
      {"../../evil", "XelBoot_.._.._evil.log"},
      {"a\\b", "XelBoot_a_b.log"},
  };
  for (const auto& [suffix, name] : cases) {
    SCOPED_TRACE(suffix);
    EXPECT_EQ(BootLogFileName(suffix), name);
  }
}

TEST_F(BootLogTest, LineHasDateTimeAndTextButNoTimeAtMidnight) {
  struct Case {
    TDateTime now;
    std::string line;
  };
  // Dates are DD.MM.YYYY, and milliseconds never show: 678 is dropped, and 23:59:59.999 is not
  // rounded up to the next day.
  const Case cases[] = {
      {At(2026, 12, 14, 13, 42, 35), "14.12.2026 13:42:35 Updater is starting..\n"},
      {At(2027, 1, 2, 3, 4, 5, 678), "02.01.2027 03:04:05 Updater is starting..\n"},
      {At(2026, 12, 14, 0, 0, 0), "14.12.2026 Updater is starting..\n"},
      // Only exactly midnight drops the time; a millisecond later it is shown.
      {At(2026, 12, 14, 0, 0, 0, 1), "14.12.2026 00:00:00 Updater is starting..\n"},
      {At(2026, 12, 14, 23, 59, 59, 999), "14.12.2026 23:59:59 Updater is starting..\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(BootLogLine(c.now, "Updater is starting.."), c.line);
  }
}

TEST_F(BootLogTest, BothInitCallsCreateTheirFolders) {
  InitBootLog();
  EXPECT_EQ(ClientEnvironment().BootLogDir, temp_.Path() + "/data/XEL2/ClientLog/");
  // ApplyUpdaterEnvironment switches the folder from XEL2 to ClientUpdater, and the first folder
  // stays in place.
  ApplyUpdaterEnvironment();
  InitBootLog();
  EXPECT_EQ(ClientEnvironment().BootLogDir, temp_.Path() + "/data/ClientUpdater/ClientLog/");
  EXPECT_TRUE(fs::is_directory(temp_ / "data/XEL2/ClientLog"));
  EXPECT_TRUE(fs::is_directory(temp_ / "data/ClientUpdater/ClientLog"));
}

TEST_F(BootLogTest, WithoutDataHomeTheFolderIsUnderHome) {
  unsetenv("XDG_DATA_HOME");
  InitBootLog();
  EXPECT_EQ(ClientEnvironment().BootLogDir, temp_.Path() + "/home/.local/share/XEL2/ClientLog/");
  EXPECT_TRUE(fs::is_directory(temp_ / "home/.local/share/XEL2/ClientLog"));
}

TEST_F(BootLogTest, NoDataFolderRaisesAndLogsNothing) {
  unsetenv("XDG_DATA_HOME");
  unsetenv("HOME");
  // With neither variable set, the error leaves BootLogDir empty, and a later BootLog must still
  // not throw.
  EXPECT_THROW(InitBootLog(), std::system_error);
  EXPECT_EQ(ClientEnvironment().BootLogDir, "");
  EXPECT_NO_THROW(BootLog("lost"));
}

TEST_F(BootLogTest, FirstLineCreatesTheFileLaterLinesAppend) {
  InitBootLog();
  BootLog("Updater is starting..");
  EXPECT_EQ(LogText(), "14.12.2026 13:42:35 Updater is starting..\n");
  g_now = At(2026, 12, 14, 13, 42, 36);
  BootLog("Обновление: Changed files: 3");
  EXPECT_EQ(LogText(),
            "14.12.2026 13:42:35 Updater is starting..\n"
            "14.12.2026 13:42:36 Обновление: Changed files: 3\n");
}

TEST_F(BootLogTest, AnExistingLogKeepsItsLines) {
  temp_.WriteFile("data/XEL2/ClientLog/XelBoot.log", "old line\n");
  InitBootLog();
  BootLog("new");
  EXPECT_EQ(LogText(), "old line\n14.12.2026 13:42:35 new\n");
}

TEST_F(BootLogTest, SuffixWritesItsOwnFileInTheSameFolder) {
  InitBootLog();
  ClientEnvironment().LogSuffix = "DEV";
  BootLog("line");
  EXPECT_EQ(LogText("XelBoot_DEV.log"), "14.12.2026 13:42:35 line\n");
  EXPECT_FALSE(fs::exists(temp_ / "data/XEL2/ClientLog/XelBoot.log"));
}

TEST_F(BootLogTest, UnwritableLogLosesTheLineSilently) {
  InitBootLog();
  // A folder in the log's place cannot be appended to, whoever runs the test.
  fs::create_directories(temp_ / "data/XEL2/ClientLog/XelBoot.log");
  EXPECT_NO_THROW(BootLog("lost"));
  fs::remove_all(temp_ / "data/XEL2/ClientLog");
  EXPECT_NO_THROW(BootLog("lost too"));
  EXPECT_FALSE(fs::exists(temp_ / "data/XEL2/ClientLog"));
}

TEST_F(BootLogTest, BeforeInitNothingIsWrittenToTheCurrentFolder) {
  const fs::path previous = fs::current_path();
  // With an empty BootLogDir, a name relative to the current folder would land in the temporary
  // folder, which is what the check would catch.
  fs::current_path(temp_.Path());
  BootLog("too early");
  fs::current_path(previous);
  EXPECT_FALSE(fs::exists(temp_ / "XelBoot.log"));
}

TEST_F(BootLogTest, LogExceptionWritesClassNameAndMessage) {
  InitBootLog();
  LogException(ENError("Не найден файл параметров \"x.ini\"", -1));
  LogException(std::runtime_error("boom"));
  // system_error is matched only up to "open a", because what() adds the error's own text after
  // it.
  LogException(std::system_error(std::make_error_code(std::errc::permission_denied), "open a"));
  const std::string text = LogText();
  EXPECT_NE(text.find("13:42:35 ENError: Не найден файл параметров \"x.ini\"\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("13:42:35 Exception: boom\n"), std::string::npos) << text;
  EXPECT_NE(text.find("13:42:35 EOSError: open a"), std::string::npos) << text;
}

TEST_F(BootLogTest, ConcurrentWritersNeverSplitALine) {
  InitBootLog();
  // Three threads write 200 lines each, 301 characters of text per line. Every line must match
  // whole, and the count must be exactly 600.
  constexpr int kLines = 200;
  const std::string payload(300, 'x');
  std::vector<std::thread> writers;
  for (char id : {'a', 'b', 'c'}) {
    writers.emplace_back([&, id] {
      for (int i = 0; i < kLines; ++i) BootLog(std::string(1, id) + payload);
    });
  }
  for (std::thread& t : writers) t.join();
  std::istringstream lines(LogText());
  const std::regex whole("14\\.12\\.2026 13:42:35 [abc]x{300}");
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    ASSERT_TRUE(std::regex_match(line, whole)) << line;
  }
  EXPECT_EQ(count, 3 * kLines);
}

}  // namespace
}  // namespace xel2
