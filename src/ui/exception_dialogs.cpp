#include "ui/exception_dialogs.h"

#include <memory>
#include <thread>
#include <utility>

#include "ui/msg_dlg.h"
#include "ui/ui.h"

namespace xel2 {

namespace {

// Ui() throws when no UI is installed; HandleApplicationException then writes its standard
// error line instead.
void ShowException(std::thread::id AGuiThread, const std::exception& E) {
  const std::shared_ptr<IUi> ui = Ui();
  if (std::this_thread::get_id() == AGuiThread) {
    TMsgDlg::ShowException(E);
    return;
  }
  // E lives only as long as this call: the texts travel instead.
  ui->QueueOnMainThread([text = TMsgDlg::ExceptionText(E)] { TMsgDlg::ShowException(text); });
}

}  // namespace

TExceptionDialogs::TExceptionDialogs()
    : previous_(SetApplicationExceptionHandler(
          [gui = std::this_thread::get_id()](const std::exception& e) { ShowException(gui, e); })) {
}

TExceptionDialogs::~TExceptionDialogs() {
  SetApplicationExceptionHandler(std::move(previous_));
}

}  // namespace xel2
