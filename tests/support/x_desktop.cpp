/*
 * Starts Xvfb and openbox as RunningPrograms whose standard output is a pipe; each constructor
 * returns only after reading the line that shows its program is ready. TXdo runs xdotool to its
 * end against one display, with DISPLAY as its whole environment. FindProgram looks for a tool in
 * a fixed list of folders.
 */
#include "support/x_desktop.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>
#include <utility>

namespace xel2::testing {

std::string FindProgram(const std::string& name) {
  // The folders are tried in this order; the first executable found wins, and empty means none.
  for (const char* folder : {"/usr/bin", "/bin", "/usr/local/bin"}) {
    const std::string path = std::string(folder) + "/" + name;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return {};
}

TXServer::TXServer(const std::string& program, const std::string& logFile) {
  process_ = std::make_unique<RunningProgram>(
      Command{program,
              {"-displayfd", "1", "-nolisten", "tcp", "-noreset", "-screen", "0", "1024x768x24"}},
      logFile, StandardOutput::kToPipe);
  // -displayfd 1 makes the server pick a free display and write its number to standard output,
  // which is the pipe here. ReadLine throws if that line does not come within kDesktopTimeout.
  display_ = ":" + process_->ReadLine(kDesktopTimeout);
}

// openbox runs its startup command once it manages the screen; the command's line on the
// shared standard output says so, after whatever openbox itself has said there.
TWindowManager::TWindowManager(const std::string& program, const std::string& display,
                               const std::string& stateDir, const std::string& logFile) {
  constexpr char kReady[] = "openbox is managing the screen";
  process_ = std::make_unique<RunningProgram>(
      Command{program,
              {"--sm-disable", "--startup", "/bin/echo " + std::string(kReady)},
              std::vector<std::string>{"DISPLAY=" + display, "HOME=" + stateDir,
                                       "XDG_CONFIG_HOME=" + stateDir + "/config",
                                       "XDG_CACHE_HOME=" + stateDir + "/cache"}},
      logFile, StandardOutput::kToPipe);
  // Lines openbox writes before the marker are skipped. If the marker never comes, ReadLine throws
  // once one wait exceeds kDesktopTimeout.
  while (process_->ReadLine(kDesktopTimeout) != kReady) {
  }
}

RunResult TXdo::Run(const std::vector<std::string>& arguments) const {
  // Environment replaces the whole environment, so xdotool sees only DISPLAY.
  return RunToEnd({program_, arguments, std::vector<std::string>{"DISPLAY=" + display_}},
                  kDesktopTimeout);
}

std::string TXdo::operator()(const std::vector<std::string>& arguments) const {
  const RunResult run = Run(arguments);
  // The first argument, the xdotool command, names the failed call in the message.
  if (run.ExitCode != 0) ADD_FAILURE() << "xdotool " << arguments.front() << ": " << Describe(run);
  return run.Out;
}

std::vector<std::string> TXdo::ShownWindows(const std::string& title) const {
  // No window found is an exit code of 1, not a failure.
  const RunResult run = Run({"search", "--onlyvisible", "--name", "^" + title + "$"});
  std::vector<std::string> ids;
  std::istringstream lines(run.Out);
  // Each non-empty line of output is one window id.
  for (std::string id; std::getline(lines, id);) {
    if (!id.empty()) ids.push_back(id);
  }
  return ids;
}

}  // namespace xel2::testing
