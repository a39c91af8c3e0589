// The updater's settings dialog (MainForm): the update source as three radio buttons with the
// path and the folder list, the components as a list of check boxes, OK and Отмена. The
// window only shows what the settings logic puts in and tells it what the user did; the logic
// decides the enabled states and when the window closes.
#pragma once

#include <QButtonGroup>
#include <QDialog>
#include <memory>
#include <string>

#include "ui/settings_view.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QRadioButton;

namespace xel2 {

// GUI thread only. Hidden until Show. Every event reaches the logic only when the user acts
// (not when the logic sets a value); Esc, Отмена and the close box all ask OnCancel and leave
// the window open until the logic calls Close.
class SettingsWindow : public QDialog, public ISettingsView {
  Q_OBJECT

 public:
  // The client area as designed, in pixels at 96 dpi; the border is fixed.
  static constexpr int kClientWidth = 507;
  static constexpr int kClientHeight = 206;

  explicit SettingsWindow(std::weak_ptr<ISettingsViewEvents> events);

  void SetSource(UpdateSource source) override;
  UpdateSource Source() const override;
  void SetPath(const std::string& path) override;
  std::string Path() const override;
  void SetFolderList(const std::string& folders) override;
  std::string FolderList() const override;
  void ClearComponents() override;
  void AddComponent(const std::string& caption, bool checked, bool enabled) override;
  void SetPathEnabled(bool enabled) override;
  void SetFolderListEnabled(bool enabled) override;
  void SetOkEnabled(bool enabled) override;
  void Show() override;
  // Hides the window for good and says so (closed); a second Close does nothing.
  void Close() override;

  // Esc and Отмена.
  void reject() override;

 signals:
  // Close was called.
  void closed();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildSourceGroup();
  void BuildComponentGroup();
  void BuildButtons();
  void ConnectEvents();
  void ComponentChanged(QListWidgetItem* item);
  // Sets a text field as the logic does: raising no events.
  void SetField(QLineEdit& field, const std::string& text);
  template <typename Event>
  void Notify(Event event);

  std::weak_ptr<ISettingsViewEvents> events_;
  QButtonGroup sources_;
  QRadioButton* share_ = nullptr;
  QRadioButton* remote_ = nullptr;
  QRadioButton* folderList_ = nullptr;
  QLabel* pathLabel_ = nullptr;
  QLineEdit* path_ = nullptr;
  QLabel* folderListLabel_ = nullptr;
  QLineEdit* folders_ = nullptr;
  QListWidget* components_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
  // The logic is setting values: the changes are not the user's.
  bool setting_ = false;
  bool closed_ = false;
};

}  // namespace xel2
