/*
 * Tests the update-settings dialog and the pure helpers behind it. The helpers covered are the
 * mapping between stored update kinds and radio-button sources, the function that decides which
 * fields and OK are enabled, the reading of component rows from resource-list XML, and the text of
 * a failed connection. MainFormTest opens a TMainForm over RunEnv's services and drives it through
 * the newest settings view the fake UI created. Any UpdaterParams a form should load must
 * therefore be set before Open. Settings reach UpdaterParams only when OK is pressed, while engine
 * choices, message boxes and log lines are read back from RunEnv.
 */
#include "app/main_form.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "run_env.h"
#include "session/nserver.h"
#include "settings/resource_list.h"
#include "settings/updater_params.h"
#include "ui/application_exception.h"
#include "ui/message_box_flags.h"
#include "util/client_env.h"
#include "util/switches.h"
#include "util/xml.h"

namespace xel2 {
namespace {

using testing::FakeComponent;
using testing::FakeSettingsView;
using testing::RunEnv;

// Both entries are optional, since A has no REQUIRED attribute and B has REQUIRED="0", so a form
// loading this list starts with nothing checked and OK off.
constexpr char kTwoOptional[] =
    "<RESOURCELIST><RESOURCE>"
    "<RESOURCE NAME=\"A\" CAPTION=\"Первый\"><ITEM><ITEM PATH=\"*.A\"/></ITEM></RESOURCE>"
    "<RESOURCE NAME=\"B\" CAPTION=\"Второй\" REQUIRED=\"0\"><ITEM><ITEM PATH=\"*.B\"/></ITEM>"
    "</RESOURCE></RESOURCE></RESOURCELIST>";

// Kinds 0, 1, 2 and 4 each have a source, while 3, 5 and -1 fall to None. None stores back as 0,
// so kind 3 round-trips to 0 rather than to itself.
TEST(SettingsSourceTest, KindsAndRadioButtonsMapBothWays) {
  struct Row {
    int Kind;
    UpdateSource Source;
    int StoredKind;
  };
  for (const Row& row : {
           Row{0, UpdateSource::None, 0},
           Row{1, UpdateSource::Share, 1},
           Row{2, UpdateSource::Remote, 2},
           Row{3, UpdateSource::None, 0},
           Row{4, UpdateSource::FolderList, 4},
           Row{5, UpdateSource::None, 0},
           Row{-1, UpdateSource::None, 0},
       }) {
    SCOPED_TRACE(row.Kind);
    EXPECT_EQ(SourceOfKind(row.Kind), row.Source);
    EXPECT_EQ(KindOfSource(row.Source), row.StoredKind);
  }
}

// Each expected state is read as {path field enabled, folder-list field enabled, OK enabled}. OK
// needs a Count above zero and a usable source: Share needs a non-empty Path, FolderList needs
// non-empty Folders, and Remote needs no text. A single blank counts as a path because it is not
// trimmed. Field enabling follows the source alone, so "no component, share" still enables the
// path field.
TEST(SettingsStatesTest, FieldsFollowTheSourceAndOkNeedsAComponentAndAUsableSource) {
  struct Row {
    const char* Name;
    UpdateSource Source;
    const char* Path;
    const char* Folders;
    int Count;
    TSettingsStates States;
  };
  const std::vector<Row> rows = {
      {"share with a path", UpdateSource::Share, "/srv", "", 1, {true, false, true}},
      {"share without a path", UpdateSource::Share, "", "/a;/b", 1, {true, false, false}},
      {"a blank is a path", UpdateSource::Share, " ", "", 1, {true, false, true}},
      {"remote needs no text", UpdateSource::Remote, "", "", 1, {false, false, true}},
      {"list with a list", UpdateSource::FolderList, "", "/a;/b", 2, {false, true, true}},
      {"list without a list", UpdateSource::FolderList, "/srv", "", 1, {false, true, false}},
      {"nothing chosen", UpdateSource::None, "/srv", "/a", 1, {false, false, false}},
      {"no component", UpdateSource::Remote, "", "", 0, {false, false, false}},
      {"no component, share", UpdateSource::Share, "/srv", "", 0, {true, false, false}},
      {"a count below zero", UpdateSource::Remote, "", "", -1, {false, false, false}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    EXPECT_EQ(SettingsStates(row.Source, row.Path, row.Folders, row.Count), row.States);
  }
}

// ComponentRows takes the first element named exactly RESOURCE under the root, wherever it sits
// among its siblings. Every RESOURCE child of it becomes a row of its CAPTION and whether REQUIRED
// is exactly "1". Only a NAME of exactly "UPDATER" is dropped, so "updater" and "UPDATER " stay,
// and elements with other names are skipped.
TEST(ComponentRowsTest, EntriesOfTheFirstContainerWithoutTheUpdater) {
  struct Row {
    const char* Name;
    std::string Xml;
    std::vector<TComponentRow> Rows;
  };
  const std::vector<Row> rows = {
      {"the built-in list",
       BuiltInResourceList("MainController.exe"),
       {{"Конфигурация подключения", false}, {"Клиентское приложение", true}}},
      {"REQUIRED must be exactly 1",
       "<L><RESOURCE><RESOURCE CAPTION=\"a\" REQUIRED=\"1\"/><RESOURCE CAPTION=\"b\" "
       "REQUIRED=\"true\"/><RESOURCE CAPTION=\"c\" REQUIRED=\" 1\"/><RESOURCE "
       "CAPTION=\"d\"/></RESOURCE></L>",
       {{"a", true}, {"b", false}, {"c", false}, {"d", false}}},
      {"only the exact name UPDATER is left out",
       "<L><RESOURCE><RESOURCE NAME=\"UPDATER\" CAPTION=\"u\"/><RESOURCE NAME=\"updater\" "
       "CAPTION=\"l\"/><RESOURCE NAME=\"UPDATER \" CAPTION=\"s\"/></RESOURCE></L>",
       {{"l", false}, {"s", false}}},
      {"other elements between entries are passed over",
       "<L><RESOURCE><X CAPTION=\"x\"/><RESOURCE CAPTION=\"a\"/><Y/><RESOURCE "
       "CAPTION=\"b\"/></RESOURCE></L>",
       {{"a", false}, {"b", false}}},
      {"only the first container counts",
       "<L><X/><RESOURCE><RESOURCE CAPTION=\"a\"/></RESOURCE><RESOURCE><RESOURCE "
       "CAPTION=\"b\"/></RESOURCE></L>",
       {{"a", false}}},
      {"names compare exactly", "<L><resource><RESOURCE CAPTION=\"a\"/></resource></L>", {}},
      {"no entries", "<L><RESOURCE/></L>", {}},
      {"no container", "<L/>", {}},
      {"a missing caption is empty", "<L><RESOURCE><RESOURCE/></RESOURCE></L>", {{"", false}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    // Each row's XML is parsed fresh, so one row's container cannot leak into the next.
    EXPECT_EQ(ComponentRows(LoadDOMElement(row.Xml, true)), row.Rows);
  }
}

// The two heads differ by one character: the application-server text keeps a blank before "\r\r",
// while the update-server text has none. In both, the reason follows the two carriage returns.
TEST(ConnectFailedTextTest, TheMainServerTextKeepsItsBlank) {
  EXPECT_EQ(ConnectFailedText(false, "нет ответа"),
            "Не удалось подключиться к серверу приложения. \r\rнет ответа");
  EXPECT_EQ(ConnectFailedText(true, "нет ответа"),
            "Не удалось подключиться к серверу обновлений.\r\rнет ответа");
}

// The dialog over the scripted UI's settings view, with the update run's engine scripted.
class MainFormTest : public ::testing::Test {
 protected:
  // Show builds the settings view, which becomes the last entry of the fake UI's views that View()
  // reads.
  std::shared_ptr<TMainForm> Open() {
    std::shared_ptr<TMainForm> form = TMainForm::Create(env_.Services());
    form->Show();
    return form;
  }

  // The newest view is used, so in a loop that opens a form per row every check addresses the form
  // just opened.
  FakeSettingsView& View() const { return *env_.Ui().SettingsViews().back(); }

  // The client INI file for a reconnect that fails at once: no transport of that mode.
  void UseUnusableServer() {
    ClientEnvironment().ClientIniFile =
        env_.Dir().WriteFile("Xel2Clnt.ini", "[SERVER]\nServerMode=CORBA\n");
    // The parameters are reset after the file is written, so the next reconnect reads the server
    // mode from this file.
    ResetClientIniParams();
  }

  RunEnv env_;
  // An empty switch list held for the fixture's life, because code under test reads switches and
  // ParamList throws when no list exists.
  ScopedParamList params_{std::vector<std::string>{}};
};

// Kind 2 maps to Remote, which needs no text. The built-in list has one required entry, which
// counts as checked, so CountChecked is 1 and OK is on without any click.
TEST_F(MainFormTest, TheBuiltInListShowsTwoComponentsAndOkCanBeEnabled) {
  UpdaterParams().Set_UpdateKind(2);
  const auto form = Open();

  EXPECT_TRUE(View().IsShown());
  EXPECT_EQ(View().Components(), (std::vector<FakeComponent>{
                                     {"Конфигурация подключения", false, true},
                                     {"Клиентское приложение", true, false},
                                 }));
  EXPECT_EQ(form->CountChecked(), 1);
  EXPECT_EQ(View().Source(), UpdateSource::Remote);
  EXPECT_TRUE(View().OkEnabled());
  EXPECT_FALSE(View().PathEnabled());
  EXPECT_FALSE(View().FolderListEnabled());
  EXPECT_FALSE(View().UserToggles(1)) << "a required component cannot be unchecked";
}

// Path and folder-list texts are loaded whatever the kind, and only their enabling follows the
// source. Kinds 0 and 3 give None, which leaves OK off.
TEST_F(MainFormTest, TheStoredSettingsAreLoadedIntoTheDialog) {
  struct Row {
    int Kind;
    UpdateSource Source;
  };
  for (const Row& row :
       {Row{0, UpdateSource::None}, Row{1, UpdateSource::Share}, Row{2, UpdateSource::Remote},
        Row{3, UpdateSource::None}, Row{4, UpdateSource::FolderList}}) {
    SCOPED_TRACE(row.Kind);
    UpdaterParams().Set_UpdateKind(row.Kind);
    UpdaterParams().SetPath("/srv/client");
    UpdaterParams().SetExPathes("/a;/b");
    const auto form = Open();
    EXPECT_EQ(View().Source(), row.Source);
    EXPECT_EQ(View().Path(), "/srv/client");
    EXPECT_EQ(View().FolderList(), "/a;/b");
    EXPECT_EQ(View().PathEnabled(), row.Source == UpdateSource::Share);
    EXPECT_EQ(View().FolderListEnabled(), row.Source == UpdateSource::FolderList);
    EXPECT_EQ(View().OkEnabled(), row.Source != UpdateSource::None);
  }
}

// OK tracks CountChecked as the user toggles rows. Switching row 1 on gives 1, then switching 0 on
// and 1 off keeps 1, and switching 0 off returns to 0 with OK off again.
TEST_F(MainFormTest, WithoutRequiredComponentsOkWaitsForACheck) {
  UpdaterParams().Set_UpdateKind(2);
  UpdaterParams().SetResData(kTwoOptional);
  const auto form = Open();

  EXPECT_EQ(form->CountChecked(), 0);
  EXPECT_FALSE(View().OkEnabled());
  ASSERT_TRUE(View().UserToggles(1));
  EXPECT_EQ(form->CountChecked(), 1);
  EXPECT_TRUE(View().OkEnabled());
  ASSERT_TRUE(View().UserToggles(0));
  ASSERT_TRUE(View().UserToggles(1));
  EXPECT_EQ(form->CountChecked(), 1);
  EXPECT_TRUE(View().OkEnabled());
  ASSERT_TRUE(View().UserToggles(0));
  EXPECT_EQ(form->CountChecked(), 0);
  EXPECT_FALSE(View().OkEnabled());
}

// Each source switch re-evaluates OK from the text typed for that source only. UserPressesOk
// reports false while OK is disabled, and stored kind 3 stays untouched throughout.
TEST_F(MainFormTest, TheSourceAndItsTextDecideOk) {
  UpdaterParams().Set_UpdateKind(3);
  UpdaterParams().SetPath("");
  UpdaterParams().SetExPathes("");
  const auto form = Open();
  EXPECT_FALSE(View().OkEnabled()) << "no source chosen";
  EXPECT_FALSE(View().UserPressesOk());

  View().UserChoosesSource(UpdateSource::Share);
  EXPECT_TRUE(View().PathEnabled());
  EXPECT_FALSE(View().OkEnabled()) << "a share without a path";
  View().UserTypesPath("/srv/client");
  EXPECT_TRUE(View().OkEnabled());

  View().UserChoosesSource(UpdateSource::FolderList);
  EXPECT_FALSE(View().PathEnabled());
  EXPECT_TRUE(View().FolderListEnabled());
  EXPECT_FALSE(View().OkEnabled()) << "a list without folders";
  View().UserTypesFolderList("/a;/b");
  EXPECT_TRUE(View().OkEnabled());

  View().UserChoosesSource(UpdateSource::Remote);
  EXPECT_TRUE(View().OkEnabled());
  EXPECT_EQ(UpdaterParams().UpdateKind_(), 3) << "nothing is saved before OK";
}

// Share is stored as kind 1, and both texts are saved as typed, including the folder list the
// share does not use. One engine is asked for with the path and ExShare false, then the finished
// box shows, the dialog closes and the busy cursor is cleared.
TEST_F(MainFormTest, OkSavesRunsTheUpdateAndCloses) {
  UpdaterParams().Set_UpdateKind(3);
  const auto form = Open();
  View().UserChoosesSource(UpdateSource::Share);
  View().UserTypesPath("/srv/client share");
  View().UserTypesFolderList("/x");

  ASSERT_TRUE(View().UserPressesOk());

  EXPECT_EQ(UpdaterParams().UpdateKind_(), 1);
  EXPECT_EQ(UpdaterParams().Path(), "/srv/client share");
  EXPECT_EQ(UpdaterParams().ExPathes(), "/x");
  ASSERT_EQ(env_.Record().Choices.size(), 1u);
  EXPECT_EQ(env_.Record().Choices[0], (TEngineChoice{"/srv/client share", false}));
  ASSERT_EQ(env_.Boxes().size(), 1u);
  EXPECT_EQ(env_.Boxes()[0].Text, "Процесс обновления завершен");
  EXPECT_TRUE(View().IsClosed());
  EXPECT_FALSE(env_.Ui().BusyCursor());
}

// A failed Synchronize leaves the dialog open with only the run's own error box. The folder list
// was saved before the run and OK is re-enabled. Clearing the failure and pressing OK again closes
// the dialog, with a second engine choice recorded.
TEST_F(MainFormTest, AFailedRunKeepsTheDialogAndTheSavedSettings) {
  env_.Script().FailSynchronize = true;
  UpdaterParams().Set_UpdateKind(4);
  UpdaterParams().SetExPathes("");
  const auto form = Open();
  const std::string share = env_.Dir() / "share";
  std::filesystem::create_directories(share);
  View().UserTypesFolderList(share);

  ASSERT_TRUE(View().UserPressesOk());

  EXPECT_FALSE(View().IsClosed());
  ASSERT_EQ(env_.Boxes().size(), 1u) << "the run's own error box only";
  EXPECT_EQ(env_.Boxes()[0].Flags, MB_ICONERROR);
  EXPECT_EQ(UpdaterParams().ExPathes(), share) << "saved before the run";
  EXPECT_TRUE(View().OkEnabled()) << "OK is back for another try";
  EXPECT_FALSE(env_.Ui().BusyCursor());

  env_.Script().FailSynchronize = false;
  ASSERT_TRUE(View().UserPressesOk());
  EXPECT_TRUE(View().IsClosed());
  EXPECT_EQ(env_.Record().Choices.size(), 2u);
}

// With no usable server mode, each OK press fails to reconnect before any engine is made. Each
// failure shows one error box and logs its whole text once. An empty ConnectionIni gives the
// application-server head, and an HTTP URL in it gives the update-server head.
TEST_F(MainFormTest, RemoteAfterAFailedStartReconnectsAndKeepsTheDialogWhenThatFails) {
  struct Row {
    const char* Name;
    std::string ConnectionIni;
    std::string Head;
  };
  const std::vector<Row> rows = {
      {"the application server", "", "Не удалось подключиться к серверу приложения. \r\r"},
      {"a separate update server", "[HTTP]\nURL=http://127.0.0.1:1/\n",
       "Не удалось подключиться к серверу обновлений.\r\r"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    UseUnusableServer();
    UpdaterParams().Set_UpdateKind(2);
    UpdaterParams().SetConnectionIni(row.ConnectionIni);
    // Boxes are counted before Open, because the rows share one fixture and earlier rows' boxes
    // remain.
    const size_t boxes = env_.Boxes().size();
    const auto form = Open();

    for (int attempt = 1; attempt <= 2; ++attempt) {
      SCOPED_TRACE(attempt);
      ASSERT_TRUE(View().UserPressesOk());
      ASSERT_EQ(env_.Boxes().size(), boxes + attempt);
      const std::string text = env_.Boxes().back().Text;
      EXPECT_EQ(text.substr(0, row.Head.size()), row.Head);
      EXPECT_GT(text.size(), row.Head.size()) << "the error's text follows";
      const std::vector<std::string> lines = env_.LogLines();
      EXPECT_EQ(std::count(lines.begin(), lines.end(), text), attempt)
          << "the box's whole text is logged";
      EXPECT_EQ(env_.Boxes().back().Flags, MB_ICONERROR);
      EXPECT_FALSE(View().IsClosed());
      EXPECT_TRUE(View().OkEnabled());
      EXPECT_FALSE(env_.Ui().BusyCursor());
    }
    EXPECT_TRUE(env_.Record().Choices.empty()) << "no update without a connection";
    EXPECT_EQ(UpdaterParams().UpdateKind_(), 2);
  }
}

// Cancel discards both the changed source and the typed path, and asks for no engine.
TEST_F(MainFormTest, CancelClosesWithoutSaving) {
  UpdaterParams().Set_UpdateKind(2);
  UpdaterParams().SetPath("/old");
  const auto form = Open();
  View().UserChoosesSource(UpdateSource::Share);
  View().UserTypesPath("/new");

  View().UserPressesCancel();

  EXPECT_TRUE(View().IsClosed());
  EXPECT_EQ(UpdaterParams().UpdateKind_(), 2);
  EXPECT_EQ(UpdaterParams().Path(), "/old");
  EXPECT_TRUE(env_.Record().Choices.empty());
}

// A truncated resource list is reported once through the exception handler, while the source and
// path still load. With no components, nothing is checked, so OK stays off though the source is
// Share with a path.
TEST_F(MainFormTest, AResourceListThatIsNoXmlIsReportedAndTheRestIsLoaded) {
  std::vector<std::string> reports;
  SetApplicationExceptionHandler(
      [&reports](const std::exception& e) { reports.push_back(ExceptionClassName(e)); });
  UpdaterParams().Set_UpdateKind(1);
  UpdaterParams().SetPath("/srv/client");
  UpdaterParams().SetResData("<RESOURCELIST><RESOURCE>");

  const auto form = Open();
  // The handler is cleared right after Open, so later reports do not reach the local vector once
  // it is gone.
  SetApplicationExceptionHandler(nullptr);

  EXPECT_EQ(reports.size(), 1u);
  EXPECT_EQ(View().Source(), UpdateSource::Share);
  EXPECT_EQ(View().Path(), "/srv/client");
  EXPECT_TRUE(View().Components().empty());
  EXPECT_FALSE(View().OkEnabled()) << "nothing is checked";
  EXPECT_TRUE(View().IsShown());
}

}  // namespace
}  // namespace xel2
