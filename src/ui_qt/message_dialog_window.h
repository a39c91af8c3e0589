// The window of the system's own message dialog: the icon of its type, the message, the
// detail text behind ">>", and the buttons in a row below or beside the message.
#pragma once

#include "ui/dialog_types.h"
#include "ui/message_dialog.h"

namespace xel2 {

// GUI thread. Shows the window modally (application-modal, centred on the screen) and answers
// the result of the button pressed; Esc and the close box answer request.CancelResult.
ModalResult RunMessageDialog(const MessageDialogRequest& request);

}  // namespace xel2
