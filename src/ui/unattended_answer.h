// The answer a window gives when nobody is there to press a button (the console program, an
// unattended run, a test without a script): a window that only informs is acknowledged, a
// window that asks is declined. Declining is the answer that never starts, overwrites or
// ignores anything the user did not agree to.
#pragma once

#include "ui/dialog_types.h"
#include "ui/error_dialog.h"
#include "ui/message_dialog.h"
#include "ui/standard_dialog.h"
#include "ui/status_view.h"

namespace xel2 {

// One button: that button. Several: Cancel, else No, else Abort.
int UnattendedAnswer(unsigned messageBoxFlags);
// One button: that button. None or several: what Esc answers, except that a set offering
// Cancel, No or Abort answers the first of them.
ModalResult UnattendedAnswer(const StandardDialogRequest& request);
// One button: that button. None or several: CancelResult.
ModalResult UnattendedAnswer(const MessageDialogRequest& request);
ModalResult UnattendedAnswer(const ErrorDialogRequest& request);
// A modal status window is left with mrOk ("Скрыть"): the job runs on to its end, nothing is
// cancelled and nobody waits for a button.
ModalResult UnattendedAnswer(const StatusViewOptions& options);

}  // namespace xel2
