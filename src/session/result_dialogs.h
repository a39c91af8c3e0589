// The windows the session and the server-result layer show, decided here and presented
// through the UI seam: the yes/no question, the warning and information messages with one
// OK button, and the error list of one server error that may offer to ignore it. GUI thread.
#pragma once

#include <string>

#include "session/server_error.h"
#include "ui/dialog_types.h"
#include "ui/error_dialog.h"
#include "ui/message_dialog.h"

namespace xel2 {

// The platform's confirmation with "Да" and "Нет"; true for "Да".
bool ConfirmYesNo(const std::string& AMsg);

// The system's message dialog of AType with one button "ОK" (answers mrOk; Esc mrCancel). The
// message is trimmed and ends with a full stop unless it ends in ".", "!" or "?".
MessageDialogRequest OkMessageRequest(TMsgDlgType AType, const std::string& AMsg);
ModalResult ShowOkMessage(TMsgDlgType AType, const std::string& AMsg);

// The error list of one server error: ignorable errors offer "Да" (mrYes), "Да для всех"
// (mrYesToAll, only with ignore parameters) and "Нет" (mrCancel); others one "OK" (mrCancel).
// The raw server answer is offered only in developer mode (environment variable developer
// = "1"), since it is meant for the people who build the server.
ErrorDialogRequest ServerErrorDialogRequest(const INServerError& AError, bool ADeveloperMode);
// Shows it, developer mode read from the environment; answers the button pressed.
ModalResult ShowServerErrorDialog(const INServerError& AError);

}  // namespace xel2
