// Which user interface a program shows: the windows when there is a desktop to show them on,
// the console otherwise, unless the environment variable XEL2_UI asks for one ("console" or
// "qt"). A plain rule over the environment's texts, so it is tested without a display.
#pragma once

#include <string>
#include <string_view>

namespace xel2 {

enum class UiKind { Console, Qt };

struct UiChoice {
  UiKind Kind = UiKind::Console;
  // Why no interface can be chosen: a request that cannot be met or is not understood. Empty
  // when Kind is the choice.
  std::string Error;

  friend bool operator==(const UiChoice&, const UiChoice&) = default;
};

// requested is XEL2_UI, display and waylandDisplay are DISPLAY and WAYLAND_DISPLAY; an unset
// variable is passed as empty, and an empty one counts as unset. Qt needs a display: "qt"
// without one is an error, not a silent console.
UiChoice ChooseUi(std::string_view requested, std::string_view display,
                  std::string_view waylandDisplay);

}  // namespace xel2
