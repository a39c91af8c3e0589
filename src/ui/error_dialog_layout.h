// The sizes and the tab choices of the server error window, over plain numbers the window
// measures (its font, the screen, its current heights), so every rule is tested without a
// display and a windowed and a printed dialog agree on what the user is offered.
#pragma once

#include <algorithm>
#include <vector>

#include "ui/error_dialog.h"
#include "ui/window_size.h"

namespace xel2 {

inline constexpr int kErrorDialogMinWidth = 400;
inline constexpr int kErrorDialogMinHeight = 240;
// The pictures of the list rows are this square; a row is never lower.
inline constexpr int kErrorRowPicture = 24;

enum class ErrorDialogTab { Error, Details, Response };

// "Ошибка", "Подробно", "Ответ сервера".
const char* ErrorDialogTabCaption(ErrorDialogTab tab);

// What the expanded view offers: the tabs in their order and the one made active.
struct ErrorDialogTabs {
  std::vector<ErrorDialogTab> Offered;
  ErrorDialogTab Active = ErrorDialogTab::Error;

  friend bool operator==(const ErrorDialogTabs&, const ErrorDialogTabs&) = default;
};

// "Ошибка" always; "Подробно" when the request has details, and then it is the active one;
// "Ответ сервера" when it has a response (the logic fills it only in developer mode).
ErrorDialogTabs ExpandedErrorDialogTabs(const ErrorDialogRequest& request);

// A third of the screen each way, never below the minimum size.
WindowSize InitialErrorDialogSize(WindowSize screen);

// The top of a window of height windowHeight centred on a screen of height screenHeight; the
// half is truncated toward zero (negative when the window is the higher).
constexpr int CentredTop(int screenHeight, int windowHeight) {
  return (screenHeight - windowHeight) / 2;
}

// A list row: the picture's height, or the text's height with 3 pixels above and below.
constexpr int ErrorRowHeight(int textHeight) {
  return std::max(kErrorRowPicture, textHeight + 6);
}

// The window's height when it first appears: the list is not left higher than its rows
// need (at least three lines of "W"), and the window is never made higher for it.
struct ErrorListFit {
  std::vector<int> RowHeights;
  // The height of the letter "W" in the window's font.
  int LetterHeight = 0;
  // The list's current client height and the window's current height.
  int ListClientHeight = 0;
  int WindowHeight = 0;
};
int FittedErrorDialogHeight(const ErrorListFit& fit);

// The two views of the window and the height remembered for each, so that a user who resized
// one view finds it as he left it when he switches back.
enum class ErrorDialogView { Collapsed = 0, Expanded = 1 };

class ErrorDialogHeights {
 public:
  // The collapsed view keeps whatever height it has; the expanded one starts at a third of the
  // screen height.
  explicit ErrorDialogHeights(int screenHeight);

  // Switching to view from a window of currentHeight: that height is remembered for the other
  // view, and the answer is the height to give the window (the one remembered for view when
  // there is one, else currentHeight), never below the minimum height.
  int SwitchTo(ErrorDialogView view, int currentHeight);

  int Remembered(ErrorDialogView view) const { return heights_[static_cast<int>(view)]; }

 private:
  int heights_[2];
};

}  // namespace xel2
