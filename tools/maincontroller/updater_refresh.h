// The client brings the updater up to date itself, before it asks whether to hand over: the
// updater's own run never synchronises the resource that holds updater.exe (it cannot replace
// the program that runs it), so without this step a release with a new updater.exe would make
// every start of the client hand over and nothing would ever replace it.
#pragma once

#include <string>

#include "platform/file_system.h"

namespace xel2 {
class IUpdateEngine;
}  // namespace xel2

namespace xel2::maincontroller {

// When the engine's required resources include "UPDATER" (the exact name the updater's run
// leaves out), synchronises that resource alone, in a transaction of its own: the updater at
// updaterPath is replaced whole or not at all, and never while an updater runs, since the
// client holds its instance and has not handed over yet. Call between BeginUpdate and
// EndUpdate; fs is the engine's file system.
//
// Logs "Updating the updater..." and then "Updater up to date". A failure is logged as
// "Updater update failed: " with its text and goes no further: the updater in place can still
// bring the rest of the release, and the next start of the client tries again, so one failed
// download of the updater never keeps a client from its update. A source without updater.exe
// never takes the client's away (it would never hand over again): a copy made beforehand in
// keepFolder (a folder only this user writes) is put back, with the log line "The source has
// no updater; the one in place is kept".
void RefreshUpdater(IUpdateEngine& engine, platform::IFileSystem& fs,
                    const std::string& updaterPath, const std::string& keepFolder) noexcept;

}  // namespace xel2::maincontroller
