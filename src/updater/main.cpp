// updater.exe: brings the client folder it lives in up to date, unattended when the client
// hands an update over ("/UPDATEMODE"), through the settings dialog otherwise. The exit code
// is 0 whenever the run returns, also when another updater runs already; an error that ends it
// before (an updater mutex that cannot be made at all, no client INI file, a session that
// cannot be set up) is reported on standard error with the exit code 1.
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <string_view>

#include "app/main_form.h"
#include "app/process_objects.h"
#include "ui/application_exception.h"
#include "ui/ui.h"
#include "ui_console/console_ui.h"
#include "util/client_env.h"

namespace {

// Only the console is built so far; a request for the windowed interface is answered, not
// ignored.
void NoteUnavailableUi() {
  const char* requested = std::getenv("XEL2_UI");
  if (requested != nullptr && std::string_view(requested) == "qt") {
    std::cerr << "updater.exe: the Qt user interface is not built; using the console" << std::endl;
  }
}

}  // namespace

int main(int argc, char** argv) {
  NoteUnavailableUi();
  xel2::SetUi(std::make_shared<xel2::ConsoleUi>(std::cerr));
  int exitCode = 0;
  try {
    const xel2::TProcessObjects processObjects(argc, argv, xel2::ApplyUpdaterEnvironment);
    xel2::TMainForm::Start(processObjects.Services());
  } catch (...) {
    xel2::HandleApplicationException(std::current_exception());
    exitCode = 1;
  }
  xel2::SetUi(nullptr);
  return exitCode;
}
