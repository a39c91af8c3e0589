// The standard message box of the desktop, with the buttons, the default (Enter) and the answer
// of Esc that the seam's rules decided (ui/message_box_flags.h, ui/standard_dialog.h).
#pragma once

#include <string>
#include <vector>

#include "ui/dialog_types.h"

namespace xel2 {

struct AnswerBoxRequest {
  std::string Caption;
  std::string Text;  // plain text; "\r", "\n" and their pairs break lines
  DialogIcon Icon = DialogIcon::None;
  std::vector<DialogButton> Buttons;   // in the order shown; none shows no button
  ModalResult DefaultAnswer = mrNone;  // the button Enter presses; none when no button has it
  // Esc and the close box; it need not be the answer of a button.
  ModalResult EscapeAnswer = mrCancel;
};

// GUI thread. Shows the box modally over the active window and answers the result of the
// button pressed, or EscapeAnswer.
ModalResult RunAnswerBox(const AnswerBoxRequest& request);

}  // namespace xel2
