// The platform's standard message dialog: a text, an icon by type and the buttons of a button
// set with the platform's own captions. The small wrappers that ask "yes or no" are built on
// it; the rules below are the platform's, shared by every implementation so that each shows
// the same buttons and answers Enter and Esc the same way.
#pragma once

#include <string>
#include <vector>

#include "ui/dialog_types.h"

namespace xel2 {

struct StandardDialogRequest {
  TMsgDlgType Type = TMsgDlgType::Information;
  std::string Caption;
  std::string Text;
  TMsgDlgButtons Buttons;
};

// The buttons in bit order with their captions and answers. Help is left out: there is no
// help system to open, and its button would not close the dialog.
std::vector<DialogButton> StandardDialogButtons(TMsgDlgButtons buttons);

// Enter: OK when offered, else Yes, else the first button; mrNone for a set without buttons.
ModalResult StandardDialogDefault(TMsgDlgButtons buttons);

// Esc: Cancel when offered, else No, else OK; a set with none of them answers the close box's
// mrCancel.
ModalResult StandardDialogCancel(TMsgDlgButtons buttons);

}  // namespace xel2
