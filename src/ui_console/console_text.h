// How the console shows a window as text: a header line with the caption (and the kind of the
// message), the texts, and the row of buttons with the answer taken. Plain functions, so the
// layout is tested without a terminal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "ui/dialog_types.h"
#include "ui/error_dialog.h"
#include "ui/line_breaks.h"
#include "ui/message_dialog.h"
#include "ui/standard_dialog.h"

namespace xel2 {

// "--- Caption [kind] ---"; no kind for DialogIcon::None.
std::string FormatHeader(std::string_view caption, DialogIcon icon);

// "[A] [B] -> B". The answer is named by its button; an answer that is no button is Esc when
// it equals Cancel, else its number.
std::string FormatButtons(const std::vector<DialogButton>& buttons, ModalResult answer,
                          ModalResult cancel);

std::string FormatMessageBox(std::string_view caption, std::string_view text, unsigned flags,
                             int answer);
std::string FormatStandardDialog(const StandardDialogRequest& request, ModalResult answer);
// The detail text is shown too, each line after ">> ": nobody can press ">>" on a console.
std::string FormatMessageDialog(const MessageDialogRequest& request, ModalResult answer);
// Entries after "- ", the technical text after ">> ", the server answer after "<< ".
std::string FormatErrorDialog(const ErrorDialogRequest& request, ModalResult answer);
std::string FormatPasswordPrompt(std::string_view caption, std::string_view prompt);
// The line that reports main-thread calls the console could no longer run at its end.
std::string FormatDroppedCalls(size_t count);

}  // namespace xel2
