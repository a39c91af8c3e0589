/*
 * Tests the updater's start-up in two layers: the per-user temporary copy of the ServIntf library
 * made by TLibraryCopy, and the whole start through TMainForm::Start over process objects built
 * from command-line switches. The library tests lay out a program folder and a temporary folder
 * with TempDir. They check where the copy lands, the rights on its folder, what is logged on
 * failure, and that the copy is removed when the object goes. StartTest redirects the user's
 * folders and TMPDIR, turns the server-job sleep into a no-op, and scripts the UI and engine
 * through ScopedFakeUi and RunRecorder. Results are read back from the boot log, shown boxes,
 * settings dialogs and recorded client starts; StartWithServerTest adds an in-process HTTP app
 * server so a start can reach a real session.
 */
#include "app/updater_start.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "app/main_form.h"
#include "app/process_objects.h"
#include "app/update_run.h"
#include "appserver/app_server.h"
#include "appserver/appserver_env.h"
#include "appserver/http_face.h"
#include "appserver/request_log.h"
#include "com/com_error.h"
#include "com/counter_interface.h"
#include "engine/update_engine.h"
#include "platform/named_mutex.h"
#include "run_env.h"
#include "session/server_job.h"
#include "support/forwarding_file_system.h"
#include "support/holding_child.h"
#include "ui/application_title.h"
#include "ui/message_box_flags.h"

namespace xel2 {
namespace {

using testing::FixedClockLog;
using testing::HoldingChild;
using testing::RunRecorder;
using testing::ScopedFakeUi;
using testing::ScopedUserEnv;
using testing::Shown;
using testing::ShownKind;
using testing::TempDir;

// Counts whole-line matches only, so a test can demand that a log line occurs exactly once; e.g.
// Count({"a", "b", "a"}, "a") is 2.
size_t Count(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

// --- the temporary copy of the library

class LibraryCopyTest : public ::testing::Test {
 protected:
  std::string ProgramDir() const { return program_.Path() + "/"; }
  std::string TempFolder() const { return temp_.Path() + "/"; }
  // The copy folder is per user, named by the effective uid; for uid 1000 it is
  // <temp>/xel2-runtime-1000.
  std::string CopyFolder() const { return temp_ / ("xel2-runtime-" + std::to_string(geteuid())); }
  // The expected copy name is lower case with ".!!!" appended, whatever the case of the library
  // found in the program folder.
  std::string CopyPath() const { return CopyFolder() + "/servintf.dll.!!!"; }
  // Puts a real built library from XEL2_TEST_COMPONENT_DIR into the program folder as ServIntf.dll
  // so Register can load it; copy_file throws if the target exists, so each test calls this at
  // most once.
  std::string TestLibrary(const char* file) const {
    const std::string path = program_ / "ServIntf.dll";
    std::filesystem::copy_file(std::string(XEL2_TEST_COMPONENT_DIR) + "/" + file, path);
    return path;
  }

  // program_ plays the program folder and temp_ the system temporary folder; user_ moves HOME and
  // the XDG folders so the boot log stays inside the test.
  TempDir program_;
  TempDir temp_;
  ScopedUserEnv user_;
};

TEST_F(LibraryCopyTest, TheLibraryIsFoundInAnyCaseCopiedOverAnOldCopyAndRemovedAtTheEnd) {
  // Each spelling is tried alone: the library is removed at the end of the iteration, so the next
  // one finds only its own file.
  for (const char* name : {"servintf.dll", "ServIntf.dll", "SERVINTF.DLL"}) {
    SCOPED_TRACE(name);
    const std::string library = program_.WriteFile(name, std::string("library ") + name);
    // An old copy is planted in an owner-only folder first, so the test shows that Make writes
    // over it rather than failing.
    std::filesystem::create_directories(CopyFolder());
    std::filesystem::permissions(CopyFolder(), std::filesystem::perms::owner_all);
    // WriteFile takes a name relative to temp_, so the folder's path is cut after temp_'s prefix
    // and its slash; "/tmp/abc/xel2-runtime-1000" becomes "xel2-runtime-1000".
    temp_.WriteFile(CopyFolder().substr(temp_.Path().size() + 1) + "/servintf.dll.!!!",
                    "an old copy");
    {
      // The inner block ends the copy's life before the removal check below.
      const std::unique_ptr<TLibraryCopy> copy =
          TLibraryCopy::Make(ProgramDir(), TempFolder(), platform::RealFileSystem());
      ASSERT_NE(copy, nullptr);
      EXPECT_EQ(copy->Path(), CopyPath());
      EXPECT_EQ(temp_.ReadFile(CopyPath().substr(temp_.Path().size() + 1)),
                std::string("library ") + name);
    }
    EXPECT_FALSE(std::filesystem::exists(CopyPath())) << "removed when it goes";
    std::filesystem::remove(library);
  }
}

// Neither another extension nor the right name in a subfolder counts as the library; Make returns
// null and creates no copy.
TEST_F(LibraryCopyTest, NoLibraryMeansNoCopy) {
  program_.WriteFile("servintf.dll.bak", "not the library");
  std::filesystem::create_directories(program_ / "sub");
  program_.WriteFile("sub/servintf.dll", "not in the program folder");
  EXPECT_EQ(TLibraryCopy::Make(ProgramDir(), TempFolder(), platform::RealFileSystem()), nullptr);
  EXPECT_FALSE(std::filesystem::exists(CopyPath()));
}

// Copies fail as they would over a file that belongs to somebody else.
class RefusingCopies final : public testing::ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;
  // Every copy fails with EPERM before touching the disk, while deletions are recorded and passed
  // on, so a test can see whether a failed Make deleted anything.
  void CopyFile(std::string_view from, std::string_view, bool) override {
    throw std::system_error(EPERM, std::generic_category(), "copy " + std::string(from));
  }
  void DeleteFile(std::string_view path) override {
    deleted_.emplace_back(path);
    Inner().DeleteFile(path);
  }
  const std::vector<std::string>& Deleted() const { return deleted_; }

 private:
  std::vector<std::string> deleted_;
};

// A fresh copy folder must be made with owner rights only (0700), and nothing may land directly in
// the shared temporary folder.
TEST_F(LibraryCopyTest, TheCopyGoesIntoAFolderOnlyThisUserCanWrite) {
  program_.WriteFile("servintf.dll", "library");
  const std::unique_ptr<TLibraryCopy> copy =
      TLibraryCopy::Make(ProgramDir(), TempFolder(), platform::RealFileSystem());
  ASSERT_NE(copy, nullptr);
  EXPECT_FALSE(std::filesystem::exists(temp_ / "servintf.dll.!!!")) << "not the shared folder";
  const std::filesystem::file_status folder = std::filesystem::status(CopyFolder());
  EXPECT_EQ(folder.permissions(), std::filesystem::perms::owner_all);
}

TEST_F(LibraryCopyTest, AFolderOthersCanWriteIsNotUsedForTheCopy) {
  const FixedClockLog log;
  // The boot log is started so the single failure line can be read back below.
  InitBootLog();
  program_.WriteFile("servintf.dll", "library");
  const std::string planted = temp_.WriteFile(
      CopyFolder().substr(temp_.Path().size() + 1) + "/servintf.dll.!!!", "planted");
  // The existing copy folder is opened to everyone (0777); Make must then refuse it, leave the
  // planted file as it was and log one line.
  std::filesystem::permissions(CopyFolder(), std::filesystem::perms::all);

  EXPECT_EQ(TLibraryCopy::Make(ProgramDir(), TempFolder(), platform::RealFileSystem()), nullptr);

  EXPECT_EQ(temp_.ReadFile(planted.substr(temp_.Path().size() + 1)), "planted");
  const std::vector<std::string> lines =
      FixedClockLog::Lines(ClientEnvironment().BootLogDir + "XelBoot.log");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("Library copy failed: ", 0), 0u) << lines[0];
}

TEST_F(LibraryCopyTest, AFailedCopyIsLoggedAndNothingIsTakenOrDeleted) {
  const FixedClockLog log;
  InitBootLog();
  program_.WriteFile("ServIntf.dll", "library");
  // Wraps the real file system, so listing the program folder works and only the copy itself is
  // refused.
  RefusingCopies fs(platform::RealFileSystem());

  EXPECT_EQ(TLibraryCopy::Make(ProgramDir(), TempFolder(), fs), nullptr);

  EXPECT_TRUE(fs.Deleted().empty());
  const std::vector<std::string> lines =
      FixedClockLog::Lines(ClientEnvironment().BootLogDir + "XelBoot.log");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("Library copy failed: ", 0), 0u) << lines[0];
}

// Registers the copy in a class table, creates an object through it and checks that the object
// answers 1, all from the copied path.
TEST_F(LibraryCopyTest, ObjectsComeFromTheRegisteredCopyWhichIsUnloadedAndRemovedAtTheEnd) {
  TestLibrary("counter.dll");
  com::TComClassTable table;
  {
    const std::unique_ptr<TLibraryCopy> copy =
        TLibraryCopy::Make(ProgramDir(), TempFolder(), platform::RealFileSystem());
    ASSERT_NE(copy, nullptr);
    copy->Register(table);
    std::string path;
    ASSERT_TRUE(table.FindLibraryPath(com::testing::CLSID_Counter, path));
    EXPECT_EQ(path, CopyPath());
    const com::ComPtr<com::testing::ICounter> counter = com::Supports<com::testing::ICounter>(
        table.CreateRegisteredObject(com::testing::CLSID_Counter));
    int32_t answer = 0;
    EXPECT_EQ(counter->get_Answer(&answer), com::S_OK);
    EXPECT_EQ(answer, 1);
  }
  EXPECT_FALSE(std::filesystem::exists(CopyPath()));
  // UnloadLibrary returns false here because the copy's destructor already unloaded the library; a
  // second unload finds nothing.
  EXPECT_FALSE(table.UnloadLibrary(CopyPath())) << "unloaded once, when the copy went";
}

// A library whose registration fails must still be removed by the copy's destructor after Register
// throws.
TEST_F(LibraryCopyTest, ACopyThatCannotBeRegisteredRaisesAndIsRemovedAllTheSame) {
  TestLibrary("untyped.dll");
  com::TComClassTable table;
  {
    const std::unique_ptr<TLibraryCopy> copy =
        TLibraryCopy::Make(ProgramDir(), TempFolder(), platform::RealFileSystem());
    ASSERT_NE(copy, nullptr);
    EXPECT_THROW(copy->Register(table), com::EOleSysError);
  }
  EXPECT_FALSE(std::filesystem::exists(CopyPath()));
}

// The message quotes the full path and the code is -1.
TEST(MissingIniErrorTest, NamesTheFileInQuotes) {
  const ENError error = MissingIniError("/opt/xel2/Xel2Clnt.ini");
  EXPECT_EQ(error.Message(), "Не найден файл параметров \"/opt/xel2/Xel2Clnt.ini\"");
  EXPECT_EQ(error.Code(), -1);
}

// --- the start-up as a whole

// A loopback port that nobody listens on.
int ClosedPort() {
  // Binding to port 0 lets the kernel pick a free loopback port; getsockname reads it back, and
  // the socket is closed without ever listening, so connections to that port are refused.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof(address);
  bind(fd, reinterpret_cast<sockaddr*>(&address), size);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  close(fd);
  return ntohs(address.sin_port);
}

std::string HttpIni(int port) {
  return "[SERVER]\nServerMode=HTTP\n[HTTP]\nURL=http://127.0.0.1:" + std::to_string(port) + "/\n";
}

// The program as main runs it: its own user folders and temporary folder, the process objects
// over the given switches, the scripted UI, the run's engine scripted.
class StartTest : public ::testing::Test {
 protected:
  StartTest() {
    // TMPDIR points into the user folder, so the library copy and other temporary files of the
    // start stay inside the test.
    tmp_.Set("TMPDIR", user_.Dir() / "tmp");
    std::filesystem::create_directories(user_.Dir() / "tmp");
    // Server jobs wait through this hook; a no-op keeps retries from slowing the tests, and the
    // previous hook is saved for the destructor.
    previousJobSleep_ = SetServerJobSleep([](int) {});
  }
  // Puts back the globals a start changes, so the next test begins from the same state.
  ~StartTest() override {
    SetServerJobSleep(previousJobSleep_);
    SetShowProgressForm(false);
    ResetClientIniParams();
    SetApplicationTitle("");
  }

  std::string WriteIni(const std::string& text) const {
    return user_.Dir().WriteFile("client/Xel2Clnt.ini", text);
  }

  // Start over the process objects made from switches.
  void Start(const std::vector<std::string>& switches) {
    // argv[0] is the program name; the pointers point into switches, which outlive the process
    // objects made below.
    std::vector<const char*> argv = {"updater.exe"};
    for (const std::string& s : switches) argv.push_back(s.c_str());
    // Cleared before every start, since a test may start more than once, as the loop over update
    // modes does.
    ResetClientIniParams();
    // The process objects exist only for the duration of TMainForm::Start, built from the switches
    // with the updater's environment.
    const TProcessObjects objects(static_cast<int>(argv.size()), argv.data(),
                                  ApplyUpdaterEnvironment);
    TMainForm::Start(recorder_.Services());
  }

  // The boot log lies under XDG_DATA_HOME, which ScopedUserEnv sets to the user folder's data
  // subfolder.
  std::string LogPath() const { return user_.Dir() / "data/ClientUpdater/ClientLog/XelBoot.log"; }
  std::vector<std::string> LogLines() const { return FixedClockLog::Lines(LogPath()); }
  // The whole log, for texts that span lines.
  std::string LogText() const {
    std::ifstream in(LogPath(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::vector<Shown> Boxes() const { return ui_->ShownItems(ShownKind::MessageBox); }
  size_t SettingsDialogs() const { return ui_->SettingsViews().size(); }

  // The last lines of every start that got as far as the session.
  void ExpectOrderlyEnd() const {
    // The final three lines must be finish, closing and closed in that order, and each, like the
    // start line, must occur only once.
    const std::vector<std::string> lines = LogLines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()),
              (std::vector<std::string>{"Updater finished", "Connection closing...",
                                        "Connection close: ok"}));
    EXPECT_EQ(Count(lines, "Connection closing..."), 1u);
    EXPECT_EQ(Count(lines, "Connection close: ok"), 1u);
    EXPECT_EQ(Count(lines, "Updater is starting.."), 1u);
  }

  ScopedUserEnv user_;
  testing::ScopedEnvVars tmp_;
  FixedClockLog log_;
  ScopedFakeUi ui_;
  RunRecorder recorder_;

 private:
  TNServerJobSleep previousJobSleep_;
};

TEST_F(StartTest, ASecondUpdaterEndsWithoutATrace) {
  // A child process holds the updater mutex for the whole test.
  HoldingChild first(kUpdaterMutexName);
  ASSERT_TRUE(first.Owned());

  // The ini named does not exist, so an empty log shows that the mutex check comes before any
  // reading of parameters.
  EXPECT_NO_THROW(Start({"/UPDATEMODE", "/INI:" + (user_.Dir() / "none.ini")}));

  EXPECT_TRUE(LogLines().empty());
  EXPECT_TRUE(ui_->ShownItems().empty());
  EXPECT_TRUE(recorder_.Record().Choices.empty());
}

TEST_F(StartTest, AnUpdaterMutexThatCannotBeMadeIsAnErrorNotASecondUpdater) {
  // Root passes every permission bit; a folder in the lock file's place stops it too.
  const std::string lockFile = platform::NamedMutexPath(kUpdaterMutexName);
  // A directory where the lock file belongs makes creating the mutex fail even for root.
  std::filesystem::create_directories(lockFile);

  try {
    Start({"/UPDATEMODE", "/INI:" + (user_.Dir() / "none.ini")});
    ADD_FAILURE() << "the start must fail";
  } catch (const Exception& e) {
    // The message must begin with the mutex failure text and name the lock file's path.
    EXPECT_EQ(e.Message().rfind(kUpdaterMutexFailed, 0), 0u) << e.Message();
    EXPECT_NE(e.Message().find(lockFile), std::string::npos) << e.Message();
  }

  const std::vector<std::string> lines = LogLines();
  ASSERT_EQ(lines.size(), 1u);
  // The failure is logged as the only line, before the usual start line.
  EXPECT_EQ(lines[0].rfind(std::string("Exception: ") + kUpdaterMutexFailed, 0), 0u) << lines[0];
  EXPECT_TRUE(ui_->ShownItems().empty());
  EXPECT_TRUE(recorder_.Record().Choices.empty());
}

TEST_F(StartTest, AMissingIniFileIsLoggedAndEndsTheProgram) {
  const std::string missing = user_.Dir() / "client/Xel2Clnt.ini";
  try {
    Start({"/UPDATEMODE", "/INI:" + missing});
    ADD_FAILURE() << "the start must fail";
  } catch (const ENError& e) {
    // The message is the same one MissingIniError makes, with the path in quotes.
    EXPECT_EQ(e.Message(), "Не найден файл параметров \"" + missing + "\"");
  }

  EXPECT_EQ(LogLines(), (std::vector<std::string>{
                            "Updater is starting..",
                            "ENError: Не найден файл параметров \"" + missing + "\"",
                        }));
  EXPECT_TRUE(ui_->ShownItems().empty());
  EXPECT_TRUE(recorder_.Starts().empty()) << "the client is not started";
}

TEST_F(StartTest, ASessionThatCannotBeSetUpEndsTheProgramBeforeAnyClose) {
  // CORBA mode cannot be set up, so the start throws before a session exists.
  const std::string ini = WriteIni("[SERVER]\nServerMode=CORBA\n");

  EXPECT_THROW(Start({"/UPDATEMODE", "/INI:" + ini}), Exception);

  // Only the start line is logged: no session was opened, so no closing lines follow.
  EXPECT_EQ(LogLines(), std::vector<std::string>{"Updater is starting.."});
  EXPECT_TRUE(recorder_.Starts().empty());
}

TEST_F(StartTest, AnUnreachableServerIsShownAndLeadsToTheDialogAlsoUnattended) {
  const std::string ini = WriteIni(HttpIni(ClosedPort()));
  // Runs both with and without /UPDATEMODE; both must show the error and then the settings dialog.
  for (const bool updateMode : {false, true}) {
    SCOPED_TRACE(updateMode ? "/UPDATEMODE" : "no switches");
    // Counts taken before the start, so each iteration checks only the boxes and dialogs it added.
    const size_t boxes = Boxes().size();
    const size_t dialogs = SettingsDialogs();
    // The log is removed so ExpectOrderlyEnd sees this iteration's lines only.
    std::filesystem::remove(user_.Dir() / "data/ClientUpdater/ClientLog/XelBoot.log");
    std::vector<std::string> switches = {"/INI:" + ini};
    if (updateMode) switches.push_back("/UPDATEMODE");

    EXPECT_NO_THROW(Start(switches));

    const std::vector<Shown> shown = Boxes();
    ASSERT_GT(shown.size(), boxes);
    // The box's text starts with this fixed head, two carriage returns, then the error's own text.
    const std::string head = "Не удалось подключиться к серверу приложения.\r\r";
    const auto box = std::find_if(shown.begin() + boxes, shown.end(),
                                  [&head](const Shown& s) { return s.Text.rfind(head, 0) == 0; });
    ASSERT_NE(box, shown.end());
    EXPECT_EQ(box->Text.substr(head.size()).rfind("Нет соединения с сервером приложений.", 0), 0u)
        << "the user's text of the error follows, not the server answer's XML: " << box->Text;
    EXPECT_NE(LogText().find(box->Text), std::string::npos) << "the box's whole text is logged";
    EXPECT_EQ(box->Flags, MB_ICONERROR);
    EXPECT_EQ(box->Caption, "Обновление клиентской части");
    EXPECT_EQ(SettingsDialogs(), dialogs + 1);
    EXPECT_TRUE(ui_->SettingsViews().back()->IsShown());
    EXPECT_TRUE(recorder_.Record().Choices.empty()) << "nothing is updated";
    EXPECT_TRUE(recorder_.Starts().empty()) << "the client is not started";
    ExpectOrderlyEnd();
  }
}

// The reference server in this process, publishing update kind 1 with a share folder.
class StartWithServerTest : public StartTest {
 protected:
  StartWithServerTest() {
    appserver::TAppServerSetup setup;
    // The server publishes update kind 1 and its share folder; the unattended test expects exactly
    // these as the engine's choice.
    setup.ClientUpdate.UpdateTypeDefault = "1";
    setup.ClientUpdate.ShareFolder = "/srv/client share";
    core_ = appserver::testing::MakeServer(release_, std::move(setup));
    face_ =
        std::make_unique<appserver::THttpFace>(*core_, requests_, appserver::THttpFaceOptions{});
    // Start returns the port the face listens on, which goes into the ini the updater reads.
    ini_ = WriteIni(HttpIni(face_->Start()));
  }
  ~StartWithServerTest() override { face_->Stop(); }

  // The server goes away; a second stop is harmless.
  void StopServer() { face_->Stop(); }

  std::string ini_;

 private:
  TempDir release_;
  TempDir requestLog_;
  // requestLog_ is declared before requests_, so the folder exists when the request log is built
  // from it.
  appserver::TRequestLog requests_{requestLog_ / "requests.log"};
  std::unique_ptr<appserver::TAppServer> core_;
  std::unique_ptr<appserver::THttpFace> face_;
};

TEST_F(StartWithServerTest, AnUnattendedStartUpdatesFromTheServersSettingsAndRestartsTheClient) {
  // UPDATEKIND:3 defers to the server, so the engine receives kind 1 with the share.
  EXPECT_NO_THROW(Start({"/INI:" + ini_, "/ROOTPROCESS:0", "/UPDATEMODE", "/UPDATEKIND:3"}));

  EXPECT_EQ(SettingsDialogs(), 0u);
  EXPECT_TRUE(Boxes().empty());
  ASSERT_EQ(recorder_.Record().Choices.size(), 1u);
  EXPECT_EQ(recorder_.Record().Choices[0], (TEngineChoice{"/srv/client share", false}))
      << "kind 3 leaves the choice to the server, which said 1 with its share";
  ASSERT_EQ(recorder_.Starts().size(), 1u);
  // The client is restarted with the original switches less /UPDATEMODE, plus /AFTERUPDATE.
  EXPECT_EQ(recorder_.Starts()[0].Arguments,
            (std::vector<std::string>{"/INI:" + ini_, "/ROOTPROCESS:0", "/UPDATEKIND:3",
                                      "/AFTERUPDATE"}));
  const std::vector<std::string> lines = LogLines();
  EXPECT_EQ(Count(lines, "Controller stopping..."), 1u);
  EXPECT_EQ(Count(lines, "Update kind: 1"), 1u);
  ExpectOrderlyEnd();
}

TEST_F(StartWithServerTest, AStartWithoutSwitchesShowsTheDialogAndUpdatesNothing) {
  // Without /UPDATEMODE nothing is updated; only the settings dialog is shown.
  EXPECT_NO_THROW(Start({"/INI:" + ini_}));

  EXPECT_EQ(SettingsDialogs(), 1u);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_TRUE(recorder_.Record().Choices.empty());
  EXPECT_TRUE(recorder_.Starts().empty());
  ExpectOrderlyEnd();
}

TEST_F(StartWithServerTest, AFailedUnattendedRunIsShownRestartsTheClientAndEndsInOrder) {
  // The scripted engine fails its synchronisation; the error box follows, and the client is still
  // restarted.
  recorder_.Script().FailSynchronize = true;

  EXPECT_NO_THROW(Start({"/INI:" + ini_, "/UPDATEMODE"}));

  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].Text.rfind("Ошибка в процессе обновления. ", 0), 0u);
  EXPECT_EQ(SettingsDialogs(), 0u) << "with /UPDATEMODE the run counts as finished";
  EXPECT_EQ(recorder_.Starts().size(), 1u);
  ExpectOrderlyEnd();
}

// The server goes away in the middle of a run: the question whether to restore the connection
// gets the unattended answer "Нет", no box follows it, and the log says that the update was
// given up, with the reason the transport gave for the lost connection.
TEST_F(StartWithServerTest, AServerLostMidRunIsLoggedWithTheTransportsReason) {
  // The server is stopped in the middle of synchronisation, and loading parameters then hits the
  // dead connection, which brings up the question.
  recorder_.Script().DuringSynchronize = [this] {
    StopServer();
    TUpdateEngine::LoadParamsFromServer();
  };

  EXPECT_NO_THROW(Start({"/INI:" + ini_, "/UPDATEMODE"}));

  const std::vector<StandardDialogRequest> questions = ui_->StandardDialogs();
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0].Text,
            "Нет соединения с сервером приложений.\r\rПопробовать восстановить?");
  EXPECT_TRUE(Boxes().empty()) << "declining ends the run without a further message";
  const std::string head = "Update abandoned: Нет соединения с сервером приложений. ";
  const std::vector<std::string> lines = LogLines();
  const auto abandoned = std::find_if(
      lines.begin(), lines.end(), [&head](const std::string& l) { return l.rfind(head, 0) == 0; });
  ASSERT_NE(abandoned, lines.end()) << ::testing::PrintToString(lines);
  EXPECT_GT(abandoned->size(), head.size()) << "the transport's reason follows";
  // The reason must be the transport's, not a generic abort text.
  EXPECT_EQ(abandoned->find("Operation aborted"), std::string::npos) << *abandoned;
  // The run still ends the update: EndUpdate is the engine's last recorded call.
  EXPECT_EQ(recorder_.Record().Calls.back(), "EndUpdate");
  EXPECT_EQ(recorder_.Starts().size(), 1u) << "the client is started again";
  // The logout at the end fails too and logs why; the session is still closed once.
  for (const char* line : {"Updater finished", "Connection closing...", "Connection close: ok"}) {
    EXPECT_EQ(Count(lines, line), 1u) << line;
  }
}

}  // namespace
}  // namespace xel2
