// The face of each member of a button set in one dialog family: its caption and the result
// it answers. The standard message dialog and the system's own message dialog spell their
// buttons differently; both turn a set into buttons the same way.
#pragma once

#include <array>
#include <vector>

#include "ui/dialog_types.h"

namespace xel2 {

struct ButtonFace {
  // Null: the member has no button in this family.
  const char* Caption;
  ModalResult Result;
};

// Indexed by TMsgDlgBtn.
using ButtonFaces = std::array<ButtonFace, TMsgDlgButtons::kCount>;

// The buttons of the members of AButtons that have a face, in bit order.
std::vector<DialogButton> ButtonsOf(TMsgDlgButtons AButtons, const ButtonFaces& AFaces);

}  // namespace xel2
