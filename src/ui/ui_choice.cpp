/*
 * Maps XEL2_UI, DISPLAY and WAYLAND_DISPLAY to an interface kind, and reports a request that
 * cannot be met or is not understood in Error.
 */
#include "ui/ui_choice.h"

namespace xel2 {

UiChoice ChooseUi(std::string_view requested, std::string_view display,
                  std::string_view waylandDisplay) {
  const bool desktop = !display.empty() || !waylandDisplay.empty();
  // With no request, either display variable being non-empty picks Qt: for example, only
  // WAYLAND_DISPLAY set gives Qt.
  if (requested.empty()) return {desktop ? UiKind::Qt : UiKind::Console, ""};
  if (requested == "console") return {UiKind::Console, ""};
  if (requested == "qt") {
    if (desktop) return {UiKind::Qt, ""};
    return {UiKind::Qt,
            "XEL2_UI=qt needs a display, but neither DISPLAY nor WAYLAND_DISPLAY is set"};
  }
  // An unknown request such as "gtk" still yields Console, but carries the error text.
  return {UiKind::Console,
          "XEL2_UI must be \"console\" or \"qt\", not \"" + std::string(requested) + "\""};
}

}  // namespace xel2
