// The dialog that lists server errors and may offer to ignore them, as its logic has decided
// it. The implementation shows the entries, the title line beside the icon, the technical
// tabs behind its details button, and answers the result of the button pressed.
#pragma once

#include <string>
#include <vector>

#include "ui/dialog_types.h"

namespace xel2 {

struct ErrorDialogEntry {
  std::string Message;
  // Shown with the picture of an error the server allows to ignore.
  bool Ignorable = false;

  friend bool operator==(const ErrorDialogEntry&, const ErrorDialogEntry&) = default;
};

struct ErrorDialogRequest {
  std::string Caption;
  // The line beside the icon.
  std::string Title;
  // Error or Question.
  DialogIcon Icon = DialogIcon::Error;
  // One list row each, in order.
  std::vector<ErrorDialogEntry> Entries;
  // The technical text; when empty its tab is not offered.
  std::string Details;
  // The raw server answer; when empty its tab is not offered.
  std::string Response;
  // The right-hand group, in order (the details toggle is the implementation's own).
  std::vector<DialogButton> Buttons;
  // Answered by Enter; mrNone when Enter presses nothing.
  ModalResult DefaultResult = mrNone;
  // Answered by Esc and by the close box.
  ModalResult CancelResult = mrCancel;
  // What Ctrl+C puts on the clipboard.
  std::string CopyText;
};

}  // namespace xel2
