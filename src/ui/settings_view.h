// The updater's settings window as a view: the logic loads values into it, reads them back
// when OK is pressed and sets the enabled states whenever the user changes something. The
// window's fixed texts (caption, group and field labels, button captions) belong to its
// layout; everything that depends on the settings comes through these operations.
#pragma once

#include <string>

namespace xel2 {

// Which update source the radio buttons show; None when no button is checked.
enum class UpdateSource { None, Share, Remote, FolderList };

// Implemented by the settings logic; the view calls it on the GUI thread while the event loop
// runs. The view holds it weakly, so a view that outlives its logic calls nothing.
class ISettingsViewEvents {
 public:
  virtual ~ISettingsViewEvents() = default;

  // A source was chosen, a text was edited or a check mark toggled: time to recompute the
  // enabled states.
  virtual void OnChanged() = 0;
  // The user toggled the check mark of a component; Checked is its new state.
  virtual void OnComponentToggled(bool checked) = 0;
  virtual void OnOk() = 0;
  // Cancel, Esc or the close box. The view stays open until the logic calls Close.
  virtual void OnCancel() = 0;
};

// GUI thread only.
class ISettingsView {
 public:
  virtual ~ISettingsView() = default;

  virtual void SetSource(UpdateSource source) = 0;
  virtual UpdateSource Source() const = 0;
  // The full path of the shared folder.
  virtual void SetPath(const std::string& path) = 0;
  virtual std::string Path() const = 0;
  // The ";"-separated list of folders.
  virtual void SetFolderList(const std::string& folders) = 0;
  virtual std::string FolderList() const = 0;

  virtual void ClearComponents() = 0;
  // Appends a component row; a disabled row cannot be toggled by the user.
  virtual void AddComponent(const std::string& caption, bool checked, bool enabled) = 0;

  // The path field and its label.
  virtual void SetPathEnabled(bool enabled) = 0;
  // The folder list field and its label.
  virtual void SetFolderListEnabled(bool enabled) = 0;
  virtual void SetOkEnabled(bool enabled) = 0;

  // Shows the window without waiting; it is the program's main window, so the event loop
  // runs until it is closed.
  virtual void Show() = 0;
  virtual void Close() = 0;
};

}  // namespace xel2
