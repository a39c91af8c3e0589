// xel2-screenshots OUTDIR: shows every window of the updater through the Qt user interface, in
// each state that looks different, and saves each as OUTDIR/<state>.png with the frame the
// window manager gives it. The texts are the ones the program shows, made by the program's own
// code; the values (paths, errors) are samples. Needs a display with a window manager: run it
// under Xvfb with openbox (scripts/screenshots does).
#include <QApplication>
#include <QDir>
#include <QString>
#include <exception>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/main_form.h"
#include "app/update_run.h"
#include "app/updater_start.h"
#include "engine/update_engine.h"
#include "screenshots/capture.h"
#include "settings/resource_list.h"
#include "ui/application_title.h"
#include "ui/dlg.h"
#include "ui/message_box_flags.h"
#include "ui/msg_dlg.h"
#include "ui/n_error_dlg.h"
#include "ui/prog_form.h"
#include "ui/show_message_box.h"
#include "ui/ui.h"
#include "ui_qt/qt_ui.h"
#include "util/exceptions.h"

namespace xel2::screenshots {

namespace {

// A sample single-error server reply, with an ERROR code, a MESSAGE and an ALTERMSG. Its message
// and alternate text match the caption and info that ShootServerError passes alongside it.
constexpr char kServerAnswer[] =
    "<ERROR code=\"1205\"><MESSAGE><![CDATA[Нет прав на чтение каталога обновлений]]></MESSAGE>"
    "<ALTERMSG><![CDATA[ORA-01031: insufficient privileges]]></ALTERMSG></ERROR>";
// A sample reply holding an ERROR-LIST of three ITEMs, each with its own flags value, for the list
// form of the error dialog.
constexpr char kErrorListAnswer[] =
    "<ERRORS><ERROR-LIST>"
    "<ITEM flags=\"1\"><MESSAGE><![CDATA[Файл Reports\\month.rpt занят другим "
    "пользователем]]></MESSAGE></ITEM>"
    "<ITEM flags=\"0\"><MESSAGE><![CDATA[Не найден ресурс HELP]]></MESSAGE></ITEM>"
    "<ITEM flags=\"3\"><MESSAGE><![CDATA[Версия клиента устарела: 1.0.0.0 при требуемой "
    "1.1.0.0]]></MESSAGE></ITEM>"
    "</ERROR-LIST></ERRORS>";

// Name is both the file stem of the picture and the label in failure messages. Shoot gets the full
// output path.
struct Scene {
  const char* Name;
  std::function<void(const QString& path)> Shoot;
};

// The settings logic has nothing to answer in a picture.
class NoSettingsEvents : public ISettingsViewEvents {
 public:
  void OnChanged() override {}
  void OnComponentToggled(bool) override {}
  void OnOk() override {}
  void OnCancel() override {}
};

// Fills the settings view the way the program would. Sample paths are combined with the components
// of the built-in resource list, and the enabled states come from the program's own
// SettingsStates. The window is then found by the updater title.
void ShootSettings(const QString& path, UpdateSource source) {
  const auto events = std::make_shared<NoSettingsEvents>();
  const std::shared_ptr<ISettingsView> view = Ui()->CreateSettingsView(events);
  const std::string share = "/srv/xel2/ClientUpdater";
  const std::string folders = "/mnt/office/ClientUpdater;/mnt/backup/ClientUpdater";
  view->SetSource(source);
  view->SetPath(share);
  view->SetFolderList(folders);
  // Counts the required rows, which is the checked count SettingsStates is given.
  int checked = 0;
  const XmlNode list = LoadDOMElement(BuiltInResourceList("MainController.exe"), true);
  for (const TComponentRow& row : ComponentRows(list)) {
    view->AddComponent(row.Caption, row.Required, !row.Required);
    if (row.Required) ++checked;
  }
  const TSettingsStates states = SettingsStates(source, share, folders, checked);
  view->SetPathEnabled(states.PathEnabled);
  view->SetFolderListEnabled(states.FolderListEnabled);
  view->SetOkEnabled(states.OkEnabled);
  view->Show();
  CaptureWindow(path, ShownWindow(kUpdaterTitle));
  // Closed after capture so that the next settings scene, which looks the window up by the same
  // title, does not find this one.
  view->Close();
}

// The update's own progress window, five files into twelve, as the engines drive it.
void ShootProgress(const QString& path) {
  SetShowProgressForm(true);
  // The scope lives until the function returns, so the form it provides stays up through the
  // capture.
  const TUpdateProgressScope scope;
  TProgForm& form = *UpdateProgressForm();
  form.SetMax(12);
  for (const char* name : {"MainController.exe", "ServIntf.dll", "Xel2Clnt.ini",
                           "Reports\\month.rpt", "Reports\\year.rpt"}) {
    form.SetStatus(CopyingFileStatus(name));
  }
  // Looked up by object name rather than by title.
  CaptureWindow(path, ShownWindowNamed("ProgForm"));
}

void ShootStatus(const QString& path, bool determinate) {
  const std::shared_ptr<IStatusView> view = Ui()->CreateStatusView({true, true});
  view->SetInfo("Сравнение файлов клиента с файлами на сервере");
  // The same max and position are used in both scenes, so only the progress mode differs between
  // the determinate and marquee pictures.
  view->SetProgressMode(determinate);
  view->SetMax(40);
  view->SetPosition(17);
  view->Show();
  CaptureWindow(path, ShownWindow("Статус"));
  view->Close();
}

// One server error; expanded shows the tabs behind the details button.
void ShootServerError(const QString& path, bool canIgnore, bool canIgnoreAll, bool expanded,
                      bool developer, const char* answer = kServerAnswer) {
  TNErrorDlg dialog;
  dialog.Init(answer, "Нет прав на чтение каталога обновлений",
              "ORA-01031: insufficient privileges\r\nTask: CLIENTUPDATE/get_resource_description",
              canIgnore, canIgnoreAll);
  // ErrorDialog blocks inside CaptureModal, so capturing request by reference is enough: it
  // outlives the dialog.
  const ErrorDialogRequest request = dialog.Request(developer);
  CaptureModal(
      path, [&] { Ui()->ErrorDialog(request); },
      expanded ? Prepare([](QWidget& w) { Press(w, "btnDetails"); }) : Prepare());
}

void ShootErrorList(const QString& path) {
  TNErrorDlg dialog;
  // Empty message and info with both ignore flags set, so the picture shows the list taken from
  // the reply.
  dialog.Init(kErrorListAnswer, "", "", true, true);
  const ErrorDialogRequest request = dialog.Request(false);
  CaptureModal(path, [&] { Ui()->ErrorDialog(request); });
}

void ShootException(const QString& path, bool expanded) {
  const ENError error = ENError::WithInfo(
      "Не удалось обновить файл: Reports\\month.rpt",
      "rename(\"Reports/month.rpt.~new\", \"Reports/month.rpt\"): Permission denied\n"
      "Файл оставлен как был; остальные изменения отменены.");
  // When expanded, btnInfo is pressed before the picture so the info part is shown.
  CaptureModal(
      path, [&] { TMsgDlg::ShowException(error); },
      expanded ? Prepare([](QWidget& w) { Press(w, "btnInfo"); }) : Prepare());
}

// Built once on first use. Scenes are shot in this order, and each Name must be unique or a later
// picture overwrites an earlier one.
const std::vector<Scene>& Scenes() {
  static const std::vector<Scene> scenes = {
      {"settings_share", [](const QString& p) { ShootSettings(p, UpdateSource::Share); }},
      {"settings_remote", [](const QString& p) { ShootSettings(p, UpdateSource::Remote); }},
      {"settings_folder_list",
       [](const QString& p) { ShootSettings(p, UpdateSource::FolderList); }},
      {"settings_no_source", [](const QString& p) { ShootSettings(p, UpdateSource::None); }},
      {"progress_form", ShootProgress},
      {"status_determinate", [](const QString& p) { ShootStatus(p, true); }},
      {"status_marquee", [](const QString& p) { ShootStatus(p, false); }},
      {"error_dialog_not_ignorable",
       [](const QString& p) { ShootServerError(p, false, false, false, false); }},
      {"error_dialog_ignorable",
       [](const QString& p) { ShootServerError(p, true, false, false, false); }},
      {"error_dialog_ignorable_all",
       [](const QString& p) { ShootServerError(p, true, true, false, false); }},
      {"error_dialog_expanded",
       [](const QString& p) { ShootServerError(p, false, false, true, false); }},
      {"error_dialog_developer",
       [](const QString& p) { ShootServerError(p, true, true, true, true); }},
      {"error_dialog_error_list", ShootErrorList},
      {"message_warning",
       [](const QString& p) {
         // Each message scene opens a dialog that blocks until CaptureModal's timer saves the
         // dialog and rejects it.
         CaptureModal(p, [] {
           TMsgDlg::ShowWarning("Сервер приложения будет остановлен через 10 минут",
                                {TMsgDlgBtn::Ok});
         });
       }},
      {"message_information",
       [](const QString& p) {
         CaptureModal(p, [] {
           TMsgDlg::ShowInformation("Новая версия отчётов доступна с понедельника",
                                    {TMsgDlgBtn::Ok});
         });
       }},
      {"message_confirmation",
       [](const QString& p) {
         CaptureModal(p, [] {
           TMsgDlg::ShowConfirmation("Обновить клиент сейчас?",
                                     {TMsgDlgBtn::Yes, TMsgDlgBtn::No, TMsgDlgBtn::Abort});
         });
       }},
      {"message_information_detail",
       [](const QString& p) {
         CaptureModal(p, [] {
           TMsgDlg::ShowInformation("Обновление выполнено с замечаниями",
                                    std::string("Файл Help\\index.chm пропущен: он не входит "
                                                "в выбранные компоненты."));
         });
       }},
      {"message_exception", [](const QString& p) { ShootException(p, false); }},
      {"message_exception_expanded", [](const QString& p) { ShootException(p, true); }},
      {"standard_confirm",
       [](const QString& p) {
         CaptureModal(p, [] { TDlg::Confirm("Сеанс пользователя уже открыт. Продолжить?"); });
       }},
      {"standard_yes_no_cancel",
       [](const QString& p) {
         CaptureModal(p, [] { TDlg::YesNoCancel("Сохранить изменения настроек?"); });
       }},
      {"box_update_failed",
       [](const QString& p) {
         CaptureModal(p, [] {
           // The text is built by the program's own UpdateFailedText and UpdateErrorText, with a
           // sample error code of -1.
           ShowMessageBox(UpdateErrorText(ENError(UpdateFailedText("Reports\\month.rpt"), -1)),
                          MB_ICONERROR);
         });
       }},
      {"box_update_finished",
       [](const QString& p) {
         CaptureModal(p, [] { ShowMessageBox(kUpdateFinishedText, MB_ICONINFORMATION); });
       }},
      {"key_password",
       [](const QString& p) {
         CaptureModal(p, [] {
           Ui()->AskKeyPassword("Запрос пароля на использование ключа", "Пароль для защиты ключа");
         });
       }},
  };
  return scenes;
}

// A failing scene is reported and skipped, so the others still get shot. Each saved path goes to
// stdout, and any failure makes the status 1.
int ShootAll(const QDir& folder) {
  int failures = 0;
  for (const Scene& scene : Scenes()) {
    const QString path = folder.filePath(QString::fromLatin1(scene.Name) + ".png");
    try {
      scene.Shoot(path);
      std::cout << path.toStdString() << std::endl;
    } catch (const std::exception& e) {
      std::cerr << "xel2-screenshots: " << scene.Name << ": " << e.what() << std::endl;
      ++failures;
    }
  }
  return failures == 0 ? 0 : 1;
}

}  // namespace

}  // namespace xel2::screenshots

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: xel2-screenshots OUTDIR" << std::endl;
    return 2;
  }
  const QDir folder(QString::fromLocal8Bit(argv[1]));
  // mkpath also makes any missing parent folders.
  if (!folder.exists() && !QDir().mkpath(folder.path())) {
    std::cerr << "xel2-screenshots: cannot make " << argv[1] << std::endl;
    return 1;
  }
  // Qt is given only the program name, so OUTDIR is never read as a Qt option. qtArgc stays alive
  // in main for as long as the application does.
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  const QApplication application(qtArgc, qtArgv);
  // Set before any window is made; the settings scenes look their window up by this same title.
  xel2::SetApplicationTitle(xel2::kUpdaterTitle);
  // Installed before shooting, since every scene reaches its windows through Ui().
  xel2::SetUi(std::make_shared<xel2::QtUi>());
  const int status = xel2::screenshots::ShootAll(folder);
  // Released before the application object is destroyed at return.
  xel2::SetUi(nullptr);
  return status;
}
