// Drives a window that runs its own modal loop: Act runs from inside that loop once the window
// is the active modal one (made active, as a window manager would). A window that Act left open is
// ended with kLeftOpen, so a failed expectation ends the loop instead of hanging the test.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace xel2::testing {

inline constexpr int kLeftOpen = -1;

inline void WhenModal(std::function<void(QDialog&)> act, int attempts = 50) {
  QTimer::singleShot(0, [act = std::move(act), attempts] {
    QPointer<QDialog> dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog) {
      if (attempts > 0) {
        WhenModal(act, attempts - 1);
      } else {
        ADD_FAILURE() << "no modal window appeared";
      }
      return;
    }
    // Keys and the window's shortcuts need it active, which no window manager does here.
    dialog->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(dialog));
    act(*dialog);
    if (dialog && dialog->isVisible()) dialog->done(kLeftOpen);
  });
}

// The child of window named name, failing the test when there is none.
template <typename T>
T* Child(QWidget& window, const char* name) {
  T* child = window.findChild<T*>(name);
  EXPECT_NE(child, nullptr) << name;
  return child;
}

}  // namespace xel2::testing
