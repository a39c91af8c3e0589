// The progress form under a window manager: whatever the user does to it, it stays on the
// screen until its owner closes it.
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QKeyEvent>
#include <QObject>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ui_qt/qt_desktop.h"
#include "ui_qt/qt_pump.h"
#include "ui_qt/qt_ui.h"

namespace xel2 {
namespace {

using testing::PumpUntil;

constexpr char kCaption[] = "Обновление файлов программы";

// Whether an event of the kind a user's act sends has reached the window.
class EventSeen : public QObject {
 public:
  EventSeen(QWidget& window, QEvent::Type type, int key) : window_(window), type_(type), key_(key) {
    QApplication::instance()->installEventFilter(this);
  }
  ~EventSeen() override { QApplication::instance()->removeEventFilter(this); }

  bool Seen() const { return seen_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &window_ && event->type() == type_ &&
        (key_ == 0 || static_cast<QKeyEvent*>(event)->key() == key_)) {
      seen_ = true;
    }
    return false;
  }

 private:
  QWidget& window_;
  const QEvent::Type type_;
  const int key_;
  bool seen_ = false;
};

class ProgressWindowDesktopTest : public testing::DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    if (IsSkipped()) return;
    view_ = ui_->CreateProgressView(kCaption, "Ожидание завершения клиента");
    view_->Show();
    window_ = dynamic_cast<QDialog*>(view_.get());
    ASSERT_NE(window_, nullptr);
    ASSERT_NO_FATAL_FAILURE(Activate(*window_));
  }

  std::unique_ptr<QtUi> ui_ = std::make_unique<QtUi>();
  std::shared_ptr<IProgressView> view_;
  QDialog* window_ = nullptr;
};

// The acts of a user that close or hide a window elsewhere: the window manager's close (Alt+F4
// is what its close box does too) and minimise, and Esc, which ends a dialog.
TEST_F(ProgressWindowDesktopTest, NothingTheUserDoesClosesOrHidesIt) {
  struct Case {
    const char* Act;
    std::vector<std::string> Xdotool;  // kWindow stands for the window's id
    QEvent::Type Reaches;
    int Key;
  };
  static const std::string kWindow = "WINDOW";
  // Keys go through the X server's input, so the window manager sees them as a user's.
  const Case cases[] = {
      {"Esc", {"key", "--clearmodifiers", "Escape"}, QEvent::KeyPress, Qt::Key_Escape},
      {"Alt+F4", {"key", "--clearmodifiers", "alt+F4"}, QEvent::Close, 0},
      {"minimise", {"windowminimize", kWindow}, QEvent::WindowStateChange, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Act);
    // Each act on the window as it stands at first, whatever an act before did to it.
    if (!window_->isVisible() || window_->isMinimized()) window_->showNormal();
    ASSERT_NO_FATAL_FAILURE(Activate(*window_));
    const EventSeen seen(*window_, c.Reaches, c.Key);
    std::vector<std::string> arguments = c.Xdotool;
    std::replace(arguments.begin(), arguments.end(), kWindow, WindowId(*window_));
    Xdo()(arguments);
    ASSERT_TRUE(PumpUntil([&] { return seen.Seen(); })) << "the window never got the act";
    EXPECT_TRUE(PumpUntil([&] {
      return window_->isVisible() && !window_->isMinimized() && ShownOnScreen(*window_);
    })) << "visible "
        << window_->isVisible() << ", minimised " << window_->isMinimized();
  }
  view_->Close();
  EXPECT_TRUE(PumpUntil([&] { return !window_->isVisible() && !ShownOnScreen(*window_); }));
}

}  // namespace
}  // namespace xel2
