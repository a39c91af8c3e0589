// The window of the server error list: the title line beside its icon, the list of entries,
// the tabs behind the details button and the buttons the dialog's logic decided.
#pragma once

#include "ui/dialog_types.h"
#include "ui/error_dialog.h"

namespace xel2 {

// GUI thread. Shows the window modally (application-modal, centred on the screen) and answers
// the result of the button pressed; Esc and the close box answer request.CancelResult.
ModalResult RunErrorDialog(const ErrorDialogRequest& request);

}  // namespace xel2
