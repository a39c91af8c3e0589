/*
 * Builds and tears down the client's process-wide state in a fixed order: environment with boot
 * log, session module, switch list; the destructor undoes them in reverse.
 */
#include "maincontroller/client_objects.h"

#include <memory>
#include <system_error>
#include <utility>

#include "session/session_module.h"
#include "settings/updater_params.h"
#include "ui/ui.h"
#include "ui_console/console_ui.h"
#include "util/boot_log.h"
#include "util/client_env.h"
#include "util/switches.h"

namespace xel2::maincontroller {

namespace {

void InitClientEnvironment() {
  ResetClientEnvironment();
  try {
    InitBootLog();
  } catch (const std::system_error&) {
    // Without a user data folder there is nowhere to log to; the client still runs.
  }
}

}  // namespace

TConsoleUiScope::TConsoleUiScope() : previous_(SetUi(std::make_shared<ConsoleUi>())) {}

TConsoleUiScope::~TConsoleUiScope() {
  SetUi(std::move(previous_));
}

TClientObjects::TClientObjects(int argc, const char* const* argv) {
  InitClientEnvironment();
  InitSessionModule();
  // A throwing constructor runs no destructor, so the steps already done are undone here in
  // reverse before rethrowing.
  try {
    InitParamList(argc, argv);
  } catch (...) {
    DoneSessionModule();
    ResetClientEnvironment();
    throw;
  }
}

TClientObjects::~TClientObjects() {
  // The update parameters, made after construction, go first.
  DoneUpdaterParams();
  DoneParamList();
  DoneSessionModule();
  ResetClientEnvironment();
}

}  // namespace xel2::maincontroller
