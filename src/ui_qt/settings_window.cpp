#include "ui_qt/settings_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScopedValueRollback>
#include <QStyle>
#include <algorithm>
#include <exception>

#include "ui/application_exception.h"
#include "ui_qt/qt_text.h"
#include "ui_qt/screen_centre.h"
#include "ui_qt/window_font.h"

namespace xel2 {

namespace {

constexpr int kFontPixels = 10;
constexpr int kItemHeight = 13;
// The item's last check state, to tell a toggle from another change of the item.
constexpr int kCheckedRole = Qt::UserRole;

// Places in pixels at 96 dpi (left, top, width, height), relative to the parent.
constexpr QRect kTypeGroup(6, 6, 292, 168);
constexpr QRect kShare(8, 19, 90, 14);
constexpr QRect kPathLabel(21, 38, 65, 13);
constexpr QRect kPath(98, 35, 184, 21);
constexpr QRect kRemote(8, 73, 148, 13);
constexpr QRect kFolderList(8, 118, 140, 13);
constexpr QRect kFolderListLabel(20, 137, 68, 13);
constexpr QRect kFolders(98, 134, 184, 21);
constexpr QRect kListGroup(302, 6, 201, 168);
constexpr QRect kList(7, 18, 186, 140);
constexpr QRect kOk(332, 182, 78, 20);
constexpr QRect kCancel(418, 182, 79, 20);

// The sans font here runs wider than the one the dialog was drawn with: a caption that would be
// cut grows to the right, never past right (the control beside it).
void WidenToText(QWidget& widget, int right) {
  const int needed = widget.sizeHint().width();
  if (needed > widget.width()) widget.resize(std::min(needed, right - widget.x()), widget.height());
}

// A radio button of the source group. An arrow key moves the focus to the next one, and, as on
// Windows, checks the one it moves to; Qt checks it only when the one it leaves was checked, so
// with no source chosen the arrows would only move the focus.
class SourceButton : public QRadioButton {
 public:
  using QRadioButton::QRadioButton;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    QRadioButton::keyPressEvent(event);
    if (!IsArrow(event->key())) return;
    auto* reached = qobject_cast<QRadioButton*>(QApplication::focusWidget());
    if (reached != nullptr && reached != this && reached->group() == group() &&
        !reached->isChecked()) {
      reached->click();
    }
  }

 private:
  static bool IsArrow(int key) {
    return key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right;
  }
};

template <typename Widget>
Widget* Place(Widget* widget, const char* name, const QRect& place) {
  widget->setObjectName(QLatin1String(name));
  widget->setGeometry(place);
  return widget;
}

}  // namespace

SettingsWindow::SettingsWindow(std::weak_ptr<ISettingsViewEvents> events)
    : QDialog(nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), events_(std::move(events)) {
  setObjectName(QStringLiteral("MainForm"));
  setWindowTitle(QStringLiteral("Обновление клиентской части"));
  setFont(WindowFont(kFontPixels));
  setFixedSize(kClientWidth, kClientHeight);
  // Created in the order of the keys: Tab walks the controls as the table lists them.
  BuildSourceGroup();
  BuildComponentGroup();
  BuildButtons();
  ConnectEvents();
}

void SettingsWindow::BuildSourceGroup() {
  auto* group = Place(new QGroupBox(QStringLiteral("Тип обновления"), this), "grpType", kTypeGroup);
  share_ = Place(new SourceButton(QStringLiteral("Общая папка"), group), "cmbShare", kShare);
  pathLabel_ = Place(new QLabel(QStringLiteral("Полный путь"), group), "lblPath", kPathLabel);
  path_ = Place(new QLineEdit(group), "edtPath", kPath);
  pathLabel_->setBuddy(path_);
  remote_ =
      Place(new SourceButton(QStringLiteral("Удаленное соединение"), group), "cmbCORBA", kRemote);
  folderList_ = Place(new SourceButton(QStringLiteral("Расширенный список"), group), "cmbExPathes",
                      kFolderList);
  folderListLabel_ =
      Place(new QLabel(QStringLiteral("Список путей"), group), "lblExPathes", kFolderListLabel);
  folders_ = Place(new QLineEdit(group), "edtExPathes", kFolders);
  folderListLabel_->setBuddy(folders_);
  constexpr int kGap = 2;
  WidenToText(*pathLabel_, kPath.left() - kGap);
  WidenToText(*folderListLabel_, kFolders.left() - kGap);
  const int inside = kTypeGroup.width() - kShare.left();
  for (QWidget* radio : {static_cast<QWidget*>(share_), static_cast<QWidget*>(remote_),
                         static_cast<QWidget*>(folderList_)}) {
    WidenToText(*radio, inside);
  }
  sources_.addButton(share_, static_cast<int>(UpdateSource::Share));
  sources_.addButton(remote_, static_cast<int>(UpdateSource::Remote));
  sources_.addButton(folderList_, static_cast<int>(UpdateSource::FolderList));
}

void SettingsWindow::BuildComponentGroup() {
  auto* group = Place(new QGroupBox(QStringLiteral("Компоненты"), this), "grpList", kListGroup);
  components_ = Place(new QListWidget(group), "lstList", kList);
  components_->setUniformItemSizes(true);
}

void SettingsWindow::BuildButtons() {
  ok_ = Place(new QPushButton(QStringLiteral("OK"), this), "btnOK", kOk);
  ok_->setToolTip(QStringLiteral("Принять изменения"));
  ok_->setDefault(true);
  cancel_ = Place(new QPushButton(QStringLiteral("Отмена"), this), "btnCancel", kCancel);
}

void SettingsWindow::ConnectEvents() {
  const auto changed = [this] {
    if (!setting_) Notify([](ISettingsViewEvents& events) { events.OnChanged(); });
  };
  connect(&sources_, &QButtonGroup::idToggled, this, [changed](int, bool checked) {
    if (checked) changed();
  });
  connect(path_, &QLineEdit::textEdited, this, changed);
  connect(folders_, &QLineEdit::textEdited, this, changed);
  connect(components_, &QListWidget::itemChanged, this,
          [this](QListWidgetItem* item) { ComponentChanged(item); });
  connect(ok_, &QPushButton::clicked, this,
          [this] { Notify([](ISettingsViewEvents& events) { events.OnOk(); }); });
  connect(cancel_, &QPushButton::clicked, this, &SettingsWindow::reject);
}

void SettingsWindow::ComponentChanged(QListWidgetItem* item) {
  const bool checked = item->checkState() == Qt::Checked;
  if (setting_ || item->data(kCheckedRole).toBool() == checked) return;
  item->setData(kCheckedRole, checked);
  Notify([checked](ISettingsViewEvents& events) {
    events.OnComponentToggled(checked);
    events.OnChanged();
  });
}

template <typename Event>
void SettingsWindow::Notify(Event event) {
  const std::shared_ptr<ISettingsViewEvents> events = events_.lock();
  if (!events) return;
  // Nothing may escape into Qt's event delivery.
  try {
    event(*events);
  } catch (...) {
    HandleApplicationException(std::current_exception());
  }
}

void SettingsWindow::SetSource(UpdateSource source) {
  const QScopedValueRollback<bool> setting(setting_, true);
  if (QAbstractButton* button = sources_.button(static_cast<int>(source))) {
    button->setChecked(true);
    return;
  }
  // An exclusive group keeps one button checked; none checked is what no source means.
  sources_.setExclusive(false);
  for (QAbstractButton* button : sources_.buttons()) button->setChecked(false);
  sources_.setExclusive(true);
}

UpdateSource SettingsWindow::Source() const {
  const int id = sources_.checkedId();
  return id < 0 ? UpdateSource::None : static_cast<UpdateSource>(id);
}

void SettingsWindow::SetField(QLineEdit& field, const std::string& text) {
  const QScopedValueRollback<bool> setting(setting_, true);
  field.setText(ToQString(text));
  // A long path is read from its start.
  field.home(false);
}

void SettingsWindow::SetPath(const std::string& path) {
  SetField(*path_, path);
}

std::string SettingsWindow::Path() const {
  return FromQString(path_->text());
}

void SettingsWindow::SetFolderList(const std::string& folders) {
  SetField(*folders_, folders);
}

std::string SettingsWindow::FolderList() const {
  return FromQString(folders_->text());
}

void SettingsWindow::ClearComponents() {
  const QScopedValueRollback<bool> setting(setting_, true);
  components_->clear();
}

void SettingsWindow::AddComponent(const std::string& caption, bool checked, bool enabled) {
  const QScopedValueRollback<bool> setting(setting_, true);
  auto* item = new QListWidgetItem(ToQString(caption));
  // The row keeps its design height unless the style's check box needs more.
  item->setSizeHint(
      QSize(0, std::max(kItemHeight, style()->pixelMetric(QStyle::PM_IndicatorHeight) + 2)));
  // A required component is checked for good: the user can neither toggle nor select it.
  item->setFlags(enabled ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable
                         : Qt::NoItemFlags);
  item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
  item->setData(kCheckedRole, checked);
  components_->addItem(item);
}

void SettingsWindow::SetPathEnabled(bool enabled) {
  path_->setEnabled(enabled);
  pathLabel_->setEnabled(enabled);
}

void SettingsWindow::SetFolderListEnabled(bool enabled) {
  folders_->setEnabled(enabled);
  folderListLabel_->setEnabled(enabled);
}

void SettingsWindow::SetOkEnabled(bool enabled) {
  ok_->setEnabled(enabled);
}

void SettingsWindow::Show() {
  CentreOnScreen(this);
  show();
  raise();
  activateWindow();
}

void SettingsWindow::Close() {
  if (closed_) return;
  closed_ = true;
  hide();
  emit closed();
}

void SettingsWindow::reject() {
  Notify([](ISettingsViewEvents& events) { events.OnCancel(); });
}

void SettingsWindow::closeEvent(QCloseEvent* event) {
  if (closed_) {
    event->accept();
    return;
  }
  // The close box is Cancel; the logic closes the window when it agrees.
  event->ignore();
  reject();
}

}  // namespace xel2
