/*
 * Drives the update settings dialog. The view reports edits, toggles and button presses, and each
 * is handled inside RunEvent so that an escaping error reaches the application's handler. After
 * each change the form recomputes which controls are enabled from the source, path, folder list
 * and checked-component count. OK saves the settings into the updater parameters, connects to the
 * server only for a remote source, runs the update and closes the dialog once it succeeds. The
 * free functions translate between stored kind numbers and UpdateSource and derive the enabled
 * states without needing a view.
 */
#include "app/main_form.h"

#include "app/update_run.h"
#include "engine/update_engine.h"
#include "session/nserver.h"
#include "settings/updater_params.h"
#include "ui/application_exception.h"
#include "ui/hourglass_cursor.h"
#include "ui/message_box_flags.h"
#include "ui/show_message_box.h"
#include "ui/ui.h"
#include "util/boot_log.h"
#include "util/exceptions.h"

namespace xel2 {

namespace {

// The work of a window event; what escapes it is reported like any error of an event.
template <typename Work>
void RunEvent(Work work) noexcept {
  try {
    work();
  } catch (...) {
    HandleApplicationException(std::current_exception());
  }
}

std::string AttributeOf(const XmlNode& element, std::string_view name) {
  return element.Attribute(name).value_or("");
}

// With no checked component, OK is off whatever the source. Share with an empty path is also off,
// while Remote needs only a count above zero.
bool OkEnabledFor(UpdateSource source, const std::string& path, const std::string& folders,
                  int countChecked) {
  if (countChecked <= 0) return false;
  switch (source) {
    case UpdateSource::Share:
      return !path.empty();
    case UpdateSource::Remote:
      return true;
    case UpdateSource::FolderList:
      return !folders.empty();
    case UpdateSource::None:
      break;
  }
  return false;
}

}  // namespace

UpdateSource SourceOfKind(int kind) {
  switch (kind) {
    case kUpdateKindShare:
      return UpdateSource::Share;
    case kUpdateKindRemote:
      return UpdateSource::Remote;
    case kUpdateKindFolderList:
      return UpdateSource::FolderList;
    default:
      // Any unknown stored number maps to None, which leaves both the path and the folder list
      // disabled and OK off.
      return UpdateSource::None;
  }
}

int KindOfSource(UpdateSource source) {
  switch (source) {
    case UpdateSource::Share:
      return kUpdateKindShare;
    case UpdateSource::Remote:
      return kUpdateKindRemote;
    case UpdateSource::FolderList:
      return kUpdateKindFolderList;
    case UpdateSource::None:
      break;
  }
  return kUpdateKindNone;
}

TSettingsStates SettingsStates(UpdateSource source, const std::string& path,
                               const std::string& folders, int countChecked) {
  return {source == UpdateSource::Share, source == UpdateSource::FolderList,
          OkEnabledFor(source, path, folders, countChecked)};
}

std::vector<TComponentRow> ComponentRows(const XmlNode& resourceList) {
  std::vector<TComponentRow> rows;
  // Components are the RESOURCE elements inside the first RESOURCE child. The one named UPDATER is
  // skipped, so it never appears in the list.
  const XmlNode container = FindChildElement(resourceList, "RESOURCE");
  for (XmlNode entry = FindChildElement(container, "RESOURCE"); entry;
       entry = NextSameNameElement(entry)) {
    if (AttributeOf(entry, "NAME") == "UPDATER") continue;
    rows.push_back({AttributeOf(entry, "CAPTION"), AttributeOf(entry, "REQUIRED") == "1"});
  }
  return rows;
}

std::string ConnectFailedText(bool toUpdateServer, const std::string& message) {
  // The general text gets a trailing space before the two carriage returns; the update-server text
  // does not.
  const std::string head =
      toUpdateServer ? kConnectUpdateServerFailed : std::string(kConnectServerFailed) + " ";
  return head + "\r\r" + message;
}

void ReportConnectFailure(const std::string& text) {
  BootLog(text);
  ShowMessageBox(text, MB_ICONERROR);
}

std::shared_ptr<TMainForm> TMainForm::Create(const TRunServices& services) {
  std::shared_ptr<TMainForm> form(new TMainForm(services));
  // The view gets the shared form before FormCreate, so LoadSettings can already fill it.
  form->view_ = Ui()->CreateSettingsView(form);
  form->FormCreate();
  return form;
}

void TMainForm::Show() {
  view_->Show();
}

void TMainForm::OnChanged() {
  RunEvent([this] {
    aclPropertyUpdate();
    OkActionUpdate();
  });
}

void TMainForm::OnComponentToggled(bool checked) {
  RunEvent([this, checked] { lstListClickCheck(checked); });
}

void TMainForm::OnOk() {
  RunEvent([this] { OkActionExecute(); });
}

void TMainForm::OnCancel() {
  RunEvent([this] { CancelActionExecute(); });
}

void TMainForm::FormCreate() {
  // Only the loading runs inside RunEvent, so a failure to read the settings is reported and the
  // enabled states are still computed from whatever the view holds.
  RunEvent([this] { LoadSettings(); });
  aclPropertyUpdate();
  OkActionUpdate();
}

void TMainForm::LoadSettings() {
  FCountChecked = 0;
  const TUpdaterParams& params = UpdaterParams();
  view_->SetSource(SourceOfKind(params.UpdateKind()));
  view_->SetPath(params.Path());
  view_->SetFolderList(params.ExPathes());
  view_->ClearComponents();
  const XmlNode resourceList = LoadDOMElement(params.GetResData().Xml(), true);
  for (const TComponentRow& row : ComponentRows(resourceList)) {
    // Required rows are counted as checked from the start, so OK can be enabled without any click.
    view_->AddComponent(row.Caption, row.Required, !row.Required);
    if (row.Required) ++FCountChecked;
  }
}

void TMainForm::SaveSettings() {
  TUpdaterParams& params = UpdaterParams();
  params.Set_UpdateKind(KindOfSource(view_->Source()));
  params.SetPath(view_->Path());
  params.SetExPathes(view_->FolderList());
}

TSettingsStates TMainForm::States() const {
  return SettingsStates(view_->Source(), view_->Path(), view_->FolderList(), FCountChecked);
}

void TMainForm::aclPropertyUpdate() {
  const TSettingsStates states = States();
  view_->SetPathEnabled(states.PathEnabled);
  view_->SetFolderListEnabled(states.FolderListEnabled);
}

void TMainForm::OkActionUpdate() {
  view_->SetOkEnabled(!running_ && States().OkEnabled);
}

void TMainForm::lstListClickCheck(bool checked) {
  // The count depends on the view sending exactly one toggle per change, because the form never
  // rereads the checkboxes.
  FCountChecked += checked ? 1 : -1;
}

void TMainForm::OkActionExecute() {
  // The running_ check ignores a second OK while a run is still in progress.
  if (running_ || !States().OkEnabled) return;
  SaveSettings();
  bool finished = false;
  {
    // OK stays disabled while the work runs and comes back on every exit, failures included.
    struct RunningScope {
      TMainForm& form;
      explicit RunningScope(TMainForm& f) : form(f) {
        form.running_ = true;
        form.OkActionUpdate();
      }
      ~RunningScope() {
        form.running_ = false;
        form.OkActionUpdate();
      }
    } running(*this);
    HourglassCursor cursor;
    // The update runs only when the connection step succeeded. A false from either step leaves the
    // dialog open, and its close comes after the scope has turned OK back on.
    finished = ConnectWhenNeeded() && RunInteractiveUpdate();
  }
  if (finished) view_->Close();
}

void TMainForm::CancelActionExecute() {
  view_->Close();
}

bool TMainForm::ConnectWhenNeeded() {
  if (view_->Source() != UpdateSource::Remote || GlobalServer().Active()) return true;
  try {
    // Once the server is open, the updater parameters are reloaded from it before the run uses
    // them.
    GlobalServer().OpenNoBody();
    TUpdateEngine::LoadParamsFromServer();
    return true;
  } catch (const std::exception& e) {
    // A non-empty ConnectionIni selects the update-server wording for the message.
    const bool toUpdateServer = !UpdaterParams().ConnectionIni().empty();
    ReportConnectFailure(ConnectFailedText(toUpdateServer, ExceptionMessage(e)));
    return false;
  }
}

bool TMainForm::RunInteractiveUpdate() {
  try {
    RunUpdate(true, services_);
    return true;
  } catch (const std::exception&) {
    // The run has shown its failure already; the dialog stays for another try.
    return false;
  }
}

}  // namespace xel2
