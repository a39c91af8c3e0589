// The system's own message dialog as its logic has decided it: the implementation shows
// exactly these texts and buttons and answers the result of the button pressed. Captions,
// punctuation, which buttons and which of them Enter and Esc press are the logic's decisions,
// never the implementation's.
#pragma once

#include <string>
#include <vector>

#include "ui/dialog_types.h"

namespace xel2 {

struct MessageDialogRequest {
  // The icon and the sound.
  TMsgDlgType Type = TMsgDlgType::Information;
  std::string Caption;
  std::string Message;
  // The text behind ">>"; when empty, ">>" is disabled.
  std::string Detail;
  // The detail text is open when the dialog appears.
  bool DetailShown = false;
  // The buttons stand beside the message together with ">>" in a sizable window, instead of
  // in a row below the message.
  bool SideButtons = false;
  // In the order shown; may be empty (then only Esc or the close box ends the dialog).
  std::vector<DialogButton> Buttons;
  // Answered by Enter; mrNone when Enter presses nothing.
  ModalResult DefaultResult = mrNone;
  // Answered by Esc and by the close box.
  ModalResult CancelResult = mrCancel;
  // What Ctrl+C puts on the clipboard.
  std::string CopyText;
};

}  // namespace xel2
