// The process-wide objects of the updater, created in one place in the order the program
// relies on and freed in the reverse order, instead of by static initialisers spread over
// files whose order nobody controls.
#pragma once

namespace xel2 {

// Created once in main, before anything else runs; destroyed when main returns. Main thread.
// The UI seam is installed by main before and removed after this object.
//
// Order at start:
//  1. the client environment gets its built-in values (AppName "XEL2") and the boot log
//     folder for that name is set and created;
//  2. the error-handler registry with its three server-error handlers, then GlobalServer,
//     not yet initialised;
//  3. the switch list from the command line;
//  4. the updater's own values replace the built-in ones (AppName "ClientUpdater", the
//     client INI file name, the registry key).
// UpdaterParams is made later by the client start preparation; it is freed here with the
// rest, in reverse order: UpdaterParams, the switch list, GlobalServer (closed) and the
// registry, the environment.
//
// A failure of step 1 (no user data folder) is not fatal: the boot log then writes nothing.
class TProcessObjects {
 public:
  TProcessObjects(int argc, const char* const* argv);
  ~TProcessObjects();
  TProcessObjects(const TProcessObjects&) = delete;
  TProcessObjects& operator=(const TProcessObjects&) = delete;
};

}  // namespace xel2
