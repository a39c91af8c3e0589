// The real executable: its command line documents every option and refuses what it cannot use.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <string>

namespace {

struct TRun {
  int ExitCode = -1;
  std::string Output;  // standard output and standard error together
};

TRun RunServer(const std::string& arguments) {
  const std::string command = std::string("'") + XEL2_APPSERVER_PATH + "' " + arguments + " 2>&1";
  TRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  while (const size_t count = fread(buffer, 1, sizeof buffer, pipe))
    run.Output.append(buffer, count);
  const int status = pclose(pipe);
  run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST(AppServerExecutable, HelpDocumentsEveryOption) {
  const TRun run = RunServer("--help");
  EXPECT_EQ(run.ExitCode, 0);
  for (const char* option :
       {"--help",       "--version",     "--host",           "--port",       "--path",
        "--threads",    "--log",         "--config",         "--release",    "--resource-list",
        "--pack-level", "--max-piece",   "--jobs",           "--job-steps",  "--fail-action",
        "--fail-code",  "--fail-format", "--fail-ignorable", "--fail-times", "--fail-part-size",
        "--inject-name"}) {
    SCOPED_TRACE(option);
    EXPECT_NE(run.Output.find("\n  " + std::string(option)), std::string::npos);
  }
}

TEST(AppServerExecutable, RefusesWhatItCannotServe) {
  struct Case {
    const char* arguments;
    int exitCode;
    const char* says;
  };
  const Case cases[] = {
      {"--bogus", 2, "unknown option \"--bogus\""},
      {"--port 70000", 2, "--port"},
      {"--port 0", 1, "no release folder"},
      {"--port 0 --release /nonexistent/xel2-release", 1, "is not an existing folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const TRun run = RunServer(c.arguments);
    EXPECT_EQ(run.ExitCode, c.exitCode);
    EXPECT_NE(run.Output.find(c.says), std::string::npos) << run.Output;
  }
}

}  // namespace
