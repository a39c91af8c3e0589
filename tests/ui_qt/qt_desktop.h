// The windows under a real window manager: the tests named *_desktop_test.cpp run inside one
// QApplication on an X server of the run's own (Xvfb) with openbox managing it
// (qt_desktop_main.cpp), and act as a user does, through xdotool. Without Xvfb, openbox or
// xdotool each of them is skipped and says why.
#pragma once

#include <gtest/gtest.h>

#include <QWidget>
#include <string>

#include "support/x_desktop.h"

namespace xel2::testing {

// The run's desktop, or nullptr when it could not be had; WhyNoDesktop() then says why, and
// DesktopNotInstalled() whether that is for a program missing.
const TXdo* DesktopInput();
const std::string& WhyNoDesktop();
bool DesktopNotInstalled();

class DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (DesktopInput() != nullptr) return;
    if (DesktopNotInstalled()) GTEST_SKIP() << WhyNoDesktop();
    FAIL() << WhyNoDesktop();
  }

  const TXdo& Xdo() const { return *DesktopInput(); }

  // The X window of a shown window, as xdotool names it.
  static std::string WindowId(const QWidget& window);

  // Waits until the window manager has framed the shown window and given it the keyboard, as
  // it does a window the user clicks on; fails the test when it does not.
  void Activate(QWidget& window) const;

  // Whether the window is mapped on the screen as X sees it (not hidden, not minimised).
  bool ShownOnScreen(const QWidget& window) const;
};

}  // namespace xel2::testing
