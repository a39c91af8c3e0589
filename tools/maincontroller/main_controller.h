// The stand-in client's one run. Started plainly it behaves as the real client does before it
// shows any window: it takes the client instance mutex, connects to the application server as
// "nobody", loads the server's update settings, brings the updater itself up to date, asks the
// update engine whether anything else differs and, when something does, hands over to
// updater.exe and ends so that the updater may replace it. Started again by the updater with
// "/AFTERUPDATE" it reports its version and its arguments and ends.
#pragma once

#include <memory>
#include <string>

#include "platform/file_system.h"

namespace xel2 {
class IUpdateEngine;
struct TRunServices;
}  // namespace xel2

namespace xel2::maincontroller {

// The four-number version of the running executable's version resource; "0.0.0.0" when it
// has none.
std::string OwnVersion();

// "MainController.exe <version>: started after update" to standard output, then
// "MainController <version> started after update" and one "Argument <n>: <argv[n]>" line per
// argument (n from 1) to the boot log.
void ReportAfterUpdate(const std::string& version, int argc, const char* const* argv);

// The engine for the effective update kind UpdaterParams().UpdateKind(), chosen as the updater's
// run chooses it (the share engine when the kind names a reachable folder, else the update
// from the server), made through services; logs "Update kind: " with the kind.
std::shared_ptr<IUpdateEngine> ClientUpdateEngine(const TRunServices& services);

// RefreshUpdater (of GetExePath()'s updater.exe through fs, keeping its copy in the client's
// user data folder), then HasUpdates, between BeginUpdate and EndUpdate, so that an update server
// named by the application server is asked and a release that changes only the updater needs
// no hand-over; EndUpdate follows also when HasUpdates throws. A BeginUpdate
// that throws needs no EndUpdate.
bool AskForUpdates(IUpdateEngine& engine, platform::IFileSystem& fs);

// The whole run over the switches argv gives; the process exit code: 0 after a report, with
// no updates, after handing over and when another instance runs; 1 after a failure, which is
// written to the boot log and to standard error. "--help", "-h" and "--version" are answered
// on standard output before anything else (AnswerInfoRequest), with 0. Installs its own user
// interface and process-wide objects; main thread, once per process.
int RunMainController(int argc, const char* const* argv);

}  // namespace xel2::maincontroller
