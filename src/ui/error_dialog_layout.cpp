/*
 * Pure layout arithmetic for the error dialog: tab captions, which tabs are offered, the first
 * size, the fitted height and the height remembered per view. Each function works on plain numbers
 * the window supplies.
 */
#include "ui/error_dialog_layout.h"

#include <numeric>

namespace xel2 {

const char* ErrorDialogTabCaption(ErrorDialogTab tab) {
  switch (tab) {
    case ErrorDialogTab::Error:
      return "Ошибка";
    case ErrorDialogTab::Details:
      return "Подробно";
    case ErrorDialogTab::Response:
      return "Ответ сервера";
  }
  // This is reached only for a value outside the enum.
  return "";
}

ErrorDialogTabs ExpandedErrorDialogTabs(const ErrorDialogRequest& request) {
  ErrorDialogTabs tabs;
  tabs.Offered.push_back(ErrorDialogTab::Error);
  if (!request.Details.empty()) {
    tabs.Offered.push_back(ErrorDialogTab::Details);
    tabs.Active = ErrorDialogTab::Details;
  }
  if (!request.Response.empty()) tabs.Offered.push_back(ErrorDialogTab::Response);
  return tabs;
}

WindowSize InitialErrorDialogSize(WindowSize screen) {
  // Integer thirds: a 1024x768 screen gives max(400,341)=400 wide and max(240,256)=256 high.
  return {std::max(kErrorDialogMinWidth, screen.Width / 3),
          std::max(kErrorDialogMinHeight, screen.Height / 3)};
}

int FittedErrorDialogHeight(const ErrorListFit& fit) {
  const int rows = std::accumulate(fit.RowHeights.begin(), fit.RowHeights.end(), 0);
  // Example: rows 24 and 24 with letter 16 give wanted max(54,48)=54; a list of 200 in a window of
  // 400 gives shrunk 254.
  const int wanted = std::max(rows + 6, 3 * fit.LetterHeight);
  if (fit.ListClientHeight <= wanted) return fit.WindowHeight;
  const int shrunk = fit.WindowHeight - (fit.ListClientHeight - wanted);
  // The window never grows, and shrinking stops at the minimum; a window already below 240 keeps
  // its height.
  return std::min(fit.WindowHeight, std::max(kErrorDialogMinHeight, shrunk));
}

// A zero in the collapsed slot means nothing is remembered yet.
ErrorDialogHeights::ErrorDialogHeights(int screenHeight) : heights_{0, screenHeight / 3} {}

int ErrorDialogHeights::SwitchTo(ErrorDialogView view, int currentHeight) {
  const int index = static_cast<int>(view);
  // Stores the current height in the slot of the view being left.
  heights_[1 - index] = currentHeight;
  // Example: screen 900 starts Expanded at 300; switching there from 250 remembers 250 for
  // Collapsed and returns 300.
  const int height = heights_[index] > 0 ? heights_[index] : currentHeight;
  return std::max(kErrorDialogMinHeight, height);
}

}  // namespace xel2
