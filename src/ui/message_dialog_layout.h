// The sizes of the system's own message dialog over plain numbers the window measures (its
// fonts, the screen, the current sizes of its parts): how wide the message makes it, when the
// message scrolls, where the row of buttons stands, how high the detail text and the whole
// window are, and how far a side-button dialog may be resized.
#pragma once

#include <algorithm>
#include <optional>
#include <vector>

#include "ui/message_dialog.h"
#include "ui/window_size.h"

namespace xel2 {

// The design, in pixels at 96 dots per inch.
inline constexpr WindowSize kMessageDialogDesignClient{429, 188};
inline constexpr int kMessageTopHeight = 60;
inline constexpr int kMessageIconPanelWidth = 42;
inline constexpr int kMessageIcon = 32;
inline constexpr int kMessageSidePanelWidth = 75;
inline constexpr int kMessageButtonRowHeight = 27;
inline constexpr int kMessageDetailHeight = 102;
// Around every panel, around the message and around the detail text.
inline constexpr int kMessagePanelMargin = 2;
inline constexpr int kMessageMemoMargin = 4;
inline constexpr int kMessageDetailMemoMargin = 6;
// The side buttons: one below the other, each this size, the first at (6, 6).
inline constexpr WindowSize kMessageSideButton{64, 20};
inline constexpr int kMessageSideButtonInset = 6;
inline constexpr int kMessageSideButtonPitch = 28;

// Some distances were drawn for 120 dots per inch and follow the window's dots per inch
// (n x dpi / 120, rounded to the nearest as the platform's MulDiv does). The windows use
// logical pixels at 96.
constexpr int ScaledPixels(int n, int dpi = 96) {
  const long long product = static_cast<long long>(n) * dpi;
  return static_cast<int>(product >= 0 ? (product + 60) / 120 : (product - 60) / 120);
}

// Which of the two button areas a dialog shows; neither when it has no buttons and no side
// buttons.
struct MessageButtonAreas {
  bool Side = false;
  bool Row = false;

  friend bool operator==(const MessageButtonAreas&, const MessageButtonAreas&) = default;
};
MessageButtonAreas MessageDialogButtonAreas(const MessageDialogRequest& request);

// The top of the side button at index (0 the first) and the height of the top part that holds
// count of them, never below the design height.
constexpr int SideButtonTop(int index) {
  return kMessageSideButtonInset + index * kMessageSideButtonPitch;
}
constexpr int TopHeightForSideButtons(int count) {
  return count <= 0
             ? kMessageTopHeight
             : std::max(kMessageTopHeight, SideButtonTop(count - 1) + kMessageSideButton.Height +
                                               kMessageSideButtonInset);
}

// Where the message stands in the top part: the part that holds the memo (inside the top's
// margin, between the icon and the side buttons, each part 2 from its neighbour) and the memo
// inside that part's margins.
struct MessageArea {
  int PanelHeight = 0;
  int MemoWidth = 0;
  int MemoHeight = 0;

  friend bool operator==(const MessageArea&, const MessageArea&) = default;
};
constexpr MessageArea MessageAreaOf(int clientWidth, int topHeight, bool sideButtons) {
  const int between = 2 * kMessagePanelMargin;
  int panelWidth = clientWidth - 2 * kMessagePanelMargin - kMessageIconPanelWidth - between;
  if (sideButtons) panelWidth -= between + kMessageSidePanelWidth;
  const int panelHeight = topHeight - 2 * kMessagePanelMargin;
  return {panelHeight, panelWidth - 2 * kMessageMemoMargin, panelHeight - 2 * kMessageMemoMargin};
}

// The widest the message may make its text: what half the screen width allows the memo.
constexpr int MessageWrapWidth(int screenWidth, int memoWidth, int formClientWidth) {
  return screenWidth / 2 + memoWidth - formClientWidth;
}

// What the window measured before the message is fitted; sizes in pixels.
struct MessageFitInput {
  int ScreenWidth = 0;
  int WorkAreaHeight = 0;
  // The window with and without its frame.
  int FormHeight = 0;
  int FormClientWidth = 0;
  int FormClientHeight = 0;
  int MemoWidth = 0;
  int MemoClientWidth = 0;
  int MemoClientHeight = 0;
  // Between the memo's edges and its text, left and right together.
  int MemoTextMargins = 0;
  // The client height of the part that holds the memo.
  int MessagePanelClientHeight = 0;
  // The row of buttons below; 0 when it is hidden.
  int ButtonRowHeight = 0;
  int ScrollBarWidth = 0;
  // The message on one line, and word-wrapped within MessageWrapWidth.
  WindowSize OneLine;
  WindowSize Wrapped;
};

struct MessageFit {
  int FormClientWidth = 0;
  // The message fits on one line: it is centred both ways, TopMargin above it.
  bool OneLine = false;
  int TopMargin = 0;
  // The wrapped message is higher than allowed: it scrolls.
  bool ScrollBar = false;
  // How much higher the top part must grow for the message.
  int TopGrowth = 0;

  friend bool operator==(const MessageFit&, const MessageFit&) = default;
};

// A short message sets the width to its one line; a long one is wrapped within the width half
// the screen allows and may be at most a third of the work area high (less the window's
// frame, its row of buttons and 10), else it scrolls. Not for an empty message: its window
// keeps the design width.
MessageFit FitMessage(const MessageFitInput& in);

// The detail part's height for a detail text of textHeight (measured word-wrapped within the
// memo less a scroll bar): the text with 10 to spare, at most a third of the work area less 10.
struct DetailFitInput {
  int PanelHeight = 0;
  int PanelClientHeight = 0;
  int MemoHeight = 0;
  int TextHeight = 0;
  int WorkAreaHeight = 0;
};
int DetailPanelHeight(const DetailFitInput& in);

// One button's place in its row, relative to the row.
struct ButtonPlace {
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;

  friend bool operator==(const ButtonPlace&, const ButtonPlace&) = default;
};

struct ButtonRowInput {
  int ClientWidth = 0;
  int ClientHeight = 0;
  // Each caption's text width, in the order of the buttons.
  std::vector<int> TextWidths;
  int Dpi = 96;
};

// Buttons 8 scaled lower than the row and vertically centred in it, each as wide as its
// caption and 10 scaled (at least 70 scaled), 10 scaled apart, the row centred.
std::vector<ButtonPlace> LayOutButtonRow(const ButtonRowInput& in);

// The window's client height: the parts shown, one above the other (0 for a hidden part).
constexpr int MessageDialogClientHeight(int buttonRowHeight, int topHeight, int detailHeight) {
  return buttonRowHeight + topHeight + detailHeight;
}

// How far a side-button dialog may be resized: never narrower than it first appeared, as wide
// as the user likes; its height fixed while the detail text is hidden; with the detail shown,
// as high as the user likes and no lower than the top part and half the detail part (at most
// 100 of it).
struct SizeLimits {
  int MinWidth = 0;
  int MinHeight = 0;
  // None: no limit.
  std::optional<int> MaxWidth;
  std::optional<int> MaxHeight;

  friend bool operator==(const SizeLimits&, const SizeLimits&) = default;
};
struct SizeLimitInput {
  // The width the dialog first appeared with, and its height now.
  int InitialWidth = 0;
  int Height = 0;
  bool DetailShown = false;
  int TopHeight = 0;
  int DetailHeight = 0;
};
SizeLimits SideButtonSizeLimits(const SizeLimitInput& in);

}  // namespace xel2
