// How wide a window must be for the window manager to show its caption whole, as a Windows box
// always is: the caption in the desktop's title-bar font, drawn bold as title bars draw it, and
// room beside it for the window's icon, its buttons and the frame's margins.
#pragma once

#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QString>

namespace xel2 {

// Room beside a window's caption for the window manager's icon, buttons and margins.
inline constexpr int kCaptionButtonsWidth = 100;

inline int CaptionWidth(const QString& caption) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::TitleFont);
  font.setBold(true);
  return QFontMetrics(font).horizontalAdvance(caption) + kCaptionButtonsWidth;
}

}  // namespace xel2
