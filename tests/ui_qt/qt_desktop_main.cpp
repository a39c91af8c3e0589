// The main of the window tests on a real desktop: an X server of the run's own with openbox on
// it, one QApplication on that display for the whole run, then every GoogleTest case. Listing
// the cases starts nothing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>
#include <QWindow>
#include <algorithm>
#include <exception>
#include <memory>

#include "support/temp_dir.h"
#include "support/x_desktop.h"
#include "ui_qt/qt_desktop.h"
#include "ui_qt/qt_pump.h"

namespace xel2::testing {

namespace {

struct TDesktop {
  TempDir Folder;
  std::unique_ptr<TXServer> Server;
  std::unique_ptr<TWindowManager> WindowManager;
  std::unique_ptr<TXdo> Input;
};

TDesktop& TheDesktop() {
  static TDesktop desktop;
  return desktop;
}

std::string& Why() {
  static std::string why;
  return why;
}

bool& NotInstalled() {
  static bool notInstalled = false;
  return notInstalled;
}

// Starts the desktop; false, with the reason in Why(), when it cannot be had.
bool StartDesktop() {
  const std::string xvfb = FindProgram("Xvfb");
  const std::string openbox = FindProgram("openbox");
  const std::string xdotool = FindProgram("xdotool");
  if (xvfb.empty() || openbox.empty() || xdotool.empty()) {
    Why() = "Xvfb, openbox or xdotool is not installed";
    NotInstalled() = true;
    return false;
  }
  TDesktop& desktop = TheDesktop();
  try {
    desktop.Server = std::make_unique<TXServer>(xvfb, desktop.Folder / "xvfb.log");
    desktop.WindowManager = std::make_unique<TWindowManager>(
        openbox, desktop.Server->Display(), desktop.Folder.Path(), desktop.Folder / "openbox.log");
  } catch (const std::exception& e) {
    Why() = std::string("the desktop did not come up: ") + e.what();
    return false;
  }
  desktop.Input = std::make_unique<TXdo>(xdotool, desktop.Server->Display());
  return true;
}

}  // namespace

const TXdo* DesktopInput() {
  return TheDesktop().Input.get();
}

const std::string& WhyNoDesktop() {
  return Why();
}

bool DesktopNotInstalled() {
  return NotInstalled();
}

std::string DesktopTest::WindowId(const QWidget& window) {
  return std::to_string(window.winId());
}

void DesktopTest::Activate(QWidget& window) const {
  // The frame's extents come once the window manager has framed the window.
  ASSERT_TRUE(PumpUntil([&] { return window.windowHandle()->frameMargins().top() > 0; }))
      << "the window manager did not frame the window";
  Xdo()({"windowactivate", "--sync", WindowId(window)});
  ASSERT_TRUE(PumpUntil([&] { return window.isActiveWindow(); }))
      << "the window manager did not activate the window";
}

bool DesktopTest::ShownOnScreen(const QWidget& window) const {
  const std::vector<std::string> shown = Xdo().ShownWindows(window.windowTitle().toStdString());
  return std::find(shown.begin(), shown.end(), WindowId(window)) != shown.end();
}

}  // namespace xel2::testing

// The desktop's message bus library keeps an allocation to the end of the process, which the
// leak checker of a sanitized build must not count as ours.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\n";
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  if (xel2::testing::StartDesktop()) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("DISPLAY", xel2::testing::TheDesktop().Server->Display().c_str());
  } else {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  int status = 0;
  {
    QApplication application(argc, argv);
    status = RUN_ALL_TESTS();
  }
  return status;
}
