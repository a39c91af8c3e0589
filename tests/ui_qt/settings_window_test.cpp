// The settings dialog as its logic and its user see it: the controls of its table with their
// texts and places, what each gesture of the user tells the logic, and that only the logic
// closes it.
#include "ui_qt/settings_window.h"

#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "ui_qt/qt_ui.h"

namespace xel2 {
namespace {

// The logic's side: records the events and, on every change, sets the enabled states by the
// dialog's rule (the field of the chosen source, OK with a usable source and a checked
// component), so the window's part in the round trip shows.
class FakeSettingsLogic : public ISettingsViewEvents {
 public:
  // Attach has to run before Apply, which reads and writes the view through this pointer. The
  // fixture attaches right after it creates the view and before its first Apply.
  void Attach(ISettingsView& view) { view_ = &view; }

  // Each change applies the enabled states again, so a test that clicks or types can read the
  // result straight from the widgets.
  void OnChanged() override {
    events.push_back("changed");
    Apply();
  }
  // The fake keeps its own count instead of asking the view. Toggled comes before changed (see the
  // component test), so the count is already updated when Apply runs from OnChanged.
  void OnComponentToggled(bool checked) override {
    events.push_back(checked ? "checked" : "unchecked");
    countChecked += checked ? 1 : -1;
  }
  void OnOk() override { events.push_back("ok"); }
  void OnCancel() override { events.push_back("cancel"); }

  // Example of the rule: Share with an empty path is not usable, so OK is off even with a checked
  // component. Remote is always usable. FolderList needs a non-empty list.
  void Apply() {
    const UpdateSource source = view_->Source();
    view_->SetPathEnabled(source == UpdateSource::Share);
    view_->SetFolderListEnabled(source == UpdateSource::FolderList);
    const bool usable = (source == UpdateSource::Share && !view_->Path().empty()) ||
                        source == UpdateSource::Remote ||
                        (source == UpdateSource::FolderList && !view_->FolderList().empty());
    view_->SetOkEnabled(countChecked > 0 && usable);
  }

  std::vector<std::string> events;
  int countChecked = 0;

 private:
  // Null until Attach.
  ISettingsView* view_ = nullptr;
};

class SettingsWindowTest : public ::testing::Test {
 protected:
  // The members are built in declaration order (ui_, logic_, view_, window_), so the logic exists
  // when CreateSettingsView gets it. The dynamic_cast to a reference throws std::bad_cast if the
  // view is not a QDialog.
  SettingsWindowTest()
      : logic_(std::make_shared<FakeSettingsLogic>()),
        view_(ui_.CreateSettingsView(logic_)),
        window_(dynamic_cast<QDialog&>(*view_)) {
    logic_->Attach(*view_);
    // None of these setters raises an event (checked in a later test), so each test starts with an
    // empty event list. Remote with one checked component gives an enabled OK.
    view_->SetSource(UpdateSource::Remote);
    view_->SetPath("\\\\fileserver\\ClientUpdater");
    view_->SetFolderList("");
    view_->AddComponent("Конфигурация подключения", false, true);
    view_->AddComponent("Клиентское приложение", true, false);
    logic_->countChecked = 1;
    logic_->Apply();
    view_->Show();
  }

  // A missing child is a non-fatal failure and comes back as null. Callers that dereference it at
  // once depend on the name existing.
  template <typename Widget>
  Widget* Find(const char* name) {
    auto* widget = window_.findChild<Widget*>(name);
    if (widget == nullptr) ADD_FAILURE() << name << " is missing";
    return widget;
  }

  // Clicks the check box of a row of the component list.
  void ClickCheck(int row) {
    auto* list = Find<QListWidget>("lstList");
    // The click point is half a row height plus 2 pixels from the row's left edge, at the row's
    // vertical centre. For a row at x 0 that is 16 pixels high, that gives x 10.
    const QRect item = list->visualItemRect(list->item(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      QPoint(item.left() + item.height() / 2 + 2, item.center().y()));
  }

  QtUi ui_;
  std::shared_ptr<FakeSettingsLogic> logic_;
  std::shared_ptr<ISettingsView> view_;
  QDialog& window_;
};

TEST_F(SettingsWindowTest, TheControlsHaveTheirTextsAndPlaces) {
  EXPECT_EQ(window_.windowTitle(), QString::fromUtf8("Обновление клиентской части"));
  // A minimum equal to the maximum keeps the user from resizing the dialog.
  EXPECT_EQ(window_.size(), QSize(507, 206));
  EXPECT_EQ(window_.minimumSize(), window_.maximumSize()) << "the border is fixed";
  struct Control {
    const char* Name;
    const char* Text;
    QRect Place;
  };
  // Each place is relative to the widget's parent. Radio buttons, labels and fields sit inside
  // grpType, lstList sits inside grpList, and the two buttons sit on the dialog itself.
  const Control controls[] = {
      {"grpType", "Тип обновления", {6, 6, 292, 168}},
      {"cmbShare", "Общая папка", {8, 19, 90, 14}},
      {"lblPath", "Полный путь", {21, 38, 65, 13}},
      {"edtPath", "", {98, 35, 184, 21}},
      {"cmbCORBA", "Удаленное соединение", {8, 73, 148, 13}},
      {"cmbExPathes", "Расширенный список", {8, 118, 140, 13}},
      {"lblExPathes", "Список путей", {20, 137, 68, 13}},
      {"edtExPathes", "", {98, 134, 184, 21}},
      {"grpList", "Компоненты", {302, 6, 201, 168}},
      {"lstList", "", {7, 18, 186, 140}},
      {"btnOK", "OK", {332, 182, 78, 20}},
      {"btnCancel", "Отмена", {418, 182, 79, 20}},
  };
  for (const Control& c : controls) {
    SCOPED_TRACE(c.Name);
    auto* widget = Find<QWidget>(c.Name);
    if (widget == nullptr) continue;
    // Places as designed; a caption may only grow to the right, so it is never cut.
    EXPECT_EQ(widget->pos(), c.Place.topLeft());
    EXPECT_EQ(widget->height(), c.Place.height());
    EXPECT_GE(widget->width(), c.Place.width());
    // Labels and radio buttons may be wider than designed, but never narrower than their size
    // hint. Every other control keeps exactly its designed width.
    if (qobject_cast<QLabel*>(widget) || qobject_cast<QRadioButton*>(widget)) {
      EXPECT_GE(widget->width(), widget->sizeHint().width()) << "the caption is cut";
    } else {
      EXPECT_EQ(widget->width(), c.Place.width());
    }
    EXPECT_TRUE(widget->parentWidget()->rect().contains(widget->geometry()));
    QString text;
    // A widget matches at most one of these casts. A line edit's text is data rather than a
    // caption, so it is not compared.
    if (auto* group = qobject_cast<QGroupBox*>(widget)) text = group->title();
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) text = button->text();
    if (auto* label = qobject_cast<QLabel*>(widget)) text = label->text();
    if (!qobject_cast<QLineEdit*>(widget)) {
      EXPECT_EQ(text, QString::fromUtf8(c.Text));
    }
  }
  EXPECT_LT(Find<QLabel>("lblPath")->geometry().right(), Find<QLineEdit>("edtPath")->x());
  EXPECT_LT(Find<QLabel>("lblExPathes")->geometry().right(), Find<QLineEdit>("edtExPathes")->x());
  // The buddy makes the label's mnemonic move focus to its field.
  EXPECT_EQ(Find<QLabel>("lblPath")->buddy(), Find<QLineEdit>("edtPath"));
  EXPECT_EQ(Find<QLabel>("lblExPathes")->buddy(), Find<QLineEdit>("edtExPathes"));
  EXPECT_EQ(Find<QPushButton>("btnOK")->toolTip(), QString::fromUtf8("Принять изменения"));
  EXPECT_TRUE(Find<QPushButton>("btnOK")->isDefault());
}

// None comes twice, the second time after Remote, so clearing the choice is checked after a source
// was chosen as well. The message after the last check is built only on failure, when the list is
// not empty.
TEST_F(SettingsWindowTest, TheLogicsValuesComeBackAsSetAndRaiseNoEvent) {
  for (UpdateSource source : {UpdateSource::Share, UpdateSource::FolderList, UpdateSource::None,
                              UpdateSource::Remote, UpdateSource::None}) {
    SCOPED_TRACE(static_cast<int>(source));
    view_->SetSource(source);
    EXPECT_EQ(view_->Source(), source);
  }
  view_->SetPath("\\\\server\\share\\клиент");
  view_->SetFolderList("/mnt/a;/mnt/b");
  EXPECT_EQ(view_->Path(), "\\\\server\\share\\клиент");
  EXPECT_EQ(view_->FolderList(), "/mnt/a;/mnt/b");
  view_->ClearComponents();
  view_->AddComponent("Справка", true, true);
  EXPECT_EQ(Find<QListWidget>("lstList")->count(), 1);
  EXPECT_TRUE(logic_->events.empty()) << logic_->events.front();
}

TEST_F(SettingsWindowTest, ThePathFieldAndItsLabelFollowTheChosenSource) {
  struct Case {
    const char* Radio;
    bool PathEnabled;
    bool FolderListEnabled;
  };
  // The last case comes back to cmbShare after cmbCORBA disabled both fields, so enabling them
  // again is checked too. Each click must give exactly one "changed".
  const Case cases[] = {{"cmbShare", true, false},
                        {"cmbExPathes", false, true},
                        {"cmbCORBA", false, false},
                        {"cmbShare", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Radio);
    logic_->events.clear();
    QTest::mouseClick(Find<QRadioButton>(c.Radio), Qt::LeftButton);
    EXPECT_EQ(logic_->events, std::vector<std::string>{"changed"});
    EXPECT_EQ(Find<QLineEdit>("edtPath")->isEnabled(), c.PathEnabled);
    EXPECT_EQ(Find<QLabel>("lblPath")->isEnabled(), c.PathEnabled);
    EXPECT_EQ(Find<QLineEdit>("edtExPathes")->isEnabled(), c.FolderListEnabled);
    EXPECT_EQ(Find<QLabel>("lblExPathes")->isEnabled(), c.FolderListEnabled);
  }
}

TEST_F(SettingsWindowTest, EveryEditIsAChangeAndOkFollowsThePath) {
  QTest::mouseClick(Find<QRadioButton>("cmbShare"), Qt::LeftButton);
  auto* path = Find<QLineEdit>("edtPath");
  auto* ok = Find<QPushButton>("btnOK");
  logic_->events.clear();
  path->setFocus();
  path->selectAll();
  QTest::keyClick(path, Qt::Key_Delete);
  EXPECT_FALSE(ok->isEnabled()) << "a share without a path";
  QTest::keyClicks(path, "/srv");
  EXPECT_TRUE(ok->isEnabled());
  EXPECT_EQ(view_->Path(), "/srv");
  // Five changes: one for Delete clearing the field and one for each of the four characters of
  // "/srv". OK turns on with the first "/", because the path is no longer empty.
  EXPECT_EQ(logic_->events, std::vector<std::string>(5, "changed"));
}

TEST_F(SettingsWindowTest, EnterPressesOkWhereverTheFocusIs) {
  // Enter reaches OK from a field, the list and a radio button alike, because OK is the default
  // button. With OK disabled, Enter does nothing.
  for (const char* focused : {"edtPath", "lstList", "cmbCORBA"}) {
    SCOPED_TRACE(focused);
    logic_->events.clear();
    QWidget* widget = Find<QWidget>(focused);
    widget->setFocus();
    QTest::keyClick(widget, Qt::Key_Return);
    EXPECT_EQ(logic_->events, std::vector<std::string>{"ok"});
  }
  view_->SetOkEnabled(false);
  logic_->events.clear();
  QTest::keyClick(Find<QWidget>("edtPath"), Qt::Key_Return);
  EXPECT_TRUE(logic_->events.empty()) << "Enter pressed a disabled OK";
}

TEST_F(SettingsWindowTest, EscCancelAndTheCloseBoxAskTheLogicAndLeaveTheWindowOpen) {
  // All three gestures only report "cancel" once. The window stays visible, because hiding it is
  // left to the logic's Close.
  const std::function<void()> gestures[] = {
      [&] { QTest::keyClick(Find<QWidget>("edtPath"), Qt::Key_Escape); },
      [&] { QTest::mouseClick(Find<QPushButton>("btnCancel"), Qt::LeftButton); },
      [&] { window_.close(); },
  };
  for (size_t i = 0; i < std::size(gestures); ++i) {
    SCOPED_TRACE(i);
    logic_->events.clear();
    gestures[i]();
    EXPECT_EQ(logic_->events, std::vector<std::string>{"cancel"});
    EXPECT_TRUE(window_.isVisible());
  }
}

// The second Close adds no closed signal, and Close never reports "cancel" back to the logic.
TEST_F(SettingsWindowTest, CloseHidesTheWindowForGoodAndSaysSoOnce) {
  QSignalSpy closed(&dynamic_cast<SettingsWindow&>(window_), &SettingsWindow::closed);
  view_->Close();
  EXPECT_FALSE(window_.isVisible());
  view_->Close();
  EXPECT_EQ(closed.count(), 1);
  EXPECT_TRUE(logic_->events.empty());
}

TEST_F(SettingsWindowTest, ToggledComponentsAreToldAndRequiredOnesCannotBeToggled) {
  auto* list = Find<QListWidget>("lstList");
  auto* ok = Find<QPushButton>("btnOK");
  EXPECT_EQ(list->item(0)->text(), QString::fromUtf8("Конфигурация подключения"));
  EXPECT_EQ(list->item(0)->checkState(), Qt::Unchecked);
  EXPECT_EQ(list->item(1)->checkState(), Qt::Checked);
  // Row 1 is the required one: checked, but neither user-checkable nor enabled. Clicking it
  // changes nothing and records no event.
  EXPECT_FALSE(list->item(1)->flags() & Qt::ItemIsUserCheckable);
  EXPECT_FALSE(list->item(1)->flags() & Qt::ItemIsEnabled);

  ClickCheck(0);
  EXPECT_EQ(logic_->events, (std::vector<std::string>{"checked", "changed"}));
  ClickCheck(1);
  EXPECT_EQ(list->item(1)->checkState(), Qt::Checked);
  EXPECT_EQ(logic_->events.size(), 2u) << "a required row was toggled";

  // Unchecking the only free row by keyboard: the count the logic keeps drops, and with it OK.
  view_->ClearComponents();
  view_->AddComponent("Reports", true, true);
  // The count is set by hand for the one checked free row, because the fake never reads the list.
  logic_->countChecked = 1;
  logic_->Apply();
  ASSERT_TRUE(ok->isEnabled());
  logic_->events.clear();
  list->setFocus();
  list->setCurrentRow(0);
  // Space toggles the current row. The count falls to 0, and Apply, run from "changed", turns OK
  // off.
  QTest::keyClick(list, Qt::Key_Space);
  EXPECT_EQ(logic_->events, (std::vector<std::string>{"unchecked", "changed"}));
  EXPECT_FALSE(ok->isEnabled());
}

TEST_F(SettingsWindowTest, AWindowThatOutlivesItsLogicCallsNothing) {
  // Once the test drops its pointer to the logic, OK and Esc must reach nothing. The window stays
  // open, since only the logic would close it.
  logic_.reset();
  QTest::mouseClick(Find<QPushButton>("btnOK"), Qt::LeftButton);
  QTest::keyClick(Find<QWidget>("edtPath"), Qt::Key_Escape);
  EXPECT_TRUE(window_.isVisible());
}

}  // namespace
}  // namespace xel2
