/*
 * Tests TUpdateFromServer end to end against two kinds of server: the reference application server
 * over HTTP on a loopback port, and a scripted connection whose answer to each action a test sets.
 * ServerEngineTest owns the program folder, the session error handlers and GlobalServer, and each
 * subclass connects GlobalServer either by logging in to the HTTP face or by Init with the
 * scripted connection. The tests cover the inventory request, staging into ".~new" files, resuming
 * and CRC checks, refusing names, and the journalled commit under injected disk faults and
 * simulated deaths. They also cover parallel fetches and progress reporting. Fault-injecting file
 * systems wrap the real one and fail or count operations by kind and by order.
 */
#include "engine/update_from_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "appserver/app_server.h"
#include "appserver/client_update.h"
#include "appserver/http_face.h"
#include "appserver/request_log.h"
#include "engine/checksum_cache.h"
#include "engine/commit_recovery.h"
#include "engine/name_rules.h"
#include "engine/server_protocol.h"
#include "engine_env.h"
#include "session/error_handlers.h"
#include "session/nserver.h"
#include "session/server_job.h"
#include "support/fake_server_connection.h"
#include "support/faulty_file_system.h"
#include "support/forwarding_file_system.h"
#include "support/gate.h"
#include "util/client_env.h"
#include "util/exceptions.h"
#include "util/ini_file.h"
#include "util/sys_utils.h"
#include "util/xml.h"

namespace xel2 {
namespace {

using testing::ExpectUpdateError;

using appserver::TAppServer;
using appserver::TAppServerSetup;
using appserver::THttpFace;
using appserver::THttpFaceOptions;
using appserver::TRequestLog;
using testing::EngineEnv;
using testing::FakeServerConnection;
using testing::FolderSnapshot;
using testing::Gate;
using testing::ReplyText;
using testing::TempDir;

// UPDATER covers the updater itself, CLIENT the packages of the program folder and the
// libraries of its bin folder; both client and server read this list.
constexpr char kResources[] =
    "<RESOURCELIST><RESOURCE>"
    "<RESOURCE NAME=\"UPDATER\" REQUIRED=\"1\"><ITEM><ITEM PATH=\"UPDATER.EXE\"/></ITEM>"
    "</RESOURCE>"
    "<RESOURCE NAME=\"CLIENT\" REQUIRED=\"1\"><ITEM>"
    "<ITEM PATH=\"*.BPL\"/><ITEM PATH=\"bin\\*.DLL\"/></ITEM></RESOURCE>"
    "</RESOURCE></RESOURCELIST>";

// In TDateTime units, days with the time of day as the fraction, so .25 is 06:00.
constexpr TDateTime kOld = 45000.25;
// 2023-04-24 18:00:01.250 on the server: the client keeps 18:00:00.
constexpr TDateTime kNew = 45040.75 + (1250.0 / 86400000.0);

// Deterministic for a given seed, so each test gets reproducible contents, and different seeds
// give different files.
std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// The CRC32 of the bytes, started from 0. It is compared with the CRC attributes of answers and
// inventories.
uint32_t Crc(const std::string& bytes) {
  return UpdateCRC32(0, bytes.data(), bytes.size());
}

// The scripted transport, saying how many files a download may fetch at once over it.
class ScriptedConnection : public FakeServerConnection {
 public:
  // Workers of a download may read this while a test changes it between runs, hence the atomic.
  int ParallelDownloads() override { return parallel; }
  std::atomic<int> parallel{1};
};

// A file system that records the renames the update makes, in order; thread-safe.
class RenameRecorder : public testing::ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;
  // Only the file name of the target is kept, under the lock, because renames may come from
  // several threads. The rename is forwarded after the record is made.
  void Rename(std::string_view from, std::string_view to) override {
    {
      std::lock_guard<std::mutex> guard(lock_);
      renames_.push_back(std::filesystem::path(to).filename().string());
    }
    Inner().Rename(from, to);
  }
  // The last part of each rename's target.
  std::vector<std::string> Renames() const {
    std::lock_guard<std::mutex> guard(lock_);
    return renames_;
  }

 private:
  mutable std::mutex lock_;
  std::vector<std::string> renames_;
};

// The program folder, the session module with an uninitialised GlobalServer, and the engine.
class ServerEngineTest : public ::testing::Test {
 protected:
  ServerEngineTest() {
    // The resource list must be set before any engine is built, because engines read it in their
    // constructor.
    UpdaterParams().SetResData(kResources);
    CreateNServerErrorHandlers();
    RegisterStandardErrorHandlers();
    CreateGlobalServer();
    // Server job waits become no-ops for the test. The previous hook is saved so that the
    // destructor can restore it.
    previousSleep_ = SetServerJobSleep([](int) {});
    std::filesystem::create_directories(Prog());
  }
  // Tears down in reverse: the session first, then the sleep hook, then the error handlers that
  // the session used.
  ~ServerEngineTest() override {
    FreeGlobalServer();
    SetServerJobSleep(previousSleep_);
    FreeNServerErrorHandlers();
  }

  std::string Prog() const { return dir_ / "prog"; }

  // The options of every engine of these tests: the program folder, fs, no waiting.
  TUpdateEngineOptions Options(platform::IFileSystem& fs) const {
    TUpdateEngineOptions options;
    options.ExePath = Prog();
    options.Services.FileSystem = fs;
    // No retry wait of any engine in these tests takes time.
    options.Services.Sleep = [](std::chrono::milliseconds) {};
    return options;
  }
  std::unique_ptr<TUpdateFromServer> Engine(
      platform::IFileSystem& fs = platform::RealFileSystem()) const {
    return std::make_unique<TUpdateFromServer>(Options(fs));
  }

  // Local files default to kOld, which differs from the server's kNew, so a file's time alone
  // never makes it match.
  std::string Local(const std::string& name, const std::string& contents, TDateTime time = kOld) {
    const std::string path = dir_.WriteFile("prog/" + name, contents);
    platform::RealFileSystem().SetModifiedTime(path, time);
    return path;
  }
  std::string Read(const std::string& name) const { return dir_.ReadFile("prog/" + name); }
  bool Exists(const std::string& name) const { return std::filesystem::exists(dir_ / name); }
  TDateTime LocalTime(const std::string& name) const {
    return platform::RealFileSystem().ModifiedTime(Prog() + "/" + name);
  }
  std::map<std::string, std::string> Program() const { return FolderSnapshot(dir_, "prog"); }
  // Program() with each file's permission bits.
  std::map<std::string, std::pair<std::string, std::filesystem::perms>> ProgramWithModes() const {
    std::map<std::string, std::pair<std::string, std::filesystem::perms>> files;
    for (const auto& [name, contents] : Program())
      files[name] = {contents, std::filesystem::status(Prog() + "/" + name).permissions()};
    return files;
  }

  EngineEnv env_;
  TempDir dir_;

 private:
  TNServerJobSleep previousSleep_;
};

// The engine against the reference server over HTTP on a loopback port.
class UpdateFromServerTest : public ServerEngineTest {
 protected:
  // The session and its connections end before the servers stop, which would otherwise wait for
  // the idle kept-alive connections to time out.
  ~UpdateFromServerTest() override { FreeGlobalServer(); }

  // Release files default to kNew, so the times on the two sides differ unless a test says
  // otherwise.
  std::string Release(const std::string& name, const std::string& contents, TDateTime time = kNew) {
    const std::string path = release_.WriteFile(name, contents);
    platform::RealFileSystem().SetModifiedTime(path, time);
    return path;
  }

  // Serves the release folder in pieces of at most maxPiece bytes and logs GlobalServer in.
  void StartServer(TAppServerSetup setup = {}, size_t maxPiece = 4096) {
    // Every server serves the release folder, with the same resource list the client reads.
    setup.ReleaseDir = release_.Path();
    setup.ClientUpdate.ResourceList = kResources;
    setup.MaxPiece = maxPiece;
    core_ = std::make_unique<TAppServer>(std::move(setup));
    face_ = std::make_unique<THttpFace>(*core_, log_, THttpFaceOptions{});
    // Start returns the port the face listens on, which goes into the client's URL. Compression is
    // off on both sides, and httpKeys_ appends more lines to the HTTP section before the login.
    const TMemIniFile ini = TMemIniFile::FromText(
        "[SERVER]\nServerMode=HTTP\nClientCompression=FALSE\nServerCompression=FALSE\n"
        "[HTTP]\nURL=http://127.0.0.1:" +
        std::to_string(face_->Start()) + "/\n" + httpKeys_);
    GlobalServer().Init(&ini);
    GlobalServer().OpenNoBody();
  }

  // How many pieces the server has been asked for.
  int GetFileRequests() const {
    // Each piece request appears once in the request log, so counting the get_file path counts
    // pieces, not files.
    const std::string text = logDir_.ReadFile("requests.log");
    int count = 0;
    for (size_t at = text.find("CLIENTUPDATE/get_file"); at != std::string::npos;
         at = text.find("CLIENTUPDATE/get_file", at + 1))
      ++count;
    return count;
  }

  // More lines of the client's HTTP section.
  std::string httpKeys_;
  TempDir release_;
  TempDir logDir_;
  TRequestLog log_{logDir_ / "requests.log"};
  std::unique_ptr<TAppServer> core_;
  std::unique_ptr<THttpFace> face_;
};

TEST_F(UpdateFromServerTest, AnEmptyProgramFolderIsBroughtUpToDateWithTheServersTimes) {
  // 10000 bytes in 4096-byte pieces means offsets 0, 4096 and 8192, the last one 1808 bytes long.
  const std::string large = RandomBytes(10000, 1);  // three pieces of the server's 4096 bytes
  Release("UPDATER.EXE", "updater");
  Release("a.bpl", large);
  Release("empty.bpl", "");
  // This library carries kOld on the server, so after the fetch its local time is kOld too.
  Release("bin/x.dll", "library x", kOld);
  Release("readme.txt", "in no mask");
  StartServer();
  auto engine = Engine();
  ASSERT_TRUE(engine->HasUpdates());

  engine->Synchronize(engine->GetResNames());

  // readme.txt matches no mask of UPDATER or CLIENT and is never fetched.
  const std::map<std::string, std::string> expected = {
      {"UPDATER.EXE", "updater"}, {"a.bpl", large}, {"empty.bpl", ""}, {"bin/x.dll", "library x"}};
  EXPECT_EQ(Program(), expected);
  for (const char* name : {"UPDATER.EXE", "a.bpl", "empty.bpl"}) {
    SCOPED_TRACE(name);
    // The server's 18:00:01.250 is stored as 18:00:00.000.
    EXPECT_EQ(DateTimeToText(LocalTime(name)), "2023-04-24T18:00:00.000");
  }
  EXPECT_EQ(LocalTime("bin/x.dll"), kOld);
  EXPECT_FALSE(Exists("prog/a.bpl.~new"));
  EXPECT_TRUE(env_.Logged("Synchronize..."));
  // Four entries: four files copied, the one outside every mask not counted.
  EXPECT_TRUE(env_.Logged("Changed files: 4"));
  EXPECT_TRUE(env_.Logged("Копируется файл: " + Prog() + "/bin/x.dll"));
  // Right after the update, a new comparison finds nothing left to do.
  EXPECT_FALSE(engine->HasUpdates());
}

TEST_F(UpdateFromServerTest, ChangedFilesAreFetchedLocalOnesTheServerLacksDeletedOthersKept) {
  Release("a.bpl", "new a");
  Release("same.bpl", "same");
  Release("bin/x.dll", "new x");
  Local("a.bpl", "old a");
  Local("same.bpl", "same");
  Local("bin/x.dll", "old x, longer");
  Local("gone.bpl", "not in the release");
  Local("bin/gone.dll", "not in the release either");
  Local("readme.txt", "in no mask");
  Local("other/y.dll", "in no mask either");
  StartServer();
  auto engine = Engine();

  engine->Synchronize(engine->GetResNames());

  const std::map<std::string, std::string> expected = {{"a.bpl", "new a"},
                                                       {"same.bpl", "same"},
                                                       {"bin/x.dll", "new x"},
                                                       {"readme.txt", "in no mask"},
                                                       {"other/y.dll", "in no mask either"}};
  // Two copies and two deletions make the four. same.bpl matches in contents, and files outside
  // the masks are kept although the server lacks them.
  EXPECT_EQ(Program(), expected);
  // Only a.bpl and bin/x.dll are fetched, one piece each.
  EXPECT_EQ(GetFileRequests(), 2) << "an unchanged file is not fetched";
  EXPECT_TRUE(env_.Logged("Changed files: 4"));
}

TEST_F(UpdateFromServerTest, TheLibraryAtTheRootIsStoredBesideTheOneInUse) {
  Release("SERVINTF.DLL", "new library");
  Local("servintf.dll", "library in use");
  TAppServerSetup setup;
  // The server is made to name "\SERVINTF.DLL" in its answer.
  setup.FileFaults.InjectNames = {"\\SERVINTF.DLL"};
  StartServer(std::move(setup));
  auto engine = Engine();

  engine->Synchronize(engine->GetResNames());

  // The engine writes the library under the name with a leading underscore and leaves the one in
  // use alone.
  EXPECT_EQ(Read("_SERVINTF.DLL"), "new library");
  EXPECT_EQ(Read("servintf.dll"), "library in use");
}

TEST_F(UpdateFromServerTest, AStagedFileWithTheServersCrcIsInstalledWithoutFetchingIt) {
  Release("a.bpl", "new a");
  StartServer();
  struct Case {
    const char* staged;
    int fetched;
  };
  // A staged file with the server's CRC is installed without a fetch. A stale or an empty one is
  // fetched once.
  const Case cases[] = {{"new a", 0}, {"stale", 1}, {"", 1}};
  // The request count is cumulative over the rows, so each row measures its own difference.
  int before = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.staged);
    Local("a.bpl", "old a");
    Local("a.bpl.~new", c.staged);

    Engine()->Synchronize({"CLIENT"});

    EXPECT_EQ(Read("a.bpl"), "new a");
    EXPECT_EQ(GetFileRequests() - before, c.fetched);
    before = GetFileRequests();
  }
}

TEST_F(UpdateFromServerTest, ABegunDownloadIsContinuedWithTheSizeTheServerGives) {
  const std::string bytes = RandomBytes(10000, 10);  // pieces at 0, 4096 and 8192
  Release("a.bpl", bytes);
  Local("a.bpl", "old a");
  // The 9000 staged bytes are shorter than the file, so the fetch continues from their length. One
  // request brings the last 1000 bytes.
  Local("a.bpl.~new", bytes.substr(0, 9000));
  StartServer();
  auto engine = Engine();

  engine->Synchronize(engine->GetResNames());

  EXPECT_EQ(Read("a.bpl"), bytes);
  EXPECT_EQ(GetFileRequests(), 1);
}

TEST_F(UpdateFromServerTest, OneFileAtATimeOrSeveralBringTheSameFolder) {
  std::map<std::string, std::string> expected;
  // Twelve files of 3000 to 25000 bytes, several pieces each for the larger ones.
  for (int i = 0; i < 12; ++i) {
    const std::string name = "f" + std::to_string(i) + ".bpl";
    expected[name] = RandomBytes(3000 + 2000 * static_cast<size_t>(i), 20 + i);
    Release(name, expected[name]);
  }
  for (const char* parallel : {"1", "4", "16"}) {
    SCOPED_TRACE(parallel);
    std::filesystem::remove_all(Prog());
    std::filesystem::create_directories(Prog());
    // Each run closes the session and stops the face, then starts both again, so the new
    // ParallelFiles key is read at the next login.
    FreeGlobalServer();
    face_.reset();
    CreateGlobalServer();
    httpKeys_ = std::string("ParallelFiles=") + parallel + "\n";
    StartServer();
    auto engine = Engine();

    engine->Synchronize(engine->GetResNames());

    EXPECT_EQ(Program(), expected);
  }
}

TEST_F(UpdateFromServerTest, AWrongPartSizeFailsTheUpdateAndLeavesTheFolderAsItWas) {
  Release("a.bpl", "new a");
  Release("b.bpl", "new b");
  Release("c.bpl", "new c");
  Local("a.bpl", "old a");
  Local("b.bpl", "old b");
  Local("c.bpl", "old c");
  Local("gone.bpl", "to be deleted");
  TAppServerSetup setup;
  // The server misreports part_size for the second file it sends.
  setup.FileFaults.WrongPartSizeFile = 2;
  StartServer(std::move(setup));
  const auto before = Program();
  auto engine = Engine();

  try {
    engine->Synchronize(engine->GetResNames());
    ADD_FAILURE() << "no error";
  } catch (const EAssertionFailed& e) {
    // The engine's assertion on the piece size raises this fixed message, and the whole update is
    // undone.
    EXPECT_EQ(e.Message(), "Assertion failure (client\\updater\\src\\ClientUpdateUtils, line 595)");
  }

  // Nothing changed, not even gone.bpl, whose deletion comes from the same answer.
  EXPECT_EQ(Program(), before);
}

TEST_F(UpdateFromServerTest, ANameThatClimbsOutOfTheProgramFolderIsRefusedAndRolledBack) {
  Release("a.bpl", "new a");
  Local("a.bpl", "old a");
  TAppServerSetup setup;
  setup.FileFaults.InjectNames = {"..\\evil.bpl"};
  // One file at a time, so that the first file's fetch has surely ended before the refusal;
  // with several at once the refusal may stop it before its first request.
  httpKeys_ = "ParallelFiles=1\n";
  StartServer(std::move(setup));
  const auto before = Program();
  auto engine = Engine();

  ExpectUpdateError([&] { engine->Synchronize(engine->GetResNames()); },
                    "Не удалось обновить файл: ..\\evil.bpl");

  EXPECT_EQ(Program(), before);
  EXPECT_FALSE(Exists("evil.bpl"));
  // a.bpl's single piece was fetched before the refused name stopped the update, and the refused
  // name itself was never asked for.
  EXPECT_EQ(GetFileRequests(), 1) << "only the first file was fetched";
}

TEST_F(UpdateFromServerTest, AMissingProgramFolderIsReportedBeforeAnythingIsSent) {
  StartServer();
  // The folder is removed after the login, so the failure can only come from the engine's own
  // check of the folder.
  std::filesystem::remove_all(Prog());
  auto engine = Engine();
  // The path in the message ends in a slash, as the program folder always does.
  const std::string text = "Указанный путь: " + Prog() + "/ не доступен. ";

  ExpectUpdateError([&] { engine->Synchronize(engine->GetResNames()); }, text);

  EXPECT_TRUE(env_.Logged("ENError: " + text));
  // No "Changed files" line shows that the comparison was never sent.
  EXPECT_FALSE(env_.Logged("Changed files: 0"));
}

// A second server named by the main one's update settings: BeginUpdate logs in there, and
// every request of the run goes to it until EndUpdate.
class UpdateServerSwitchTest : public UpdateFromServerTest {
 protected:
  UpdateServerSwitchTest() {
    TAppServerSetup setup;
    setup.ReleaseDir = updateRelease_.Path();
    setup.ClientUpdate.ResourceList = kResources;
    updateCore_ = std::make_unique<TAppServer>(std::move(setup));
    updateFace_ = std::make_unique<THttpFace>(*updateCore_, updateLog_, THttpFaceOptions{});
    // The update server listens on its own port and logs requests to its own folder.
    updatePort_ = updateFace_->Start();
    // The client INI file says how to connect; the update server's settings change only the URL.
    ClientEnvironment().ClientIniFile =
        dir_.WriteFile("Xel2Clnt.ini",
                       "[SERVER]\nServerMode=HTTP\nClientCompression=TRUE\nServerCompression=TRUE\n"
                       "[HTTP]\nURL=http://127.0.0.1:1/\n");
  }

  void NameUpdateServer() {
    // Only the URL is named, and the other connection settings come from the client INI file.
    UpdaterParams().SetConnectionIni("[HTTP]\nURL=http://127.0.0.1:" + std::to_string(updatePort_) +
                                     "/\n");
  }

  std::string UpdateRequests() const { return updateLogDir_.ReadFile("requests.log"); }

  TempDir updateRelease_;
  TempDir updateLogDir_;
  TRequestLog updateLog_{updateLogDir_ / "requests.log"};
  std::unique_ptr<TAppServer> updateCore_;
  std::unique_ptr<THttpFace> updateFace_;
  int updatePort_ = 0;
};

TEST_F(UpdateServerSwitchTest, TheRunGoesToTheUpdateServerAndBackToTheMainSession) {
  updateRelease_.WriteFile("a.bpl", "from the update server");
  StartServer();
  NameUpdateServer();
  TNServer* const main = &GlobalServer();
  auto engine = Engine();

  engine->BeginUpdate();
  // BeginUpdate puts a new session, logged in to the update server, in place of GlobalServer.
  ASSERT_NE(&GlobalServer(), main);
  EXPECT_TRUE(GlobalServer().Active());
  EXPECT_TRUE(GlobalServer().ServerCompression()) << "the client INI file's settings stay";
  engine->Synchronize(engine->GetResNames());
  // EndUpdate puts the main session back, still active.
  engine->EndUpdate();

  EXPECT_EQ(&GlobalServer(), main);
  EXPECT_TRUE(main->Active());
  EXPECT_EQ(Read("a.bpl"), "from the update server");
  // All requests of the run, the comparison included, went to the update server.
  EXPECT_EQ(GetFileRequests(), 0) << "nothing was fetched from the main server";
  EXPECT_NE(UpdateRequests().find("CLIENTUPDATE/compare_files"), std::string::npos);
  const std::vector<std::string> lines = env_.LogLines();
  const std::vector<std::string> expected = {"Update from server...",
                                             "Switching to update server..", "Open connection...",
                                             "Synchronize...", "Changed files: 1"};
  ASSERT_GE(lines.size(), expected.size());
  // The first five log lines are fixed, and the run ends with the switch back.
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 5), expected);
  EXPECT_EQ(lines.back(), "Switching back to main server..");
}

TEST_F(UpdateServerSwitchTest, WithoutAnUpdateServerOnlyTheFirstLineIsWrittenAndNothingSwitches) {
  StartServer();
  TNServer* const main = &GlobalServer();
  auto engine = Engine();

  // With no update server named, BeginUpdate writes its first line and keeps the main session, and
  // EndUpdate has nothing to undo.
  engine->BeginUpdate();
  EXPECT_EQ(&GlobalServer(), main);
  engine->EndUpdate();

  EXPECT_EQ(&GlobalServer(), main);
  EXPECT_EQ(env_.LogLines(), std::vector<std::string>{"Update from server..."});
}

TEST_F(UpdateServerSwitchTest, AnUpdateServerThatCannotBeOpenedLeavesTheMainSessionInPlace) {
  StartServer();
  // A connection setting that cannot be opened makes BeginUpdate throw before it replaces the main
  // session, which stays active.
  UpdaterParams().SetConnectionIni("[SERVER]\nServerMode=CORBA\n");
  TNServer* const main = &GlobalServer();
  auto engine = Engine();

  EXPECT_THROW(engine->BeginUpdate(), Exception);

  EXPECT_EQ(&GlobalServer(), main);
  EXPECT_TRUE(main->Active());
}

TEST_F(UpdateServerSwitchTest, AnEngineGoneWithoutEndUpdatePutsTheMainSessionBack) {
  StartServer();
  NameUpdateServer();
  TNServer* const main = &GlobalServer();

  // The temporary engine is destroyed at the end of this statement without EndUpdate, and its
  // destructor restores the main session.
  Engine()->BeginUpdate();

  EXPECT_EQ(&GlobalServer(), main);
}

// The engine against a scripted transport, for answers of exact shapes.
class ScriptedServerTest : public ServerEngineTest {
 protected:
  ScriptedServerTest() {
    GlobalServer().Init(connection_);
    // Every task is parsed and answered by its action: compare_files with compareAnswer_, get_file
    // with pieces_ when it is set, and anything else with an empty CLIENTUPDATE.
    connection_->SetProcessJobResponder([this](const std::string& task) {
      const XmlNode root = LoadXMLRoot(task);
      const std::string action = root.Attribute("action").value_or("");
      if (action == "compare_files") return ReplyText(compareAnswer_);
      if (action == "get_file" && pieces_) return ReplyText(pieces_(root));
      return ReplyText("<CLIENTUPDATE/>");
    });
  }

  // The texts of the tasks sent with action, in order.
  std::vector<XmlNode> Sent(const std::string& action) const {
    // The connection keeps all tasks of the test, so the list grows across the engines a test
    // builds.
    std::vector<XmlNode> tasks;
    for (const std::string& task : connection_->Tasks()) {
      const XmlNode root = LoadXMLRoot(task);
      if (root.Attribute("action") == action) tasks.push_back(root);
    }
    return tasks;
  }

  static std::string Answer(const std::string& entries) {
    return "<CLIENTUPDATE>" + entries + "</CLIENTUPDATE>";
  }
  static std::string Entry(const std::string& action, const std::string& name,
                           const std::string& crc = "", const std::string& size = "") {
    // A CRC or SIZE attribute is left out when it is empty, so tests can check how the engine
    // behaves without one.
    return "<FILE action=\"" + action + "\" NAME=\"" + name + "\"" +
           (crc.empty() ? "" : " CRC=\"" + crc + "\"") +
           (size.empty() ? "" : " SIZE=\"" + size + "\"") + "/>";
  }
  // A copy entry with the CRC and SIZE of bytes.
  static std::string CopyOf(const std::string& name, const std::string& bytes) {
    return Entry("copy", name, std::to_string(Crc(bytes)), std::to_string(bytes.size()));
  }
  // The piece of bytes a get_file task asks for, in pieces of at most pieceSize.
  static std::string PieceOf(const std::string& bytes, const XmlNode& task,
                             size_t pieceSize = kMaxPieceSize) {
    // The offset comes from the task. At or past the end it returns an empty piece. Otherwise a
    // piece is finished once it reaches the end. For example, 250000 bytes in 100000-byte pieces
    // gives offsets 0, 100000 and 200000, and only the last is finished.
    const size_t offset = std::stoul(task.Attribute("offset").value_or(""));
    if (offset >= bytes.size()) return Piece("");
    const bool last = offset + pieceSize >= bytes.size();
    return Piece(bytes.substr(offset, pieceSize), last ? "true" : "false");
  }
  // "NAME@OFFSET" of every get_file sent, in order.
  std::vector<std::string> PieceRequests() const {
    std::vector<std::string> requests;
    for (const XmlNode& task : Sent("get_file"))
      requests.push_back(task.Attribute("file_name").value_or("") + "@" +
                         task.Attribute("offset").value_or(""));
    return requests;
  }
  // part_size defaults to the true byte count, and a test can override it to make it wrong. The
  // default time has .999 seconds, which the engine stores as the even second below.
  static std::string Piece(const std::string& bytes, const std::string& finished = "true",
                           const std::string& time = "2024-05-17T10:20:31.999",
                           std::optional<std::string> partSize = std::nullopt) {
    const std::string encoded = appserver::Base64Encode(TBytes(bytes.begin(), bytes.end()));
    return "<CLIENTUPDATE part_size=\"" + partSize.value_or(std::to_string(bytes.size())) +
           "\" finished=\"" + finished + "\" time=\"" + time + "\"><FILE>" + encoded +
           "</FILE></CLIENTUPDATE>";
  }

  // An update that replaces a.bpl with newA (pieces of the largest size, with its CRC), b.bpl
  // and bin\x.dll with "new " + their names, and deletes gone.bpl.
  void ServeAnUpdate(const std::string& newA) {
    // Only a.bpl carries a CRC, so only its staged copy can be checked and reused.
    compareAnswer_ =
        Answer(Entry("copy", "a.bpl", std::to_string(Crc(newA))) + Entry("copy", "b.bpl") +
               Entry("copy", "bin\\x.dll") + Entry("delete", "gone.bpl"));
    // newA is captured by value, so the responder keeps its bytes whatever happens to the
    // argument.
    pieces_ = [newA](const XmlNode& task) {
      if (task.Attribute("file_name") != "a.bpl")
        return Piece("new " + *task.Attribute("file_name"));
      const size_t offset = std::stoul(task.Attribute("offset").value_or(""));
      const bool last = offset + kMaxPieceSize >= newA.size();
      return Piece(newA.substr(offset, kMaxPieceSize), last ? "true" : "false");
    };
  }

  std::shared_ptr<ScriptedConnection> connection_ = std::make_shared<ScriptedConnection>();
  std::string compareAnswer_ = "<CLIENTUPDATE/>";
  std::function<std::string(const XmlNode& task)> pieces_;
};

TEST_F(ScriptedServerTest, TheInventoryIsSentAsTheExactRequestText) {
  struct Case {
    const char* what;
    bool withFiles;
    std::string files;
  };
  const Case cases[] = {
      {"no local file", false, "<FILE/>"},
      {"files of every mask, sorted ignoring case, only the date at midnight", true,
       "<FILE>"
       "<FILE NAME=\"a.bpl\" SIZE=\"3\" TIME=\"2023-03-15T12:00:00.000\" CRC=\"891568578\"/>"
       "<FILE NAME=\"bin\\X.dll\" SIZE=\"0\" TIME=\"2023-03-16\" CRC=\"0\"/>"
       "<FILE NAME=\"UPDATER.EXE\" SIZE=\"9\" TIME=\"2023-03-15T06:00:00.001\" "
       "CRC=\"3421780262\"/>"
       "</FILE>"},
  };
  // The expected trust code is computed from a bare compare_files element.
  const std::string trustCode = TrustCode(LoadXMLRoot("<CLIENTUPDATE action=\"compare_files\"/>"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.withFiles) {
      // 45000.25 plus 1 ms is 06:00:00.001, 45000.5 is noon, and 45001 is exactly midnight, which
      // the inventory writes as a date alone.
      Local("UPDATER.EXE", "123456789", 45000.25 + 1.0 / 86400000.0);
      Local("a.bpl", "abc", 45000.5);
      Local("bin/X.dll", "", 45001);
      // readme.txt matches no mask and must not appear in the inventory.
      Local("readme.txt", "in no mask");
    }

    EXPECT_FALSE(Engine()->HasUpdates());

    // Tasks accumulate on the one connection, so the second row's request is the second task.
    ASSERT_EQ(connection_->Tasks().size(), c.withFiles ? 2u : 1u);
    EXPECT_EQ(connection_->Tasks().back(),
              "<CLIENTUPDATE action=\"compare_files\" TRUST_CODE=\"" + trustCode +
                  "\" zip_result=\"1\">" + c.files +
                  "<RESOURCE><RESOURCE NAME=\"UPDATER\"/><RESOURCE NAME=\"CLIENT\"/></RESOURCE>"
                  "</CLIENTUPDATE>");
  }
}

TEST_F(ScriptedServerTest, StagedAndMovedAsideFilesAreNotOfferedToTheServer) {
  // A single resource with mask "*", so only the rule on staged names can keep a file out.
  UpdaterParams().SetResData(
      "<RESOURCELIST><RESOURCE><RESOURCE NAME=\"ALL\" REQUIRED=\"1\"><ITEM><ITEM PATH=\"*\"/>"
      "</ITEM></RESOURCE></RESOURCE></RESOURCELIST>");
  Local("a.bpl", "a");
  Local("a.bpl.~new", "staged");
  // The ".~DEL" suffix in upper case is still recognised, so matching ignores case.
  Local("b.bpl.~DEL", "moved aside");

  Engine()->HasUpdates();

  const std::vector<XmlNode> sent = Sent("compare_files");
  ASSERT_EQ(sent.size(), 1u);
  std::vector<std::string> names;
  for (const XmlNode& file : ChildElements(FindChildElement(sent[0], "FILE")))
    names.push_back(file.Attribute("NAME").value_or(""));
  EXPECT_EQ(names, std::vector<std::string>{"a.bpl"});
}

// The checksums of the inventory come through the user's checksum cache; whatever it holds,
// the request is the one that reading every file gives.
TEST_F(ScriptedServerTest, TheChecksumCacheChangesNothingThatIsSent) {
  Local("UPDATER.EXE", "123456789");
  Local("a.bpl", "abc");
  Engine()->HasUpdates();
  Engine()->HasUpdates();
  ASSERT_EQ(connection_->Tasks().size(), 2u);
  // Two runs, the second able to use the cache, send the same text.
  EXPECT_EQ(connection_->Tasks()[1], connection_->Tasks()[0]);

  // The cache file is keyed by the canonical path of the program folder.
  const std::string cacheFile =
      ChecksumCacheFile(DefaultChecksumCacheDir(), std::filesystem::canonical(Prog()).string());
  std::ifstream in(cacheFile, std::ios::binary);
  const std::optional<TChecksumCacheImage> cache = DecodeChecksumCache(
      std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  ASSERT_TRUE(cache) << cacheFile;
  // The cached CRC equals the one the inventory sent for the same nine bytes.
  EXPECT_EQ(cache->Entries.at("UPDATER.EXE").Crc, 3421780262u);

  // The same size and time, other contents: the next request carries the new CRC.
  Local("a.bpl", "abd");
  Engine()->HasUpdates();
  const std::vector<XmlNode> sent = Sent("compare_files");
  const XmlNode file = FindChildElement(FindChildElement(sent.back(), "FILE"), "FILE");
  EXPECT_EQ(file.Attribute("NAME"), "a.bpl");
  EXPECT_EQ(file.Attribute("CRC"), std::to_string(Crc("abd")));
}

TEST_F(ScriptedServerTest, HasUpdatesAnswersWhetherAnyFileElementCame) {
  struct Case {
    const char* answer;
    bool updates;
  };
  // Any FILE element at any depth under any root means updates, even with an unknown action. Other
  // children do not.
  const Case cases[] = {
      {"<CLIENTUPDATE/>", false},
      {"<CLIENTUPDATE><OTHER/></CLIENTUPDATE>", false},
      {"<ANSWER><FILE action=\"copy\" NAME=\"a.bpl\"/></ANSWER>", true},
      {"<CLIENTUPDATE><GROUP><FILE action=\"delete\" NAME=\"a.bpl\"/></GROUP></CLIENTUPDATE>",
       true},
      {"<CLIENTUPDATE><FILE action=\"unknown\"/></CLIENTUPDATE>", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    compareAnswer_ = c.answer;
    EXPECT_EQ(Engine()->HasUpdates(), c.updates);
  }
  // All five comparisons left the empty program folder empty.
  EXPECT_TRUE(Program().empty()) << "HasUpdates changes no file";
}

TEST_F(ScriptedServerTest, AFileOfTwoFullPiecesEndsWithAnEmptyLastPiece) {
  const std::string bytes = RandomBytes(200000, 2);
  compareAnswer_ = Answer(Entry("copy", "big.bpl", std::to_string(Crc(bytes))));
  // Every piece says unfinished, so after two full pieces the engine asks at 200000 and gets an
  // empty piece, which by default is finished.
  pieces_ = [&](const XmlNode& task) {
    const size_t offset = std::stoul(task.Attribute("offset").value_or(""));
    if (offset >= bytes.size()) return Piece("");
    return Piece(bytes.substr(offset, 100000), "false");
  };

  Engine()->Synchronize({"CLIENT"});

  std::vector<std::string> offsets;
  for (const XmlNode& task : Sent("get_file")) {
    EXPECT_EQ(task.Attribute("file_name"), "big.bpl");
    EXPECT_EQ(task.Attribute("max_size"), "100000");
    offsets.push_back(task.Attribute("offset").value_or(""));
  }
  EXPECT_EQ(offsets, (std::vector<std::string>{"0", "100000", "200000"}));
  EXPECT_EQ(std::filesystem::file_size(Prog() + "/big.bpl"), 200000u);
  EXPECT_EQ(Read("big.bpl"), bytes);
  // The piece time 10:20:31.999 is stored as 10:20:30.000.
  EXPECT_EQ(DateTimeToText(LocalTime("big.bpl")), "2024-05-17T10:20:30.000");
}

TEST_F(ScriptedServerTest, APieceLargerThanAskedForIsTaken) {
  const std::string bytes = RandomBytes(150000, 3);
  compareAnswer_ = Answer(Entry("copy", "a.bpl", std::to_string(Crc(bytes))));
  // The whole file comes in one answer although the engine asks for at most 100000 bytes.
  pieces_ = [&](const XmlNode&) { return Piece(bytes); };

  Engine()->Synchronize({"CLIENT"});

  EXPECT_EQ(Read("a.bpl"), bytes);
}

TEST_F(ScriptedServerTest, TheFinishedFlagReadsAsWordOrNumberAndAnythingElseFails) {
  struct Case {
    const char* finished;
    bool ok;
  };
  // true, TRUE, 1 and -1 count as finished. yes and the empty string raise EConvertError and leave
  // a.bpl old.
  const Case cases[] = {{"true", true}, {"TRUE", true}, {"1", true},
                        {"-1", true},   {"yes", false}, {"", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.finished);
    Local("a.bpl", "old a");
    compareAnswer_ = Answer(Entry("copy", "a.bpl"));
    pieces_ = [&](const XmlNode&) { return Piece("new a", c.finished); };
    if (c.ok) {
      Engine()->Synchronize({"CLIENT"});
      EXPECT_EQ(Read("a.bpl"), "new a");
    } else {
      EXPECT_THROW(Engine()->Synchronize({"CLIENT"}), EConvertError);
      EXPECT_EQ(Read("a.bpl"), "old a");
    }
  }
}

TEST_F(ScriptedServerTest, AFetchedFileWithAnotherCrcIsRefusedAndRolledBack) {
  Local("a.bpl", "old a");
  Local("b.bpl", "old b");
  // b.bpl comes first and is fetched and checked correctly. a.bpl's expected CRC has one bit
  // flipped, so its check fails and b is rolled back with it.
  compareAnswer_ = Answer(Entry("copy", "b.bpl", std::to_string(Crc("new b"))) +
                          Entry("copy", "a.bpl", std::to_string(Crc("new a") ^ 1)));
  pieces_ = [](const XmlNode& task) {
    return Piece(task.Attribute("file_name") == "a.bpl" ? "new a" : "new b");
  };
  const auto before = Program();

  ExpectUpdateError([&] { Engine()->Synchronize({"CLIENT"}); },
                    "Контрольная сумма файла не совпадает: a.bpl");

  EXPECT_EQ(Program(), before);
}

TEST_F(ScriptedServerTest, WithoutACrcTheFileIsTakenAsItCameAndAStagedOneIsFetchedAgain) {
  // An empty, zero or unreadable CRC all mean no CRC. The staged file cannot be trusted, so it is
  // fetched again and the result is taken as it came.
  for (const char* crc : {"", "0", "not a number"}) {
    SCOPED_TRACE(crc);
    Local("a.bpl", "old a");
    Local("a.bpl.~new", "new a");
    compareAnswer_ = Answer(Entry("copy", "a.bpl", crc));
    pieces_ = [](const XmlNode&) { return Piece("new a"); };
    const size_t sentBefore = Sent("get_file").size();

    Engine()->Synchronize({"CLIENT"});

    EXPECT_EQ(Read("a.bpl"), "new a");
    EXPECT_EQ(Sent("get_file").size(), sentBefore + 1);
  }
}

TEST_F(ScriptedServerTest, AStagedNameThatIsALinkIsNeitherReusedNorWrittenThrough) {
  dir_.WriteFile("outside.bpl", "new a");
  Local("a.bpl", "old a");
  // The staged name is a symbolic link to a file outside, whose contents match the server's CRC.
  std::filesystem::create_symlink(dir_ / "outside.bpl", Prog() + "/a.bpl.~new");
  compareAnswer_ = Answer(Entry("copy", "a.bpl", std::to_string(Crc("new a"))));
  pieces_ = [](const XmlNode&) { return Piece("new a"); };

  Engine()->Synchronize({"CLIENT"});

  // The link is not reused, since one fetch was made, and the program file ends up a regular file.
  // The outside file is unchanged.
  EXPECT_EQ(Sent("get_file").size(), 1u);
  EXPECT_FALSE(std::filesystem::is_symlink(Prog() + "/a.bpl"));
  EXPECT_EQ(Read("a.bpl"), "new a");
  EXPECT_EQ(dir_.ReadFile("outside.bpl"), "new a");
}

TEST_F(ScriptedServerTest, MalformedPieceAnswersFailTheUpdateWithTheirOwnError) {
  struct Case {
    const char* what;
    std::string answer;
    std::string error;  // the ENError text; empty for another exception
  };
  // A missing FILE element and an empty answer give ENError with the file's name. A missing
  // part_size, bad Base64 and an unreadable time raise other exceptions. Every row leaves the
  // folder as it was.
  const Case cases[] = {
      {"no FILE element", "<CLIENTUPDATE part_size=\"0\" finished=\"true\"/>",
       "В ответе сервера нет данных файла: a.bpl"},
      {"an empty answer", "", "Сервер не ответил на запрос файла: a.bpl"},
      {"part_size missing", "<CLIENTUPDATE finished=\"true\"><FILE>YWJj</FILE></CLIENTUPDATE>", ""},
      {"not Base64",
       "<CLIENTUPDATE part_size=\"3\" finished=\"true\"><FILE>YW-j</FILE></CLIENTUPDATE>", ""},
      {"a time that is no time", Piece("abc", "true", "17.05.2024"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Local("a.bpl", "old a");
    compareAnswer_ = Answer(Entry("copy", "a.bpl"));
    pieces_ = [&](const XmlNode&) { return c.answer; };
    const auto before = Program();

    if (!c.error.empty()) {
      ExpectUpdateError([&] { Engine()->Synchronize({"CLIENT"}); }, c.error);
    } else {
      EXPECT_THROW(Engine()->Synchronize({"CLIENT"}), Exception);
    }

    EXPECT_EQ(Program(), before);
  }
}

TEST_F(ScriptedServerTest, AnEmptyCompareAnswerIsAnError) {
  // An empty answer to the comparison fails both Synchronize and HasUpdates with the same message.
  compareAnswer_ = "";
  ExpectUpdateError([&] { Engine()->Synchronize({"CLIENT"}); },
                    "Сервер не ответил на сравнение файлов.");
  ExpectUpdateError([&] { Engine()->HasUpdates(); }, "Сервер не ответил на сравнение файлов.");
}

TEST_F(ScriptedServerTest, NamesOutsideTheProgramFolderAreRefusedForCopyAndDelete) {
  dir_.WriteFile("victim.bpl", "outside");
  dir_.WriteFile("elsewhere/victim.bpl", "behind a link");
  // A link inside the program folder that leads outside it, and a second one one level deeper
  // under bin.
  std::filesystem::create_directory_symlink(dir_ / "elsewhere", Prog() + "/linked");
  std::filesystem::create_directories(Prog() + "/bin");
  std::filesystem::create_directory_symlink(dir_ / "elsewhere", Prog() + "/bin/deep");
  Local("a.bpl", "old a");
  pieces_ = [](const XmlNode&) { return Piece("written"); };
  // Each name, and the folder that is a link leading outside (empty for a name refused as such).
  const std::pair<const char*, const char*> names[] = {{"..\\victim.bpl", ""},
                                                       {"bin\\..\\..\\victim.bpl", ""},
                                                       {"\\..\\victim.bpl", ""},
                                                       {"C:\\victim.bpl", ""},
                                                       {"/etc/victim.bpl", ""},
                                                       {"\\\\server\\share\\x.bpl", ""},
                                                       {"linked\\victim.bpl", "linked"},
                                                       {"linked\\new.bpl", "linked"},
                                                       {"bin\\deep\\new.bpl", "bin\\deep"},
                                                       {"bin\\\\deep\\new.bpl", "bin\\deep"},
                                                       {"", ""}};
  for (const char* action : {"copy", "delete"}) {
    for (const auto& [name, link] : names) {
      SCOPED_TRACE(std::string(action) + " " + name);
      // A valid copy of a.bpl comes first in every answer, so each refusal also has to roll that
      // copy back.
      compareAnswer_ = Answer(Entry("copy", "a.bpl") + Entry(action, name));
      const auto before = Program();
      const std::string reason =
          *link == '\0'
              ? ""
              : std::string(". Папка ") + link + " — ссылка, ведущая за пределы папки программы.";

      ExpectUpdateError([&] { Engine()->Synchronize({"CLIENT"}); },
                        std::string("Не удалось обновить файл: ") + name + reason);

      EXPECT_EQ(Program(), before);
      EXPECT_EQ(dir_.ReadFile("victim.bpl"), "outside");
      EXPECT_EQ(dir_.ReadFile("elsewhere/victim.bpl"), "behind a link");
      EXPECT_FALSE(Exists("elsewhere/new.bpl"));
      EXPECT_FALSE(Exists("elsewhere/victim.bpl.~del"));
    }
  }
  // Across all rows and both actions, only a.bpl was ever fetched.
  for (const XmlNode& task : Sent("get_file"))
    EXPECT_EQ(task.Attribute("file_name"), "a.bpl") << "a refused name is never asked for";
}

TEST_F(ScriptedServerTest, ALinkedFolderInsideTheProgramFolderIsUpdatedThroughTheLink) {
  Local("lib/x.dll", "old x");
  // Here the link points to a folder inside the program folder, which is allowed.
  std::filesystem::create_directory_symlink(Prog() + "/lib", Prog() + "/bin");
  compareAnswer_ = Answer(Entry("copy", "bin\\x.dll"));
  pieces_ = [](const XmlNode&) { return Piece("new x"); };

  Engine()->Synchronize({"CLIENT"});

  EXPECT_EQ(Read("lib/x.dll"), "new x");
  // The new file goes through the link, and the link itself stays a link.
  EXPECT_TRUE(std::filesystem::is_symlink(Prog() + "/bin"));
  const std::vector<XmlNode> sent = Sent("compare_files");
  ASSERT_EQ(sent.size(), 1u);
  // The inventory names the file by the linked path, as the server knows it.
  EXPECT_EQ(FindChildElement(FindChildElement(sent[0], "FILE"), "FILE").Attribute("NAME"),
            "bin\\x.dll")
      << "the file behind the link is in the inventory";
}

TEST_F(ScriptedServerTest, RepeatedBackslashesInANameCountAsOne) {
  // Doubled and leading backslashes are reduced to locate the local file. The request keeps the
  // name as the server sent it, which the piece contents echo back.
  compareAnswer_ = Answer(Entry("copy", "bin\\\\x.dll") + Entry("copy", "\\sub\\\\y.bpl"));
  pieces_ = [](const XmlNode& task) {
    return Piece("from " + task.Attribute("file_name").value_or(""));
  };

  Engine()->Synchronize({"CLIENT"});

  EXPECT_EQ(Read("bin/x.dll"), "from bin\\\\x.dll") << "asked for as the server named it";
  EXPECT_EQ(Read("sub/y.bpl"), "from \\sub\\\\y.bpl");
}

// Each row fails one disk step of an update that fetches a.bpl in three pieces, b.bpl and the
// new bin\x.dll in one each and deletes gone.bpl; the program folder must then be as it was
// (names, contents, permission bits; a staged ".~new" may stay for the next run), and a second
// run without the fault must complete the update.
TEST_F(ScriptedServerTest, ADiskFailureAtAnyStepLeavesTheFolderAsItWas) {
  const std::string newA = RandomBytes(250000, 4);
  ServeAnUpdate(newA);
  struct Case {
    const char* Name;
    testing::FsOp Op;
    size_t Nth;
    int Error;
  };
  // Writes: a.bpl's three pieces (1-3), b.bpl (4), bin\x.dll (5). The journal; then the
  // commit replaces a and b, which were set aside (1-2), and renames the new bin\x into place.
  const Case cases[] = {
      {"disk full on the second piece", testing::FsOp::Write, 2, ENOSPC},
      {"disk full on the last file", testing::FsOp::Write, 5, ENOSPC},
      {"a failing write", testing::FsOp::Write, 1, EIO},
      {"a staged file that cannot be closed", testing::FsOp::Close, 2, EIO},
      {"a failing flush before the commit", testing::FsOp::FlushToDisk, 1, EIO},
      {"a staged file that cannot be made", testing::FsOp::CreateFile, 3, EACCES},
      {"a journal that cannot be written", testing::FsOp::WriteFileAtomically, 1, ENOSPC},
      {"the first rename of the commit", testing::FsOp::ReplaceFile, 1, EIO},
      {"the last rename of the commit", testing::FsOp::Rename, 1, EIO},
      {"a checksum that cannot be read", testing::FsOp::Read, 1, EIO},
  };
  // Without hard links the old contents are set aside as copies, and the rollback after a
  // rename of the commit puts them back over the new versions.
  for (const bool links : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.Name) + (links ? "" : " without hard links"));
      std::filesystem::remove_all(Prog());
      // No checksum cache from the row before: the reads counted here are the program files'.
      std::filesystem::remove_all(DefaultChecksumCacheDir());
      // Distinct mode bits on a and b are checked after the failure and again after the clean run.
      std::filesystem::permissions(Local("a.bpl", "old a"), std::filesystem::perms(0755));
      std::filesystem::permissions(Local("b.bpl", "old b"), std::filesystem::perms(0640));
      Local("gone.bpl", "to be deleted");
      Local("readme.txt", "in no mask");
      const auto before = ProgramWithModes();

      testing::FaultyFileSystem fs;
      // The no-links wrapper sits on the faulty file system, so the fault counts are the same with
      // and without links.
      testing::NoLinksFileSystem withoutLinks(EPERM, fs);
      fs.FailOn(c.Op, c.Nth, c.Error);
      EXPECT_THROW(Engine(links ? static_cast<platform::IFileSystem&>(fs) : withoutLinks)
                       ->Synchronize({"CLIENT"}),
                   std::exception);

      // This proves the fault was actually reached, so the row tests its step and not an earlier
      // exit.
      EXPECT_GE(fs.Calls(c.Op), c.Nth);
      // Names, contents and modes are all back as before. A leftover ".~new" would show here only
      // if it were a program file, and staged names are not among the files compared.
      EXPECT_EQ(ProgramWithModes(), before);

      // A run without faults completes the update from whatever the failed run left staged.
      Engine()->Synchronize({"CLIENT"});
      EXPECT_EQ(Program(), (std::map<std::string, std::string>{{"a.bpl", newA},
                                                               {"b.bpl", "new b.bpl"},
                                                               {"bin/x.dll", "new bin\\x.dll"},
                                                               {"readme.txt", "in no mask"}}));
      // Replacement keeps each file's mode bits.
      EXPECT_EQ(ProgramWithModes().at("a.bpl").second, std::filesystem::perms(0755));
      EXPECT_EQ(ProgramWithModes().at("b.bpl").second, std::filesystem::perms(0640));
    }
  }
}

// The same update, killed at each step that changes the disk in turn (setting aside, each
// piece, each flush, the journal, each rename of the commit, each deletion): right after the
// death every program file is old or new and none is missing; the recovery of the next start
// makes the folder all old (no journal yet) or all new (the journal was written); and the
// next update completes and leaves no staged file behind. The same on a file system without
// hard links (FAT, exFAT), where the old contents are set aside as a copy.
TEST_F(ScriptedServerTest, AnUpdateKilledAtAnyStepIsSettledByTheNextStart) {
  using Files = std::map<std::string, std::string>;
  const std::string newA = RandomBytes(250000, 5);
  ServeAnUpdate(newA);
  const Files oldFiles = {{"a.bpl", "old a"}, {"b.bpl", "old b"}, {"gone.bpl", "to be deleted"}};
  const Files newFiles = {{"a.bpl", newA}, {"b.bpl", "new b.bpl"}, {"bin/x.dll", "new bin\\x.dll"}};
  // The commit journal in the program folder. Its presence after a death decides how recovery
  // settles the folder.
  const std::string journal = Prog() + "/xel2-commit.~jrn";
  // The program files: what a staged name holds belongs to no program file.
  auto programFiles = [this] {
    Files files = Program();
    // Staged names are dropped, because their contents belong to no program file.
    std::erase_if(files, [](const auto& file) { return IsStagedName(file.first); });
    return files;
  };
  for (const bool links : {true, false}) {
    SCOPED_TRACE(links ? "with hard links" : "without hard links");
    testing::NoLinksFileSystem noLinks(EPERM);
    platform::IFileSystem& later =
        links ? platform::RealFileSystem() : static_cast<platform::IFileSystem&>(noLinks);
    int endedOld = 0, endedNew = 0, mixed = 0;
    // Deaths move one change later on each pass until a run completes without dying, so the number
    // of passes is the number of changes on disk.
    size_t step = 1;
    for (;; ++step) {
      SCOPED_TRACE("death at change " + std::to_string(step));
      std::filesystem::remove_all(Prog());
      for (const auto& [name, contents] : oldFiles) Local(name, contents);
      std::filesystem::permissions(Prog() + "/a.bpl", std::filesystem::perms(0755));

      testing::FaultyFileSystem fs;
      testing::NoLinksFileSystem dyingWithoutLinks(EPERM, fs);
      // The step-th change throws SimulatedDeath, and Died tells whether that change was ever
      // reached.
      fs.DieOn(step);
      try {
        Engine(links ? static_cast<platform::IFileSystem&>(fs) : dyingWithoutLinks)
            ->Synchronize({"CLIENT"});
      } catch (const testing::SimulatedDeath&) {
      }
      if (!fs.Died()) break;

      const Files afterDeath = programFiles();
      for (const char* name : {"a.bpl", "b.bpl", "gone.bpl", "bin/x.dll"}) {
        SCOPED_TRACE(name);
        const auto found = afterDeath.find(name);
        // A file absent from a set counts as matching that set only when it is also absent on
        // disk, which covers gone.bpl, deleted in the new set, and bin/x.dll, added in it.
        const bool isOld = oldFiles.contains(name)
                               ? found != afterDeath.end() && found->second == oldFiles.at(name)
                               : found == afterDeath.end();
        const bool isNew = newFiles.contains(name)
                               ? found != afterDeath.end() && found->second == newFiles.at(name)
                               : found == afterDeath.end();
        EXPECT_TRUE(isOld || isNew) << (found == afterDeath.end() ? "missing" : found->second);
      }
      const bool journalled = std::filesystem::exists(journal);

      // Recovery runs as the next start would, on the same kind of file system without the fault.
      RecoverInterruptedCommit(Prog(), later);
      const Files recovered = programFiles();
      // No journal must mean all old and a journal must mean all new. Anything else is counted as
      // mixed.
      if (recovered == oldFiles && !journalled) {
        ++endedOld;
      } else if (recovered == newFiles && journalled) {
        ++endedNew;
      } else {
        ++mixed;
        ADD_FAILURE() << "not settled as its journal said";
      }
      EXPECT_EQ(ProgramWithModes().at("a.bpl").second, std::filesystem::perms(0755));

      // The next update always completes, and no staged name is left anywhere in the folder.
      Engine(later)->Synchronize({"CLIENT"});
      EXPECT_EQ(Program(), newFiles);
      EXPECT_EQ(ProgramWithModes().at("a.bpl").second, std::filesystem::perms(0755));
      for (const auto& entry : std::filesystem::recursive_directory_iterator(Prog()))
        EXPECT_FALSE(IsStagedName(entry.path().filename().string())) << entry.path();
    }
    std::cout << (links ? "with" : "without") << " hard links, crash points: " << step - 1
              << ", ended old: " << endedOld << ", ended new: " << endedNew
              << ", mixed or missing: " << mixed << std::endl;
    EXPECT_EQ(mixed, 0);
    // Deaths before and after the journal both occurred, so both outcomes were exercised.
    EXPECT_GT(endedOld, 0);
    EXPECT_GT(endedNew, 0);
  }
}

TEST_F(ScriptedServerTest, StagedFilesOfNoJournalAreRemovedOnlyByASuccessfulUpdate) {
  compareAnswer_ = Answer(Entry("copy", "a.bpl"));
  Local("a.bpl", "old a");
  Local("dropped.bpl.~del", "set aside by a run that died");
  Local("bin/y.dll.~new", "staged by a run that died");
  Local("other/z.dll.~new", "in a folder no mask reaches");
  // What a copy set aside on a file system without hard links leaves when it is killed.
  Local("bin/.xel2-copy-Ab12Cd", "a copy killed midway");
  Local("bin/.xel2-copy-Ab12C", "only resembles one");
  // part_size 99 against five bytes fails the first run before anything is cleaned.
  pieces_ = [](const XmlNode&) { return Piece("new a", "true", "", "99"); };
  EXPECT_THROW(Engine()->Synchronize({"CLIENT"}), EAssertionFailed);
  EXPECT_TRUE(Exists("prog/dropped.bpl.~del"));
  EXPECT_TRUE(Exists("prog/bin/y.dll.~new"));
  EXPECT_TRUE(Exists("prog/bin/.xel2-copy-Ab12Cd"));

  pieces_ = [](const XmlNode&) { return Piece("new a"); };
  // Only a successful run removes the leftovers: aside names, staged files and the killed copy in
  // folders the masks reach. The shorter lookalike and the file in a folder no mask reaches stay.
  Engine()->Synchronize({"CLIENT"});
  EXPECT_EQ(Read("a.bpl"), "new a");
  EXPECT_FALSE(Exists("prog/dropped.bpl.~del"));
  EXPECT_FALSE(Exists("prog/bin/y.dll.~new"));
  EXPECT_FALSE(Exists("prog/bin/.xel2-copy-Ab12Cd"));
  EXPECT_TRUE(Exists("prog/bin/.xel2-copy-Ab12C"));
  EXPECT_TRUE(Exists("prog/other/z.dll.~new"));
}

// The road of the fault that once cost the execute bit: a run that stops after setting the
// program aside, on a file system without hard links (so only its ".~del" is left), then a
// run that fails again, then one that succeeds.
TEST_F(ScriptedServerTest, AnExecutableStaysExecutableThroughFailedAndRepeatedRuns) {
  compareAnswer_ = Answer(Entry("copy", "a.bpl"));
  // The first two pieces asked for carry a wrong part_size, and the later ones are correct.
  int failures = 2;
  pieces_ = [&](const XmlNode&) {
    return failures-- > 0 ? Piece("new a", "true", "2024-05-17T10:20:31.999", "99")
                          : Piece("new a");
  };
  for (const int linkError : {0, EPERM}) {
    SCOPED_TRACE(linkError == 0 ? "with hard links" : "without hard links");
    // The counter is reset for each file-system kind, so each loop sees two failures then a
    // success.
    failures = 2;
    std::filesystem::remove_all(Prog());
    std::filesystem::permissions(Local("a.bpl", "old a"), std::filesystem::perms(0755));
    testing::FaultyFileSystem dying;
    testing::NoLinksFileSystem noLinks(linkError == 0 ? EEXIST : linkError, dying);
    platform::IFileSystem& fs =
        linkError == 0 ? static_cast<platform::IFileSystem&>(dying) : noLinks;
    // The changes: the folder, setting aside, then the staged file, where the run dies.
    dying.DieOn(3);
    try {
      Engine(fs)->Synchronize({"CLIENT"});
    } catch (const testing::SimulatedDeath&) {
    }
    // The death must have happened, or the runs below would not start from the set-aside state.
    ASSERT_TRUE(dying.Died());

    platform::IFileSystem& later =
        linkError == 0 ? platform::RealFileSystem() : static_cast<platform::IFileSystem&>(noLinks);
    // The death trigger is cleared so that the wrapped file systems work normally for the later
    // runs.
    dying.Reset();
    // Two runs fail on the wrong part_size, the third succeeds, and 0755 survives all of them.
    for (int run = 0; run < 2; ++run)
      EXPECT_THROW(Engine(later)->Synchronize({"CLIENT"}), EAssertionFailed);
    Engine(later)->Synchronize({"CLIENT"});

    EXPECT_EQ(Read("a.bpl"), "new a");
    EXPECT_EQ(ProgramWithModes().at("a.bpl").second, std::filesystem::perms(0755));
  }
}

TEST_F(ScriptedServerTest, TheProgressWindowAdvancesOncePerEntryAndSkipsUnknownActions) {
  SetShowProgressForm(true);
  Local("old.bpl", "to be deleted");
  compareAnswer_ = Answer(Entry("copy", "a.bpl") + Entry("frobnicate", "x.bpl") +
                          Entry("delete", "old.bpl") + Entry("delete", "missing.bpl"));
  pieces_ = [](const XmlNode&) { return Piece("new a"); };

  Engine()->Synchronize({"CLIENT"});

  const auto views = env_.Ui().ProgressViews();
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(views[0]->Caption(), "Обновление файлов программы");
  EXPECT_EQ(views[0]->Max(), 4);
  EXPECT_EQ(views[0]->StatusLines(),
            (std::vector<std::string>{"Копируется файл: a.bpl", "Копируется файл: a.bpl",
                                      "Удаляется файл: old.bpl", "Удаляется файл: missing.bpl"}));
  EXPECT_TRUE(views[0]->IsClosed());
  EXPECT_EQ(Program(), (std::map<std::string, std::string>{{"a.bpl", "new a"}}));
  EXPECT_TRUE(env_.Logged("Changed files: 4"));
  // Deletions show in the window but are not written to the log.
  EXPECT_FALSE(env_.Logged("Удаляется файл: old.bpl")) << "deletions are not logged";
}

TEST_F(ScriptedServerTest, AnAnswerWithoutFilesShowsNoWindowAndChangesNothing) {
  SetShowProgressForm(true);
  Local("a.bpl", "a");
  compareAnswer_ = "<CLIENTUPDATE/>";

  Engine()->Synchronize({"CLIENT"});

  // With no entries no window is opened, and the log still reports zero changes.
  EXPECT_TRUE(env_.Ui().ProgressViews().empty());
  EXPECT_TRUE(env_.Logged("Changed files: 0"));
  EXPECT_EQ(Program(), (std::map<std::string, std::string>{{"a.bpl", "a"}}));
}

}  // namespace
}  // namespace xel2

namespace xel2 {
namespace {

TEST_F(ScriptedServerTest, AShorterStagedFileIsContinuedFromItsLengthAndTheCrcDecides) {
  const std::string bytes = RandomBytes(250000, 5);
  const std::string other = RandomBytes(250000, 6);
  const std::vector<std::string> fromStart = {"a.bpl@0", "a.bpl@100000", "a.bpl@200000"};
  struct Case {
    const char* what;
    std::string staged;
    bool withSize;
    bool withCrc;
    std::vector<std::string> requests;
  };
  // A resumed fetch at 150000 whose result fails the CRC, followed by a fetch of all three pieces
  // from the start.
  std::vector<std::string> resumedThenAgain = {"a.bpl@150000"};
  resumedThenAgain.insert(resumedThenAgain.end(), fromStart.begin(), fromStart.end());
  // Resuming needs both SIZE and CRC and a staged file shorter than SIZE. In every other row the
  // fetch starts from 0, and so it does when the resumed file's CRC is wrong.
  const Case cases[] = {
      {"a begun download goes on from its length",
       bytes.substr(0, 150000),
       true,
       true,
       {"a.bpl@150000"}},
      {"one piece short", bytes.substr(0, 200000), true, true, {"a.bpl@200000"}},
      {"begun with other bytes it is fetched again from the start", other.substr(0, 150000), true,
       true, resumedThenAgain},
      {"without SIZE from the start", bytes.substr(0, 150000), false, true, fromStart},
      {"without CRC from the start", bytes.substr(0, 150000), true, false, fromStart},
      {"as long as the file but other bytes", other, true, true, fromStart},
      {"longer than the file", bytes + "x", true, true, fromStart},
      {"empty", "", true, true, fromStart},
  };
  // The responder always serves the true bytes, whatever the staged file held.
  pieces_ = [&](const XmlNode& task) { return PieceOf(bytes, task); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(Prog());
    Local("a.bpl", "old a");
    Local("a.bpl.~new", c.staged);
    compareAnswer_ = Answer(Entry("copy", "a.bpl", c.withCrc ? std::to_string(Crc(bytes)) : "",
                                  c.withSize ? std::to_string(bytes.size()) : ""));
    // Requests accumulate over the rows, so each row compares only its own.
    const size_t sentBefore = PieceRequests().size();

    Engine()->Synchronize({"CLIENT"});

    const std::vector<std::string> sent = PieceRequests();
    EXPECT_EQ(
        std::vector<std::string>(sent.begin() + static_cast<ptrdiff_t>(sentBefore), sent.end()),
        c.requests);
    EXPECT_EQ(Read("a.bpl"), bytes);
  }
}

TEST_F(ScriptedServerTest, AContinuedFileThatStillHasAnotherCrcAfterTheSecondFetchFails) {
  const std::string bytes = RandomBytes(150000, 7);
  Local("a.bpl", "old a");
  Local("a.bpl.~new", RandomBytes(50000, 8));
  // The expected CRC can never match, so resuming at 50000 fails and one full refetch of 0 and
  // 100000 also fails. There is no third try.
  compareAnswer_ = Answer(Entry("copy", "a.bpl", std::to_string(Crc(bytes) ^ 1), "150000"));
  pieces_ = [&](const XmlNode& task) { return PieceOf(bytes, task); };
  const auto before = Program();

  ExpectUpdateError([&] { Engine()->Synchronize({"CLIENT"}); },
                    "Контрольная сумма файла не совпадает: a.bpl");

  EXPECT_EQ(PieceRequests(), (std::vector<std::string>{"a.bpl@50000", "a.bpl@0", "a.bpl@100000"}));
  EXPECT_EQ(Program(), before);
}

TEST_F(ScriptedServerTest, AServerThatSendsNoDataAndNeverFinishesEndsTheUpdate) {
  struct Case {
    const char* what;
    int emptyPieces;  // before the piece with the data
    bool fails;
  };
  const Case cases[] = {
      {"empty pieces without end", 1000000, true},
      {"one empty piece fewer than the bound is patience", TUpdateFromServer::kMaxEmptyPieces - 1,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Local("a.bpl", "old a");
    compareAnswer_ = Answer(Entry("copy", "a.bpl"));
    // Atomic because pieces may be asked for from worker threads.
    std::atomic<int> asked{0};
    pieces_ = [&](const XmlNode&) {
      return ++asked <= c.emptyPieces ? Piece("", "false") : Piece("new a");
    };
    if (c.fails) {
      ExpectUpdateError([&] { Engine()->Synchronize({"CLIENT"}); },
                        "Сервер не передаёт данные файла: a.bpl");
      EXPECT_EQ(asked, TUpdateFromServer::kMaxEmptyPieces);
      EXPECT_EQ(Read("a.bpl"), "old a");
    } else {
      Engine()->Synchronize({"CLIENT"});
      EXPECT_EQ(asked, c.emptyPieces + 1);
      EXPECT_EQ(Read("a.bpl"), "new a");
    }
  }
}

// Waits, bounded, until the GUI thread has let events run twice more: what a worker did before
// the call has been seen since by a wait of the GUI thread, and what a failing worker does in a
// moment (the stop of the downloads) has happened meanwhile.
bool AfterTwoRoundsOfEvents(const testing::FakeUi& ui) {
  // Polls once a millisecond, up to 20000 times, for the GUI thread's ProcessMessages count to
  // grow by two.
  const int from = ui.ProcessMessagesCount();
  for (int waited = 0; waited < 20000; ++waited) {
    if (ui.ProcessMessagesCount() >= from + 2) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

TEST_F(ScriptedServerTest, TheBarMovesWithinTheShareOfALargeFileAtMostTenTimesASecond) {
  using std::chrono::milliseconds;
  SetShowProgressForm(true);
  // Five full pieces, so each piece moves the part within a step by 200 of 1000.
  const std::string large = RandomBytes(5 * kMaxPieceSize, 11);
  compareAnswer_ = Answer(CopyOf("a.bpl", large) + CopyOf("b.bpl", "new b"));
  struct Case {
    const char* what;
    int parallel;
    milliseconds tick;  // of the clock at each look
    // (position, part) of every move within a step, in order
    std::vector<std::pair<int, int>> moves;
  };
  const Case cases[] = {
      {"one file at a time, pieces 60 ms apart: every other piece is shown",
       1,
       milliseconds(60),
       {{0, 200}, {0, 600}, {0, 1000}}},
      {"one file at a time, pieces a second apart: every piece is shown",
       1,
       milliseconds(1000),
       {{0, 200}, {0, 400}, {0, 600}, {0, 800}, {0, 1000}, {1, 1000}}},
      // The GUI thread looks every few milliseconds while it waits: each piece is seen once.
      {"on workers", 3, milliseconds(1000), {{0, 200}, {0, 400}, {0, 600}, {0, 800}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(Prog());
    std::filesystem::create_directories(Prog());
    // The fake connection reports how many files may be fetched at once, which decides between
    // workers and the GUI thread.
    connection_->parallel = c.parallel;
    pieces_ = [&](const XmlNode& task) {
      // On a worker each further piece waits until the GUI thread has seen the one before.
      if (c.parallel > 1 && task.Attribute("file_name") == "a.bpl" &&
          task.Attribute("offset") != "0")
        EXPECT_TRUE(AfterTwoRoundsOfEvents(env_.Ui()));
      return task.Attribute("file_name") == "a.bpl" ? PieceOf(large, task) : Piece("new b");
    };
    TUpdateEngineOptions options = Options(platform::RealFileSystem());
    std::chrono::steady_clock::time_point now;
    // Each call of Now advances a fake clock by the row's tick, so throttling depends on looks,
    // not on real time.
    options.Services.Now = [&now, &c] { return now += c.tick; };

    TUpdateFromServer(options).Synchronize({"CLIENT"});

    const auto view = env_.Ui().ProgressViews().back();
    std::vector<std::pair<int, int>> moves = view->StepParts();
    if (c.parallel > 1) {
      // Whether the end of a file is seen before the GUI thread takes it depends on the race.
      std::erase(moves, std::pair<int, int>{0, 1000});
      std::erase(moves, std::pair<int, int>{1, 1000});
    }
    EXPECT_EQ(moves, c.moves);
    // Two copy entries make the bar's maximum 2.
    EXPECT_EQ(view->Max(), 2);
    EXPECT_EQ(view->StatusLines(),
              (std::vector<std::string>{"Копируется файл: a.bpl", "Копируется файл: b.bpl"}));
    EXPECT_EQ(Read("a.bpl"), large);
  }
}

TEST_F(ScriptedServerTest, AFileFetchedWholeWhileAnEarlierOneFailsKeepsTheServersTime) {
  // Two fetches at once, so b can finish while a fails.
  connection_->parallel = 2;
  Local("a.bpl", "old a");
  Local("b.bpl", "old b");
  compareAnswer_ = Answer(CopyOf("a.bpl", "new a") + CopyOf("b.bpl", "new b"));
  std::atomic<bool> failA{true};
  Gate bAsked;
  Gate aAnswered;
  pieces_ = [&](const XmlNode& task) {
    // Once failA is cleared, every file gets its new contents normally.
    if (!failA) return Piece("new " + task.Attribute("file_name")->substr(0, 1));
    if (task.Attribute("file_name") == "a.bpl") {
      // a fails once b is on its way, so both fetches have begun.
      EXPECT_TRUE(bAsked.Wait());
      aAnswered.Open();
      // part_size 1 for five bytes fails a, but only after b has been asked for.
      return Piece("new a", "true", "2024-05-17T10:20:31.999", "1");
    }
    bAsked.Open();
    // b's last piece arrives after a's failure has stopped the downloads.
    EXPECT_TRUE(aAnswered.Wait());
    EXPECT_TRUE(AfterTwoRoundsOfEvents(env_.Ui()));
    return Piece("new b");
  };
  // The piece's time as the DOS form keeps it: even seconds.
  const std::string serverTime = "2024-05-17T10:20:30.000";

  EXPECT_THROW(Engine()->Synchronize({"CLIENT"}), EAssertionFailed);

  // The failure rolled b.bpl back, but b's staged file stays with the server's time.
  EXPECT_EQ(Read("b.bpl"), "old b");
  EXPECT_EQ(Read("b.bpl.~new"), "new b");
  EXPECT_EQ(DateTimeToText(LocalTime("b.bpl.~new")), serverTime);

  failA = false;
  Engine()->Synchronize({"CLIENT"});

  EXPECT_EQ(Program(),
            (std::map<std::string, std::string>{{"a.bpl", "new a"}, {"b.bpl", "new b"}}));
  EXPECT_EQ(DateTimeToText(LocalTime("b.bpl")), serverTime);
  const std::vector<std::string> requests = PieceRequests();
  // The second run checks the staged b against its CRC and installs it without asking again.
  EXPECT_EQ(std::count(requests.begin(), requests.end(), "b.bpl@0"), 1)
      << "the staged b.bpl was installed without a second fetch";
}

// Four files fetched at once; a.bpl's first answer waits until d.bpl, the last of them, has been
// asked for, so the fetches end out of order whenever they overlap.
class OverlappingFetchTest : public ScriptedServerTest {
 protected:
  OverlappingFetchTest() {
    compareAnswer_ =
        Answer(CopyOf("a.bpl", bigA_) + CopyOf("b.bpl", "new b") + Entry("delete", "gone.bpl") +
               CopyOf("c.bpl", "new c") + CopyOf("d.bpl", "new d"));
    // With several fetches at once, a's first piece waits for d's request, so a finishes last. Run
    // one at a time, gate_ is never waited on.
    pieces_ = [this](const XmlNode& task) {
      const std::string name = task.Attribute("file_name").value_or("");
      if (name == "a.bpl") {
        if (connection_->parallel > 1 && task.Attribute("offset") == "0")
          overlapped_ = gate_.Wait();
        return PieceOf(bigA_, task);
      }
      if (name == "d.bpl") gate_.Open();
      // answerOf_ lets a test change the answers for the other files, and the default is "new"
      // plus the first letter.
      return answerOf_ ? answerOf_(name) : Piece("new " + name.substr(0, 1));
    };
  }

  void MakeOldFolder() {
    std::filesystem::remove_all(Prog());
    // a.bpl is made executable so the test can check its mode survives the commit.
    std::filesystem::permissions(Local("a.bpl", "old a"), std::filesystem::perms(0755));
    Local("b.bpl", "old b");
    Local("c.bpl", "old c");
    Local("gone.bpl", "to be deleted");
  }
  std::map<std::string, std::string> NewFolder() const {
    return {{"a.bpl", bigA_}, {"b.bpl", "new b"}, {"c.bpl", "new c"}, {"d.bpl", "new d"}};
  }

  const std::string bigA_ = RandomBytes(250000, 9);
  Gate gate_;
  std::atomic<bool> overlapped_{false};
  // The answer to a get_file of a file other than a.bpl; empty: its new contents.
  std::function<std::string(const std::string& name)> answerOf_;
};

TEST_F(OverlappingFetchTest, FetchesOverlapYetRenamesProgressAndLogKeepTheInstructionOrder) {
  SetShowProgressForm(true);
  struct Run {
    std::vector<std::string> renames;
    std::vector<std::string> statuses;
    std::vector<std::string> log;
    std::vector<std::string> requests;
  };
  std::map<int, Run> runs;
  for (const int parallel : {1, 4}) {
    SCOPED_TRACE(parallel);
    MakeOldFolder();
    connection_->parallel = parallel;
    const size_t sentBefore = PieceRequests().size();
    const size_t logBefore = env_.LogLines().size();
    // Records the order of the renames this run makes.
    RenameRecorder fs;

    Engine(fs)->Synchronize({"CLIENT"});

    EXPECT_EQ(Program(), NewFolder());
    EXPECT_EQ(ProgramWithModes().at("a.bpl").second, std::filesystem::perms(0755));
    Run& run = runs[parallel];
    run.renames = fs.Renames();
    run.statuses = env_.Ui().ProgressViews().back()->StatusLines();
    const std::vector<std::string> log = env_.LogLines();
    run.log.assign(log.begin() + static_cast<ptrdiff_t>(logBefore), log.end());
    const std::vector<std::string> sent = PieceRequests();
    run.requests.assign(sent.begin() + static_cast<ptrdiff_t>(sentBefore), sent.end());
  }
  EXPECT_TRUE(overlapped_) << "d.bpl was never asked for while a.bpl was being fetched";
  // Run one at a time, the requests follow the answer's order, and a.bpl's three pieces come
  // first.
  EXPECT_EQ(runs[1].requests, (std::vector<std::string>{"a.bpl@0", "a.bpl@100000", "a.bpl@200000",
                                                        "b.bpl@0", "c.bpl@0", "d.bpl@0"}));
  std::vector<std::string> aPieces;
  for (const std::string& request : runs[4].requests)
    if (request.starts_with("a.bpl@")) aPieces.push_back(request);
  // In parallel, a's pieces still come in offset order, though mixed among the other files.
  EXPECT_EQ(aPieces, (std::vector<std::string>{"a.bpl@0", "a.bpl@100000", "a.bpl@200000"}));
  // Renames, status lines and log lines are identical for 1 and 4 fetches at once.
  EXPECT_EQ(runs[4].renames, runs[1].renames);
  EXPECT_EQ(runs[4].statuses, runs[1].statuses);
  EXPECT_EQ(runs[4].statuses,
            (std::vector<std::string>{"Копируется файл: a.bpl", "Копируется файл: b.bpl",
                                      "Удаляется файл: gone.bpl", "Копируется файл: c.bpl",
                                      "Копируется файл: d.bpl"}));
  EXPECT_EQ(runs[4].log, runs[1].log);
}

// A file system whose staged c.bpl cannot be made, as on a full disk.
class FullDiskForC : public testing::ForwardingFileSystem {
 public:
  explicit FullDiskForC(Gate& gate) : gate_(gate) {}
  std::unique_ptr<platform::IWritableFile> CreateFile(std::string_view path,
                                                      std::optional<mode_t> mode) override {
    // Opens the gate so that a.bpl's first answer can proceed, then fails as a full disk would.
    if (path.ends_with("c.bpl.~new")) {
      gate_.Open();
      throw std::system_error(ENOSPC, std::generic_category(), "create " + std::string(path));
    }
    return Inner().CreateFile(path, mode);
  }

 private:
  Gate& gate_;
};

TEST_F(OverlappingFetchTest, AFailureOfOneFileWhileOthersAreInFlightLeavesTheFolderAsItWas) {
  connection_->parallel = 4;
  struct Case {
    const char* what;
    std::function<std::string(const std::string&)> answerOf;
    bool fullDisk;
  };
  const Case cases[] = {
      {"a wrong part_size",
       [](const std::string& name) {
         return Piece("new " + name.substr(0, 1), "true", "2024-05-17T10:20:31.999",
                      name == "c.bpl" ? std::optional<std::string>("1") : std::nullopt);
       },
       false},
      {"a dropped connection",
       [](const std::string& name) -> std::string {
         if (name == "c.bpl") throw std::runtime_error("Connection reset by peer");
         return Piece("new " + name.substr(0, 1));
       },
       false},
      {"a full disk", nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakeOldFolder();
    const auto before = ProgramWithModes();
    // a.bpl's first answer waits until c.bpl has failed (or d.bpl is asked for).
    gate_.Close();
    answerOf_ = [&](const std::string& name) {
      if (name == "c.bpl") gate_.Open();
      return c.answerOf ? c.answerOf(name) : Piece("new " + name.substr(0, 1));
    };
    FullDiskForC fullDisk(gate_);
    platform::IFileSystem& fs =
        c.fullDisk ? static_cast<platform::IFileSystem&>(fullDisk) : platform::RealFileSystem();

    EXPECT_THROW(Engine(fs)->Synchronize({"CLIENT"}), std::exception);
    // Opening the gate releases any fetch still waiting, so no thread stays blocked after the
    // failure.
    gate_.Open();

    // Names, contents and modes are all as before, for every kind of failure.
    EXPECT_EQ(ProgramWithModes(), before);
    // With the default answers, a clean run then completes the update.
    answerOf_ = nullptr;
    Engine()->Synchronize({"CLIENT"});
    EXPECT_EQ(Program(), NewFolder());
  }
}

}  // namespace
}  // namespace xel2
