// What the update run and the engines reach outside the program, in one object that the
// start-up routine makes and hands down, so that a test replaces a service by building its own
// object instead of swapping a process global.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace xel2::platform {

// Waits for the given time; the calling thread blocks meanwhile.
using TSleeper = std::function<void(std::chrono::milliseconds)>;

// Starts program with arguments (element by element, no shell) and does not wait for it. A
// start that fails throws std::system_error.
using TProcessStarter =
    std::function<void(const std::string& program, const std::vector<std::string>& arguments)>;

// The time of a steady clock, for what is paced rather than dated.
using TSteadyClock = std::function<std::chrono::steady_clock::time_point()>;

// Copied freely: the file system is referenced, not owned, and must outlive every copy. The
// functions are never empty. Used on the thread that runs the update (the GUI thread).
struct TServices {
  // Every file operation of the run and of the engines.
  std::reference_wrapper<IFileSystem> FileSystem;
  // The waits between retries and rounds.
  TSleeper Sleep;
  // The hand-over between client and updater.
  TProcessStarter StartProcess;
  // The pace of what the user watches (the progress window's bar within a file).
  TSteadyClock Now = std::chrono::steady_clock::now;
};

// The running program's own services: RealFileSystem(), std::this_thread::sleep_for,
// platform::StartProcess and std::chrono::steady_clock::now.
TServices RealServices();

}  // namespace xel2::platform
