// Where a window of the program first appears: the middle of the screen, as the waits and the
// dialog come up before any other window that could own them.
#pragma once

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>

namespace xel2 {

// Moves the window so that its client area stands in the middle of its screen (the primary one
// before it is shown).
inline void CentreOnScreen(QWidget* window) {
  const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
  const QRect area = screen->geometry();
  window->move(area.x() + (area.width() - window->width()) / 2,
               area.y() + (area.height() - window->height()) / 2);
}

}  // namespace xel2
