/*
 * Tests ChooseUi, which picks the console or Qt interface from the requested value and the DISPLAY
 * and WAYLAND_DISPLAY values. With no request, either display value selects Qt, and neither
 * selects the console. A request for "console" always wins. A request for "qt" needs a display, or
 * it yields an error. Any other spelling, including a different case or a leading space, is an
 * error.
 */
#include "ui/ui_choice.h"

#include <gtest/gtest.h>

#include <string>

namespace xel2 {
namespace {

TEST(UiChoiceTest, TheDesktopDecidesUnlessTheEnvironmentAsks) {
  struct Case {
    std::string Requested;
    std::string Display;
    std::string Wayland;
    UiKind Kind;
    bool Error;
  };
  const Case cases[] = {
      {"", "", "", UiKind::Console, false},
      {"", ":0", "", UiKind::Qt, false},
      {"", "", "wayland-0", UiKind::Qt, false},
      {"", ":0", "wayland-0", UiKind::Qt, false},
      {"console", ":0", "wayland-0", UiKind::Console, false},
      {"console", "", "", UiKind::Console, false},
      {"qt", ":5", "", UiKind::Qt, false},
      {"qt", "", "wayland-1", UiKind::Qt, false},
      {"qt", "", "", UiKind::Qt, true},
      // Spelled otherwise, a request is not understood rather than guessed at.
      {"Qt", ":0", "", UiKind::Console, true},
      {"gtk", ":0", "", UiKind::Console, true},
      {" qt", ":0", "", UiKind::Console, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("XEL2_UI=" + c.Requested + " DISPLAY=" + c.Display +
                 " WAYLAND_DISPLAY=" + c.Wayland);
    const UiChoice choice = ChooseUi(c.Requested, c.Display, c.Wayland);
    // Error is a message, and an empty message means success. Kind is checked only when no error
    // is expected.
    EXPECT_EQ(!choice.Error.empty(), c.Error) << choice.Error;
    if (!c.Error) {
      EXPECT_EQ(choice.Kind, c.Kind);
    }
  }
}

TEST(UiChoiceTest, AnErrorNamesTheVariableAndWhatIsWrong) {
  const UiChoice noDisplay = ChooseUi("qt", "", "");
  EXPECT_NE(noDisplay.Error.find("XEL2_UI=qt"), std::string::npos) << noDisplay.Error;
  EXPECT_NE(noDisplay.Error.find("DISPLAY"), std::string::npos) << noDisplay.Error;
  const UiChoice unknown = ChooseUi("gtk", ":0", "");
  // The unknown value appears in quotes in the message.
  EXPECT_NE(unknown.Error.find("\"gtk\""), std::string::npos) << unknown.Error;
}

}  // namespace
}  // namespace xel2
