// The error dialog of server errors (TNErrorDlg, ui/n_error_dlg.h) fed with the session's
// error objects: one error, or a list of them shown together. GUI thread.
#pragma once

#include <vector>

#include "session/server_error.h"
#include "ui/dialog_types.h"
#include "ui/error_dialog.h"
#include "ui/n_error_dlg.h"

namespace xel2 {

// AError as the dialog reads it.
TNErrorRecord ErrorRecordOf(const INServerError& AError);

// The dialog of one server error: ignorable errors offer "Да" (mrYes), "Да для всех"
// (mrYesToAll, only with ignore parameters) and "Нет" (mrCancel); others one "OK" (mrCancel).
// The raw server answer is offered only with ADeveloperMode, since it is meant for the people
// who build the server.
ErrorDialogRequest ServerErrorDialogRequest(const INServerError& AError, bool ADeveloperMode);
// The dialog of several errors at once: ignorable only when every error is, "Да для всех" when
// any has ignore parameters.
ErrorDialogRequest ServerErrorDialogRequest(const std::vector<INServerErrorPtr>& AErrors,
                                            bool ADeveloperMode);

// Show them, developer mode read from the environment (DeveloperMode); answer the button
// pressed. An empty list shows nothing and answers mrNone.
ModalResult ShowServerErrorDialog(const INServerError& AError);
ModalResult ShowServerErrorDialog(const std::vector<INServerErrorPtr>& AErrors);

}  // namespace xel2
