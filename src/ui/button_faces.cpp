/*
 * Walks the set in bit order and keeps each member whose face has a caption.
 */
#include "ui/button_faces.h"

namespace xel2 {

std::vector<DialogButton> ButtonsOf(TMsgDlgButtons AButtons, const ButtonFaces& AFaces) {
  std::vector<DialogButton> shown;
  for (int i = 0; i < TMsgDlgButtons::kCount; ++i) {
    if (AFaces[i].Caption == nullptr || !AButtons.Contains(static_cast<TMsgDlgBtn>(i))) continue;
    shown.push_back({AFaces[i].Caption, AFaces[i].Result});
  }
  return shown;
}

}  // namespace xel2
