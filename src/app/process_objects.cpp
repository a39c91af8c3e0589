/*
 * Builds the process-wide objects in a fixed order in the constructor and frees them in the
 * reverse order in the destructor. When the switch list or the program's environment step throws,
 * the constructor undoes what it built and rethrows.
 */
#include "app/process_objects.h"

#include <system_error>

#include "com/class_table.h"
#include "session/session_module.h"
#include "settings/updater_params.h"
#include "util/boot_log.h"
#include "util/client_env.h"
#include "util/switches.h"

namespace xel2 {

namespace {

void InitBuiltInEnvironment() {
  ResetClientEnvironment();
  try {
    InitBootLog();
  } catch (const std::system_error&) {
    // Without a user data folder there is nowhere to log to; the program still runs.
  }
}

}  // namespace

TProcessObjects::TProcessObjects(int argc, const char* const* argv,
                                 const TProgramEnvironment& programEnvironment)
    : services_(RealRunServices()) {
  InitBuiltInEnvironment();
  InitSessionModule();
  com::CreateComClassTable();
  try {
    InitParamList(argc, argv);
    if (programEnvironment) programEnvironment();
  } catch (...) {
    // Same reverse order as the destructor, minus UpdaterParams, which nothing here has made yet.
    DoneParamList();
    com::FreeComClassTable();
    DoneSessionModule();
    ResetClientEnvironment();
    throw;
  }
}

TProcessObjects::~TProcessObjects() {
  // UpdaterParams goes first: it is made after construction, so it is the newest object.
  DoneUpdaterParams();
  DoneParamList();
  com::FreeComClassTable();
  DoneSessionModule();
  ResetClientEnvironment();
}

}  // namespace xel2
