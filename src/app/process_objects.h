// The process-wide objects of a program of this system (the updater, the stand-in client),
// created in one place in the order the program relies on and freed in the reverse order,
// instead of by static initialisers spread over files whose order nobody controls. The same
// routine makes the services that every update run is handed.
#pragma once

#include <functional>

#include "app/update_run.h"
#include "ui/exception_dialogs.h"

namespace xel2 {

// The step by which a program replaces the built-in client environment with its own values
// (the updater: ApplyUpdaterEnvironment). Empty when the program keeps the built-in values.
using TProgramEnvironment = std::function<void()>;

// Created once in main, before anything else runs; destroyed when main returns. Main thread.
// The UI seam is installed by main before and removed after this object.
//
// Order at start:
//  0. the exceptions that nobody up the stack can catch (an event handler's, a queued call's, a
//     job worker's) are shown in the error dialog from now on, on this thread as the GUI
//     thread (TExceptionDialogs); it is undone last, so an error that ends main is reported on
//     standard error as before;
//  1. the client environment gets its built-in values (AppName "XEL2") and the boot log
//     folder for that name is set and created;
//  2. the error-handler registry with its three server-error handlers, then GlobalServer,
//     not yet initialised;
//  3. the COM class table, empty (the libraries it loads stay loaded when it goes, for the
//     objects GlobalServer's transport may still hold);
//  4. the switch list from the command line;
//  5. programEnvironment, when given (the updater's own values: AppName "ClientUpdater", the
//     client INI file name, the registry key).
// UpdaterParams is made later by the client start preparation; it is freed here with the
// rest, in reverse order: UpdaterParams, the switch list, the COM class table, GlobalServer
// (closed) and the registry, the environment. A failure of step 4 or 5 undoes steps 1 to 4
// and goes on.
//
// A failure of step 1 (no user data folder) is not fatal: the boot log then writes nothing.
class TProcessObjects {
 public:
  TProcessObjects(int argc, const char* const* argv, const TProgramEnvironment& programEnvironment);
  ~TProcessObjects();
  TProcessObjects(const TProcessObjects&) = delete;
  TProcessObjects& operator=(const TProcessObjects&) = delete;

  // The running program's own services (RealRunServices), for the life of this object.
  const TRunServices& Services() const { return services_; }

 private:
  TExceptionDialogs exceptionDialogs_;
  TRunServices services_;
};

}  // namespace xel2
