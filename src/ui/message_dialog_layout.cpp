/*
 * Pure arithmetic over sizes the window measured: each function returns numbers for the window to
 * apply and keeps no state of its own.
 */
#include "ui/message_dialog_layout.h"

#include <numeric>

namespace xel2 {

MessageButtonAreas MessageDialogButtonAreas(const MessageDialogRequest& request) {
  // Side buttons rule out the row, and the row also needs at least one button.
  return {request.SideButtons, !request.SideButtons && !request.Buttons.empty()};
}

MessageFit FitMessage(const MessageFitInput& in) {
  MessageFit fit;
  const int wrapWidth = MessageWrapWidth(in.ScreenWidth, in.MemoWidth, in.FormClientWidth);
  // The width test is strict, so a line exactly as wide as the wrap width is wrapped.
  if (in.OneLine.Width < wrapWidth && in.OneLine.Height <= in.MemoClientHeight) {
    fit.OneLine = true;
    fit.FormClientWidth =
        in.OneLine.Width + in.MemoTextMargins + (in.FormClientWidth - in.MemoClientWidth);
    fit.TopMargin = (in.MessagePanelClientHeight - in.OneLine.Height) / 2;
    return fit;
  }
  WindowSize text = in.Wrapped;
  // Example: work area 900, client height 188, button row 27 and window height 227 give 300 + 188
  // - 27 - 227 - 10 = 224.
  const int allowed =
      in.WorkAreaHeight / 3 + in.FormClientHeight - in.ButtonRowHeight - in.FormHeight - 10;
  if (text.Height > allowed) {
    text.Height = allowed;
    fit.ScrollBar = true;
    // The scroll bar takes its width beside the text, so the window grows wider by that much.
    text.Width += in.ScrollBarWidth;
  }
  fit.FormClientWidth = text.Width + in.FormClientWidth - in.MemoWidth + 10;
  if (in.MemoClientHeight < text.Height) fit.TopGrowth = text.Height - in.MemoClientHeight;
  return fit;
}

int DetailPanelHeight(const DetailFitInput& in) {
  return std::min(in.PanelClientHeight + in.TextHeight - in.MemoHeight + 10,
                  in.WorkAreaHeight / 3 + in.PanelClientHeight - in.PanelHeight - 10);
}

std::vector<ButtonPlace> LayOutButtonRow(const ButtonRowInput& in) {
  const int height = in.ClientHeight - ScaledPixels(8, in.Dpi);
  const int minWidth = ScaledPixels(70, in.Dpi);
  const int gap = ScaledPixels(10, in.Dpi);
  const int top = (in.ClientHeight - height) / 2;
  std::vector<ButtonPlace> row;
  for (int textWidth : in.TextWidths) {
    row.push_back({0, top, std::max(minWidth, textWidth + ScaledPixels(10, in.Dpi)), height});
  }
  const int widths = std::accumulate(row.begin(), row.end(), 0,
                                     [](int sum, const ButtonPlace& b) { return sum + b.Width; });
  const int gaps = row.empty() ? 0 : gap * static_cast<int>(row.size() - 1);
  // At 96 dpi the minimum width is 56 and the gap 8, so two narrow buttons in a row 429 wide start
  // at (429 - 112 - 8) / 2 = 154.
  int left = (in.ClientWidth - widths - gaps) / 2;
  for (ButtonPlace& b : row) {
    b.Left = left;
    left += b.Width + gap;
  }
  return row;
}

SizeLimits SideButtonSizeLimits(const SizeLimitInput& in) {
  SizeLimits limits;
  limits.MinWidth = in.InitialWidth;
  if (in.DetailShown) {
    // Half the detail part, capped at 100: a detail part 300 high needs 100 below the top part,
    // and one 102 high needs 51.
    limits.MinHeight = in.TopHeight + std::min(in.DetailHeight / 2, 100);
  } else {
    limits.MinHeight = in.Height;
    limits.MaxHeight = in.Height;
  }
  return limits;
}

}  // namespace xel2
