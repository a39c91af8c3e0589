// The real executable: its command line documents every option and refuses what it cannot use.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/program_runner.h"

namespace {

using xel2::testing::RunResult;

// The server refuses or answers at once: it never gets as far as listening.
RunResult RunServer(const std::vector<std::string>& arguments) {
  // Every run is bounded by kToolTimeout, so a server that started listening instead of ending
  // would fail the test rather than hang it.
  return xel2::testing::RunToEnd({XEL2_APPSERVER_PATH, arguments}, xel2::testing::kToolTimeout);
}

TEST(AppServerExecutable, HelpDocumentsEveryOption) {
  const RunResult run = RunServer({"--help"});
  EXPECT_EQ(run.ExitCode, 0) << Describe(run);
  for (const char* option :
       {"--help",          "--version",        "--host",        "--port",
        "--path",          "--threads",        "--log",         "--config",
        "--release",       "--resource-list",  "--pack-level",  "--max-piece",
        "--jobs",          "--job-steps",      "--fail-action", "--fail-code",
        "--fail-format",   "--fail-ignorable", "--fail-times",  "--fail-part-size",
        "--inject-name",   "--corba-port",     "--corba-host",  "--corba-ssl-cert",
        "--corba-ssl-key", "--corba-ssl-ca"}) {
    SCOPED_TRACE(option);
    // Each option must begin a line of standard output, indented by two spaces.
    EXPECT_NE(run.Out.find("\n  " + std::string(option)), std::string::npos) << Describe(run);
  }
}

TEST(AppServerExecutable, RefusesWhatItCannotServe) {
  struct Case {
    std::vector<std::string> arguments;
    int exitCode;
    const char* says;
  };
  // Exit code 2 means the command line itself was refused: an unknown option, or a port above
  // 65535. Exit code 1 means the options parsed but the release folder is missing or is not a
  // folder.
  const Case cases[] = {
      {{"--bogus"}, 2, "unknown option \"--bogus\""},
      {{"--port", "70000"}, 2, "--port"},
      {{"--port", "0"}, 1, "no release folder"},
      {{"--port", "0", "--release", "/nonexistent/xel2-release"}, 1, "is not an existing folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const RunResult run = RunServer(c.arguments);
    EXPECT_EQ(run.ExitCode, c.exitCode) << Describe(run);
    // The message is looked for in both output streams together, so either stream may carry it.
    EXPECT_NE((run.Out + run.Err).find(c.says), std::string::npos) << Describe(run);
  }
}

}  // namespace
