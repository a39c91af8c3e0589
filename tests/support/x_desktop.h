// A desktop of a test's own: an X server (Xvfb) on a display it picks among the free ones, a
// window manager on it (openbox, as a user's desktop has one), and a user's input through
// xdotool. Two servers picking at the same moment may race for one number, so the tests that
// start one take turns (their CMake lock x_server).
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "support/program_runner.h"

namespace xel2::testing {

// Far beyond what starting a server or one xdotool command takes on a loaded machine.
inline constexpr std::chrono::milliseconds kDesktopTimeout{10000};

// A program of the system, or empty when it is not installed.
std::string FindProgram(const std::string& name);

// An X server without network access; stopped with the object. It never resets: by default an
// X server resets whenever its last client leaves, and a test's xdotool calls come and go while
// the program under test connects, which then finds no server for a moment. Throws
// std::runtime_error when it does not come up.
class TXServer {
 public:
  TXServer(const std::string& program, const std::string& logFile);
  // ":" and the number, as DISPLAY takes it.
  const std::string& Display() const { return display_; }

 private:
  std::unique_ptr<RunningProgram> process_;
  std::string display_;
};

// openbox on a display with its stock configuration (the user's own is not read; its state
// goes below stateDir), managing windows once constructed; stopped with the object. Throws
// std::runtime_error when it does not come up.
class TWindowManager {
 public:
  TWindowManager(const std::string& program, const std::string& display,
                 const std::string& stateDir, const std::string& logFile);

 private:
  std::unique_ptr<RunningProgram> process_;
};

// xdotool against one display.
class TXdo {
 public:
  TXdo(std::string program, std::string display)
      : program_(std::move(program)), display_(std::move(display)) {}

  // Runs xdotool with arguments; its standard output. A failed run fails the test.
  std::string operator()(const std::vector<std::string>& arguments) const;
  // The mapped windows captioned exactly title, by their ids.
  std::vector<std::string> ShownWindows(const std::string& title) const;

 private:
  RunResult Run(const std::vector<std::string>& arguments) const;

  std::string program_;
  std::string display_;
};

}  // namespace xel2::testing
