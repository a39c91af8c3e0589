// Stand-ins for the three windows built on another branch, so that this branch links and
// runs its own windows; the merge replaces this file by the windows themselves.
#include <stdexcept>

#include "ui_qt/error_dialog_window.h"
#include "ui_qt/message_dialog_window.h"
#include "ui_qt/status_window.h"

namespace xel2 {

ModalResult RunErrorDialog(const ErrorDialogRequest&) {
  throw std::logic_error("window not merged yet");
}

ModalResult RunMessageDialog(const MessageDialogRequest&) {
  throw std::logic_error("window not merged yet");
}

std::shared_ptr<IStatusView> CreateStatusWindow(const StatusViewOptions&) {
  throw std::logic_error("window not merged yet");
}

}  // namespace xel2
