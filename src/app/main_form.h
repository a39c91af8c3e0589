// The updater's settings dialog and its start-up: the user picks the update source (shared
// folder, remote connection to the application server, or the extended list of folders),
// enters the folder or the list, sees the components of the client and starts an update with
// OK. The window itself is a view made through the UI seam; what it shows and which of its
// controls are enabled is decided here.
//
// GUI thread only.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/update_run.h"
#include "ui/settings_view.h"
#include "util/xml.h"

namespace xel2 {

inline constexpr char kConnectServerFailed[] = "Не удалось подключиться к серверу приложения.";
inline constexpr char kConnectUpdateServerFailed[] =
    "Не удалось подключиться к серверу обновлений.";

// The radio button of an update kind (TUpdateKind): the shared folder, the remote connection,
// the extended list; every other kind (none, as the server says, unknown) checks none.
UpdateSource SourceOfKind(int kind);
// The kind stored for the checked radio button; kUpdateKindNone when none is checked.
int KindOfSource(UpdateSource source);

// What the dialog enables, from what it shows.
struct TSettingsStates {
  bool PathEnabled = false;
  bool FolderListEnabled = false;
  bool OkEnabled = false;

  friend bool operator==(const TSettingsStates&, const TSettingsStates&) = default;
};

// The path field with its label only for the shared folder, the folder list with its label
// only for the extended list; OK needs at least one checked component (countChecked > 0) and
// a usable source: the shared folder with a path, the remote connection, or the extended list
// with a list. Texts count as given when not empty; blanks are text.
TSettingsStates SettingsStates(UpdateSource source, const std::string& path,
                               const std::string& folders, int countChecked);

// One row of the component list.
struct TComponentRow {
  std::string Caption;
  // A required component: checked, and the user cannot uncheck it.
  bool Required = false;

  friend bool operator==(const TComponentRow&, const TComponentRow&) = default;
};

// The rows of the resource list whose root element is resourceList: every RESOURCE element of
// the root's first RESOURCE element (names exact), in document order, except the one named
// exactly "UPDATER" (the updater itself), captioned by its CAPTION, required when REQUIRED is
// exactly "1". A missing attribute reads as empty; no container or no entry gives no rows.
std::vector<TComponentRow> ComponentRows(const XmlNode& resourceList);

// The connection failure box of the settings dialog: "Не удалось подключиться к серверу
// приложения. " (with its blank) without an update server, "Не удалось подключиться к серверу
// обновлений." with one, then "\r\r" and message (the user's text of the error,
// ExceptionMessage).
std::string ConnectFailedText(bool toUpdateServer, const std::string& message);

// A failed connection as the user and the boot log see it: text in the error box, and the
// same text in the log, as every failure that stops an update is written there.
void ReportConnectFailure(const std::string& text);

// The settings dialog's logic over its view. Made by Create and held by the caller; the view
// holds it only weakly, so once the caller lets go its events do nothing.
class TMainForm : public ISettingsViewEvents {
 public:
  // Makes the view through Ui() and loads the settings into it (FormCreate). A failure while
  // loading (a resource list that is not XML) goes to HandleApplicationException and the
  // dialog keeps what was loaded before it. Not shown yet. Needs UpdaterParams(). Its runs
  // (OK) work through services.
  static std::shared_ptr<TMainForm> Create(const TRunServices& services);

  // The program's run from start to end: the single updater instance ("Brelvo Soft Mutex:
  // updater"; a second updater returns at once without a trace), the application title, the
  // client start preparation, the boot log, the temporary copy of the CORBA client library, the
  // client INI check, the session with the application server (always closed at the end with
  // "Connection closing...", "Connection close: ok"), the update settings from the server
  // (a failure is shown and leads to the dialog), then the unattended run with "/UPDATEMODE"
  // or the dialog and the event loop, and "Updater finished".
  //
  // Needs the process objects (TProcessObjects) and the UI seam; everything it reaches outside
  // the program goes through services, which the start-up routine made. Throws, after logging
  // them, the ENError "Не найден файл параметров \"<file>\"" when the client INI file is
  // missing and the Exception kUpdaterMutexFailed + the reason when the updater's mutex cannot
  // be made at all (which is not another updater running); throws what the preparation and the
  // session's Init throw. The temporary copy is removed on every path.
  static void Start(const TRunServices& services);

  // Shows the dialog without waiting.
  void Show();

  int CountChecked() const { return FCountChecked; }
  ISettingsView& View() const { return *view_; }

  // ISettingsViewEvents. An exception escaping the work of an event goes to
  // HandleApplicationException, as any error of a window's event.
  void OnChanged() override;
  void OnComponentToggled(bool checked) override;
  void OnOk() override;
  void OnCancel() override;

 private:
  explicit TMainForm(TRunServices services) : services_(std::move(services)) {}

  void FormCreate();
  void LoadSettings();
  void SaveSettings();
  void aclPropertyUpdate();
  void OkActionUpdate();
  void lstListClickCheck(bool checked);
  void OkActionExecute();
  void CancelActionExecute();
  // Step of OK: when the remote connection is chosen and the session is not open, opens it and
  // loads the update settings; a failure is shown. False when it failed.
  bool ConnectWhenNeeded();
  // Step of OK: the interactive run; false when it failed (it has shown why).
  bool RunInteractiveUpdate();
  TSettingsStates States() const;

  TRunServices services_;
  std::shared_ptr<ISettingsView> view_;
  int FCountChecked = 0;
  // While OK's work runs, OK stays disabled and a second OK does nothing.
  bool running_ = false;
};

}  // namespace xel2
