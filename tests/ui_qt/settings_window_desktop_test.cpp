// The settings dialog under a window manager with a user's keys: in the group of sources an
// arrow key moves to the next source and chooses it, as on Windows, whether a source was chosen
// before or not.
#include <QApplication>
#include <QDialog>
#include <QRadioButton>
#include <memory>
#include <string>

#include "ui_qt/qt_desktop.h"
#include "ui_qt/qt_pump.h"
#include "ui_qt/qt_ui.h"

namespace xel2 {
namespace {

using testing::Child;
using testing::PumpUntil;

// The logic's side, as far as a choice of source concerns it.
class ChangeCount : public ISettingsViewEvents {
 public:
  void OnChanged() override { ++changes; }
  void OnComponentToggled(bool) override {}
  void OnOk() override {}
  void OnCancel() override {}

  int changes = 0;
};

std::string FocusedName() {
  const QWidget* focused = QApplication::focusWidget();
  return focused == nullptr ? "nothing" : focused->objectName().toStdString();
}

class SettingsWindowDesktopTest : public testing::DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    if (IsSkipped()) return;
    view_ = ui_->CreateSettingsView(logic_);
    view_->AddComponent("Клиентское приложение", true, false);
    view_->Show();
    window_ = dynamic_cast<QDialog*>(view_.get());
    ASSERT_NE(window_, nullptr);
    ASSERT_NO_FATAL_FAILURE(Activate(*window_));
  }

  std::unique_ptr<QtUi> ui_ = std::make_unique<QtUi>();
  std::shared_ptr<ChangeCount> logic_ = std::make_shared<ChangeCount>();
  std::shared_ptr<ISettingsView> view_;
  QDialog* window_ = nullptr;
};

TEST_F(SettingsWindowDesktopTest, AnArrowKeyChoosesTheSourceItMovesTo) {
  struct Case {
    UpdateSource Chosen;  // before the key
    const char* From;     // the focused radio button
    const char* Key;
    UpdateSource Reached;
    const char* To;
  };
  const Case cases[] = {
      {UpdateSource::None, "cmbShare", "Down", UpdateSource::Remote, "cmbCORBA"},
      {UpdateSource::None, "cmbExPathes", "Up", UpdateSource::Remote, "cmbCORBA"},
      {UpdateSource::Share, "cmbShare", "Down", UpdateSource::Remote, "cmbCORBA"},
      {UpdateSource::Remote, "cmbCORBA", "Down", UpdateSource::FolderList, "cmbExPathes"},
      {UpdateSource::FolderList, "cmbExPathes", "Up", UpdateSource::Remote, "cmbCORBA"},
      {UpdateSource::Remote, "cmbCORBA", "Up", UpdateSource::Share, "cmbShare"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.From) + " " + c.Key);
    view_->SetSource(c.Chosen);
    // Where Tab would have brought the user.
    Child<QRadioButton>(*window_, c.From)->setFocus(Qt::TabFocusReason);
    const int changesBefore = logic_->changes;

    Xdo()({"key", "--clearmodifiers", c.Key});

    QRadioButton* to = Child<QRadioButton>(*window_, c.To);
    EXPECT_TRUE(PumpUntil([&] { return to->hasFocus() && view_->Source() == c.Reached; }))
        << "focus on " << FocusedName() << ", source " << static_cast<int>(view_->Source());
    EXPECT_TRUE(to->isChecked());
    EXPECT_EQ(logic_->changes, changesBefore + 1) << "the logic was not told once";
  }
}

}  // namespace
}  // namespace xel2
