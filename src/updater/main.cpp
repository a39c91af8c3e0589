// updater.exe: brings the client folder it lives in up to date, unattended when the client
// hands an update over ("/UPDATEMODE"), through the settings dialog otherwise. It shows its
// windows when there is a desktop (DISPLAY or WAYLAND_DISPLAY) and prints to the console
// otherwise; XEL2_UI=console|qt forces one. The exit code is 0 whenever the run returns, also
// when another updater runs already; an error that ends it before (a user interface that
// cannot be had, an updater mutex that cannot be made at all, no client INI file, a session
// that cannot be set up) is reported with the exit code 1: on standard error, or in a window on
// a desktop. "--help", "-h" and "--version" are answered on standard output before anything
// else is done, with the exit code 0.
#include <QApplication>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <string_view>

#include "app/main_form.h"
#include "app/process_objects.h"
#include "app/program_info.h"
#include "ui/application_exception.h"
#include "ui/exception_dialogs.h"
#include "ui/ui.h"
#include "ui/ui_choice.h"
#include "ui_console/console_ui.h"
#include "ui_qt/qt_ui.h"
#include "util/client_env.h"

namespace {

std::string_view Environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string_view() : std::string_view(value);
}

xel2::TProgramUsage Usage() {
  return {"updater.exe",
          "Brings the XEL2 client folder it lives in up to date, unattended with /UPDATEMODE, "
          "through its settings dialog otherwise.",
          {{"/UPDATEMODE",
            "unattended run: no settings dialog unless the connection fails; the client is "
            "started again afterwards"},
           {"/ROOTPROCESS:<pid>", "the client process to wait for before files are touched"},
           {"/UPDATEKIND:<n>",
            "the update kind of an unattended run: 1 shared folder, 2 remote connection, 3 as the "
            "server says, 4 the first reachable folder of the list"},
           {"/UPDATESHAREPATH:<folder>", "the folder of update kind 4"},
           {"/AFTERUPDATE", "added by the updater when it starts the client again"},
           {"/INSTANCE", "the client instance mutex is not waited for"},
           {"/PREFIX:<text>", "installation prefix: names the boot log and the instance mutex"},
           {"/CACHE:<text>, /REGNAME:<text>", "cache and registry names, joined to the prefix"},
           {"/INI:<path>", "the client INI file; default Xel2Clnt.ini beside the program"}},
          "ClientUpdater"};
}

int RunUpdater(int argc, char** argv) {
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

}  // namespace

int main(int argc, char** argv) {
  if (xel2::AnswerInfoRequest(argc, argv, Usage(), std::cout)) return 0;
  const xel2::UiChoice choice = xel2::ChooseUi(Environment("XEL2_UI"), Environment("DISPLAY"),
                                               Environment("WAYLAND_DISPLAY"));
  if (!choice.Error.empty()) {
    std::cerr << "updater.exe: " << choice.Error << std::endl;
    return 1;
  }
  if (choice.Kind == xel2::UiKind::Console) {
    xel2::SetUi(std::make_shared<xel2::ConsoleUi>(std::cerr));
    return RunUpdater(argc, argv);
  }
  // Qt sees the program's name only: the updater's switches start with "/" and are its own.
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  const QApplication application(qtArgc, qtArgv);
  xel2::SetUi(std::make_shared<xel2::QtUi>());
  // Started from a desktop nobody reads standard error: an error that ends the program before
  // its run (no client INI file, a session that cannot be set up) is shown in a window.
  const xel2::TExceptionDialogs startFailures;
  return RunUpdater(argc, argv);
}
