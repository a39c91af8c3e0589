/*
 * Tests TUpdateFromShare, which compares a share folder with a program folder through the resource
 * masks and brings the program folder to the share's state. The fixture builds both folders under
 * a temporary folder and writes files with chosen modification times. It puts servintf.dll in
 * every share and builds engines over the real file system or one that injects faults, with
 * sleeping turned into a no-op. The tests check which files are copied, deleted or left alone, and
 * that a failure at any file-system step leaves the program folder as it was while a later clean
 * run still completes. They also cover staged .~new copies, .~del asides, modes, links, engine
 * parameters and the progress window.
 */
#include "engine/update_from_share.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/files_list.h"
#include "engine/transaction.h"
#include "engine_env.h"
#include "settings/updater_params.h"
#include "support/faulty_file_system.h"
#include "util/exceptions.h"
#include "util/sys_utils.h"

namespace xel2 {
namespace {

using testing::ExpectUpdateError;

using testing::EngineEnv;
using testing::FaultyFileSystem;
using testing::FolderSnapshot;
using testing::FsOp;
using testing::PathFaultFileSystem;
using testing::TempDir;

// CLIENT covers the packages of the program folder and the libraries of its bin folder.
constexpr char kResources[] =
    "<RESOURCELIST><RESOURCE>"
    "<RESOURCE NAME=\"CLIENT\" REQUIRED=\"1\"><ITEM>"
    "<ITEM PATH=\"*.BPL\"/><ITEM PATH=\"bin\\*.DLL\"/></ITEM></RESOURCE>"
    "</RESOURCE></RESOURCELIST>";

// Two distinct modification times, with kNew the greater. Files with equal size and time count as
// equal, so a file differs from its counterpart when either its size or its time differs.
constexpr TDateTime kOld = 45000.25;
constexpr TDateTime kNew = 45100.75;

// Each test gets a fresh TempDir. at_ is a prefix inside it, so StartOver lets one test run
// several scenarios side by side without leftovers from the previous one.
class UpdateFromShareTest : public ::testing::Test {
 protected:
  UpdateFromShareTest() {
    // Runs before every test body, so a test that calls SetResData with other masks replaces these
    // masks for itself.
    UpdaterParams().SetResData(kResources);
    MakeFolders();
  }

  // Moves the program folder and the share to a fresh place below the test's folder.
  void StartOver(const std::string& place) {
    // The prefix ends in a separator so that at_ + relative forms a path. It starts empty, so the
    // first place lies directly in dir_.
    at_ = place + "/";
    MakeFolders();
  }

  // A path below the place of the program folder and the share.
  std::string Path(const std::string& relative) const { return dir_ / (at_ + relative); }

  // The time is set through the real file system after the write. This is the time the engine
  // reads when it compares files. Returns the absolute path.
  std::string Write(const std::string& relative, const std::string& contents, TDateTime time) {
    const std::string path = dir_.WriteFile(at_ + relative, contents);
    platform::RealFileSystem().SetModifiedTime(path, time);
    return path;
  }
  std::string Share(const std::string& name, const std::string& contents, TDateTime time) {
    return Write("share/" + name, contents, time);
  }
  std::string Local(const std::string& name, const std::string& contents, TDateTime time) {
    return Write("prog/" + name, contents, time);
  }
  std::string Read(const std::string& relative) const { return dir_.ReadFile(at_ + relative); }

  // An empty share means the fixture's own share folder. The no-op Sleep keeps retry waits from
  // slowing the tests. stagingThreads controls copying ahead; the failure table passes 0 so that
  // copies happen in a fixed order.
  std::unique_ptr<TUpdateFromShare> Engine(
      platform::IFileSystem& fs, std::string share = std::string(),
      unsigned stagingThreads = TUpdateFromShare::kStagingThreads) {
    TUpdateEngineOptions options;
    options.ExePath = Path("prog");
    options.Services.FileSystem = fs;
    options.Services.Sleep = [](std::chrono::milliseconds) {};
    return std::make_unique<TUpdateFromShare>(share.empty() ? Path("share") : share, false,
                                              std::move(options), stagingThreads);
  }
  std::unique_ptr<TUpdateFromShare> Engine() { return Engine(platform::RealFileSystem()); }

  // Maps each path under prog to its contents. Comparing snapshots therefore checks both which
  // files exist and what they hold.
  std::map<std::string, std::string> Program() const { return FolderSnapshot(dir_, at_ + "prog"); }

  TDateTime LocalTime(const std::string& name) const {
    return platform::RealFileSystem().ModifiedTime(Path("prog/" + name));
  }

  // The program folder before a run, the share it is compared with, and the expected
  // outcome: a, b and bin\x changed in the share, e new there, d gone from it, c the same,
  // readme.txt outside every mask.
  void PlantUpdate() {
    // All five names match a mask (*.BPL or bin\*.DLL) and get the old time, so the share's time
    // or size decides each one.
    for (const char* name : {"a.bpl", "b.bpl", "bin/x.dll", "c.bpl", "d.bpl"})
      Local(name, std::string("old ") + name, kOld);
    Local("readme.txt", "notes", kOld);
    Share("a.bpl", "new a.bpl", kNew);
    // b has the same time as the local copy but a different length, so it is copied on size alone.
    // The copy keeps kOld, as BringsTheFolderToTheSharesState checks.
    Share("b.bpl", "new b.bpl, longer", kOld);
    Share("bin/x.dll", "new x", kNew);
    // Same length and time as the local c.bpl, so c is neither copied nor logged.
    Share("c.bpl", "old c.bpl", kOld);
    Share("e.bpl", "new e.bpl", kNew);
  }
  // The folder after a full run of PlantUpdate: d.bpl is deleted, and readme.txt survives because
  // no mask covers it.
  static std::map<std::string, std::string> Updated() {
    return {{"a.bpl", "new a.bpl"}, {"b.bpl", "new b.bpl, longer"}, {"bin/x.dll", "new x"},
            {"c.bpl", "old c.bpl"}, {"e.bpl", "new e.bpl"},         {"readme.txt", "notes"}};
  }

  EngineEnv env_;
  TempDir dir_;

 private:
  // Called for every place, so StartOver places also get a share. That share holds the library;
  // without it the share is refused. The library sits in the share root and matches neither mask,
  // so it never reaches the program folder.
  void MakeFolders() {
    std::filesystem::create_directories(Path("prog"));
    Share("servintf.dll", "library", kNew);
  }

  std::string at_;
};

// The program folder starts empty. readme.txt is outside the masks, so only two files arrive, each
// with the share's modification time rather than the time of the copy.
TEST_F(UpdateFromShareTest, AnEmptyProgramFolderReceivesEveryMatchingFile) {
  Share("a.bpl", "package", kNew);
  Share("bin/x.dll", "library x", kOld);
  Share("readme.txt", "not in any mask", kNew);
  auto engine = Engine();
  ASSERT_TRUE(engine->HasUpdates());
  EXPECT_TRUE(Program().empty());

  engine->Synchronize(engine->GetResNames());

  EXPECT_EQ(Program(),
            (std::map<std::string, std::string>{{"a.bpl", "package"}, {"bin/x.dll", "library x"}}));
  EXPECT_EQ(LocalTime("a.bpl"), kNew);
  EXPECT_EQ(LocalTime("bin/x.dll"), kOld);
  // The staged copy must have been renamed into place, not left beside the file.
  EXPECT_FALSE(std::filesystem::exists(Path("prog/a.bpl.~new")));
  EXPECT_FALSE(engine->HasUpdates());
  EXPECT_TRUE(env_.Logged("Копируется файл: a.bpl"));
  EXPECT_TRUE(env_.Logged("Копируется файл: bin\\x.dll"));
}

TEST_F(UpdateFromShareTest, BringsTheFolderToTheSharesState) {
  PlantUpdate();
  auto engine = Engine();
  engine->Synchronize({"CLIENT"});

  EXPECT_EQ(Program(), Updated());
  // b was copied because of its size. The copy keeps the share's old time, which proves times are
  // copied and not taken from the moment of the copy.
  EXPECT_EQ(LocalTime("b.bpl"), kOld);
  EXPECT_TRUE(env_.Logged("Удаляется файл: d.bpl"));
  EXPECT_FALSE(env_.Logged("Копируется файл: c.bpl"));
  EXPECT_FALSE(engine->HasUpdates());
}

// "local" and "share" have the same length, and the time is equal. The comparison looks only at
// size and time, so the differing contents are never seen and nothing is copied.
TEST_F(UpdateFromShareTest, SameSizeAndTimeWithOtherContentsIsNotCopied) {
  Local("a.bpl", "local", kOld);
  Share("a.bpl", "share", kOld);
  auto engine = Engine();
  EXPECT_FALSE(engine->HasUpdates());
  engine->Synchronize({"CLIENT"});
  EXPECT_EQ(Read("prog/a.bpl"), "local");
}

// The staged a.bpl.~new matches the share in size and time, so the commit installs it with zero
// CopyFile calls.
TEST_F(UpdateFromShareTest, AStagedCopyLeftByAnEarlierRunIsInstalledWithoutCopying) {
  Local("a.bpl", "old", kOld);
  Share("a.bpl", "new contents", kNew);
  Local("a.bpl.~new", "new contents", kNew);
  FaultyFileSystem fs;
  Engine(fs)->Synchronize({"CLIENT"});

  EXPECT_EQ(fs.Calls(FsOp::CopyFile), 0u);
  EXPECT_EQ(Program(), (std::map<std::string, std::string>{{"a.bpl", "new contents"}}));
}

// The staged copy is 7 bytes against the share's 12, so it is not trusted and is copied over.
TEST_F(UpdateFromShareTest, AStagedCopyThatDiffersIsCopiedOver) {
  Share("a.bpl", "new contents", kNew);
  Local("a.bpl.~new", "partial", kNew);
  Engine()->Synchronize({"CLIENT"});
  EXPECT_EQ(Read("prog/a.bpl"), "new contents");
}

// a.bpl is listed under both masks in each folder. Zero Rename calls show that the duplicates
// paired up as equal and no commit ran.
TEST_F(UpdateFromShareTest, AFileListedByTwoMasksIsComparedOnce) {
  UpdaterParams().SetResData(
      "<RESOURCELIST><RESOURCE><RESOURCE NAME=\"CLIENT\" REQUIRED=\"1\"><ITEM>"
      "<ITEM PATH=\"*.BPL\"/><ITEM PATH=\"A.BPL\"/></ITEM></RESOURCE></RESOURCE></RESOURCELIST>");
  Local("a.bpl", "same", kOld);
  Share("a.bpl", "same", kOld);
  FaultyFileSystem fs;
  auto engine = Engine(fs);
  EXPECT_FALSE(engine->HasUpdates());
  engine->Synchronize({"CLIENT"});
  EXPECT_EQ(fs.Calls(FsOp::Rename), 0u);
}

// The share path ends in a separator, yet the message names it without one. Both calls throw, the
// text is logged, and the program folder is unchanged.
TEST_F(UpdateFromShareTest, AMissingShareFailsBeforeAnythingIsTouched) {
  PlantUpdate();
  const auto before = Program();
  const std::string missing = Path("gone/");
  auto engine = Engine(platform::RealFileSystem(), missing);
  const std::string text = "Указанный путь: " + Path("gone") + " не доступен. ";
  ExpectUpdateError([&] { engine->HasUpdates(); }, text);
  ExpectUpdateError([&] { engine->Synchronize({"CLIENT"}); }, text);
  EXPECT_TRUE(env_.Logged(text));
  EXPECT_EQ(Program(), before);
}

// A share lacking servintf.dll is refused by both calls before any change is made to the folder.
TEST_F(UpdateFromShareTest, AShareWithoutTheLibraryIsRefused) {
  PlantUpdate();
  std::filesystem::remove(Path("share/servintf.dll"));
  const auto before = Program();
  auto engine = Engine();
  const std::string text = "Папка: " + Path("share") + " не содержит необходимых файлов.";
  ExpectUpdateError([&] { engine->Synchronize({"CLIENT"}); }, text);
  ExpectUpdateError([&] { engine->HasUpdates(); }, text);
  EXPECT_TRUE(env_.Logged(text));
  EXPECT_EQ(Program(), before);
}

TEST_F(UpdateFromShareTest, TheLibraryIsFoundInAnyLetterCase) {
  std::filesystem::rename(Path("share/servintf.dll"), Path("share/ServIntf.DLL"));
  Share("a.bpl", "x", kNew);
  EXPECT_TRUE(Engine()->HasUpdates());
}

// Apart from the library, the share holds only readme.txt, which no mask matches. It is refused
// instead of treated as empty, so the local a.bpl is not deleted.
TEST_F(UpdateFromShareTest, AShareWithoutFilesOfTheMasksIsRefused) {
  Local("a.bpl", "must stay", kOld);
  Share("readme.txt", "x", kNew);
  const std::string text = "Папка: " + Path("share") + " не содержит необходимых файлов.";
  ExpectUpdateError([&] { Engine()->Synchronize({"CLIENT"}); }, text);
  EXPECT_EQ(Read("prog/a.bpl"), "must stay");
}

// This engine is built without a share path and without staging threads. With an empty path it
// finds no updates, changes nothing, and still reports the parameter with an empty value.
TEST_F(UpdateFromShareTest, AnEmptyPathChangesNothing) {
  PlantUpdate();
  const auto before = Program();
  TUpdateEngineOptions options;
  options.ExePath = Path("prog");
  TUpdateFromShare engine("", false, std::move(options));
  EXPECT_FALSE(engine.HasUpdates());
  engine.Synchronize({"CLIENT"});
  EXPECT_EQ(Program(), before);
  EXPECT_EQ(engine.GetEngineParams(), "/UPDATESHAREPATH:");
}

// The path is the user's own: only the trailing separators go.
TEST_F(UpdateFromShareTest, EngineParamsNameTheShareAsWritten) {
  // Trailing separators go, but a lone "/" is kept. Doubled inner separators, backslashes and
  // spaces stay as written.
  const std::pair<const char*, const char*> cases[] = {
      {"/srv/share/", "/UPDATESHAREPATH:/srv/share"},
      {"/srv/my share//", "/UPDATESHAREPATH:/srv/my share"},
      {"/", "/UPDATESHAREPATH:/"},
      {"\\\\srv\\my share\\", "/UPDATESHAREPATH:\\\\srv\\my share"},
      {"/mnt//client/files", "/UPDATESHAREPATH:/mnt//client/files"},
  };
  for (const auto& [path, params] : cases) {
    SCOPED_TRACE(path);
    // Built without options; only the parameters and ExShare are read, so no folder is touched.
    TUpdateFromShare engine(path, true);
    EXPECT_EQ(engine.GetEngineParams(), params);
    EXPECT_TRUE(engine.ExShare());
  }
}

// A single window is shown and closed. Its lines list the four copies in order and then the one
// delete. Max is 4 copies + 1 delete = 5, and the last position reaches it. Afterwards no progress
// form remains.
TEST_F(UpdateFromShareTest, ReportsEveryFileInTheProgressWindow) {
  PlantUpdate();
  SetShowProgressForm(true);
  Engine()->Synchronize({"CLIENT"});

  const auto views = env_.Ui().ProgressViews();
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(views[0]->Caption(), "Обновление файлов программы");
  EXPECT_EQ(env_.Ui().ShownItems(testing::ShownKind::ProgressView).size(), 1u);
  EXPECT_TRUE(views[0]->IsClosed());
  EXPECT_EQ(views[0]->StatusLines(),
            (std::vector<std::string>{"Копируется файл: a.bpl", "Копируется файл: b.bpl",
                                      "Копируется файл: bin\\x.dll", "Копируется файл: e.bpl",
                                      "Удаляется файл: d.bpl"}));
  EXPECT_EQ(views[0]->Max(), 5) << "the bar ends with the last file";
  EXPECT_EQ(views[0]->Positions().back(), 5);
  EXPECT_EQ(UpdateProgressForm(), nullptr);
}

// Each row fails one step of the update of PlantUpdate; afterwards the program folder must be
// as it was, and a second run without the fault must still complete it. Rows whose count
// does not depend on the order of the copies also run with copies staged ahead.
TEST_F(UpdateFromShareTest, AFailureAtAnyStepLeavesTheFolderAsItWas) {
  struct Case {
    const char* Name;
    FsOp Op;
    // Which call of Op fails, counted from 1 (1 means the first call).
    size_t Nth;
    const char* Message;  // "" when the step's own error text is not ours to fix
    // True when the Nth call of Op is the same call whether or not copies run ahead. Only such
    // rows are repeated with staging threads.
    bool OrderFree;
  };
  // Links in order: a, b and bin\x set aside (1-3), d (4); then the commit replaces a, b and
  // bin\x (1-3) and renames the new e into place. The share's inventory lists three times (the
  // root, the folders named bin, bin itself), so the fourth listing is the program folder's.
  const Case cases[] = {
      {"first copy", FsOp::CopyFile, 1, "Не удалось обновить файл: a.bpl", false},
      {"third copy", FsOp::CopyFile, 3, "Не удалось обновить файл: bin\\x.dll", false},
      {"a new folder", FsOp::CreateDirectories, 3, "Не удалось обновить файл: bin\\x.dll", false},
      {"the wait for the staged copies", FsOp::FlushToDisk, 1, "", true},
      {"first rename of the commit", FsOp::ReplaceFile, 1, "", true},
      {"a later rename of the commit", FsOp::ReplaceFile, 3, "", true},
      {"the last rename of the commit", FsOp::Rename, 1, "", true},
      {"the wait for the renames", FsOp::FlushToDisk, 2, "", true},
      {"the delete pass", FsOp::SetReadOnly, 1, "", true},
      {"the local inventory", FsOp::List, 4, "", true},
  };
  for (const Case& c : cases) {
    // With 0 threads the copies run one by one in order, so "the Nth copy" names a fixed file.
    for (const unsigned threads : {0u, TUpdateFromShare::kStagingThreads}) {
      if (threads != 0 && !c.OrderFree) continue;
      const std::string name = std::string(c.Name) + (threads != 0 ? " staged ahead" : "");
      SCOPED_TRACE(name);
      // Each row and thread count gets its own folders, so what a failed run leaves cannot affect
      // the next row.
      StartOver(name);
      PlantUpdate();
      const auto before = Program();

      FaultyFileSystem fs;
      fs.FailOn(c.Op, c.Nth, EIO);
      try {
        Engine(fs, "", threads)->Synchronize({"CLIENT"});
        ADD_FAILURE() << "no error";
      } catch (const ENError& e) {
        if (*c.Message != '\0') {
          EXPECT_EQ(e.Msg(), c.Message);
          EXPECT_TRUE(env_.Logged(c.Message));
        }
      } catch (const std::exception&) {
        // Another exception is accepted only for rows whose message is empty.
        EXPECT_EQ(*c.Message, '\0');
      }
      // Shows that the run reached the faulty call, so the rollback check below is not passing by
      // accident.
      EXPECT_GE(fs.Calls(c.Op), c.Nth);
      EXPECT_EQ(Program(), before);

      // A clean run over whatever the failure left must still produce the full update.
      Engine()->Synchronize({"CLIENT"});
      EXPECT_EQ(Program(), Updated());
    }
  }
}

// The program file has mode 0755 and the share file 0644. The replacement must keep 0755, taken
// from the program file or, for b, from the .~del aside that is all that remains of it.
TEST_F(UpdateFromShareTest, AReplacedFileKeepsTheModeOfTheProgramFileOrOfItsAside) {
  namespace stdfs = std::filesystem;
  const struct {
    const char* left;  // what a run that died left of the program file
    const char* name;
  } cases[] = {{"the program file", "a.bpl"}, {"only its .~del", "b.bpl"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.left);
    Share(c.name, "new", kNew);
    const std::string local = Local(c.name, "old", kOld);
    stdfs::permissions(local, stdfs::perms(0755));
    if (std::string(c.name) == "b.bpl") stdfs::rename(local, local + ".~del");
    stdfs::permissions(Path(std::string("share/") + c.name), stdfs::perms(0644));

    Engine()->Synchronize({"CLIENT"});

    EXPECT_EQ(Read(std::string("prog/") + c.name), "new");
    EXPECT_EQ(stdfs::status(local).permissions(), stdfs::perms(0755));
  }
}

// FAT, exFAT and some network file systems keep no permission bits: a change of mode fails
// there with ENOSYS, EOPNOTSUPP or (for a file of one's own) EPERM, and the update goes on with
// the bits the file system gives. Any other failure still fails the update.
TEST_F(UpdateFromShareTest, AModeTheFileSystemCannotKeepDoesNotFailTheUpdate) {
  namespace stdfs = std::filesystem;
  // Maps the errno returned by the first SetPermissions call to whether the update still
  // completes.
  const struct {
    int Error;
    bool GoesOn;
  } cases[] = {{ENOSYS, true}, {EOPNOTSUPP, true}, {ENOTSUP, true},
               {EPERM, true},  {EACCES, false},    {EIO, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::strerror(c.Error));
    // Each errno gets its own place, so each case starts from the same folder.
    StartOver(std::string("errno ") + std::to_string(c.Error));
    const std::string local = Local("a.bpl", "old", kOld);
    stdfs::permissions(local, stdfs::perms(0755));
    // The copy takes the share's bits, which differ from the program file's.
    stdfs::permissions(Share("a.bpl", "new", kNew), stdfs::perms(0644));
    const auto before = Program();

    FaultyFileSystem fs;
    fs.FailOn(FsOp::SetPermissions, 1, c.Error);
    if (c.GoesOn) {
      Engine(fs)->Synchronize({"CLIENT"});
      EXPECT_EQ(Read("prog/a.bpl"), "new");
    } else {
      ExpectUpdateError([&] { Engine(fs)->Synchronize({"CLIENT"}); },
                        "Не удалось обновить файл: a.bpl");
      EXPECT_EQ(Program(), before);
    }
    // Exactly one call in every case: a refused mode is not retried.
    EXPECT_EQ(fs.Calls(FsOp::SetPermissions), 1u);
  }
}

// Breaking the source of bin\x.dll fails its copy. Because e.bpl is never logged, the failure is
// reported at bin\x's place in the copy order even when copies are staged ahead.
TEST_F(UpdateFromShareTest, ACopyThatFailsAheadFailsTheUpdateInItsPlace) {
  PlantUpdate();
  const auto before = Program();
  PathFaultFileSystem fs(platform::RealFileSystem());
  fs.BreakSource(Path("share/bin/x.dll"));
  ExpectUpdateError([&] { Engine(fs)->Synchronize({"CLIENT"}); },
                    "Не удалось обновить файл: bin\\x.dll");
  EXPECT_EQ(Program(), before);
  EXPECT_TRUE(env_.Logged("Копируется файл: bin\\x.dll"));
  EXPECT_FALSE(env_.Logged("Копируется файл: e.bpl"));
}

// The mask "*" would match every name. a.bpl.~new serves only as a staged copy, and b.bpl.~new in
// the share is never copied. z.dll.~DEL is removed although its suffix is written in another
// letter case.
TEST_F(UpdateFromShareTest, StagedAndMovedAsideFilesAreNeverProgramFiles) {
  UpdaterParams().SetResData(
      "<RESOURCELIST><RESOURCE><RESOURCE NAME=\"CLIENT\" REQUIRED=\"1\"><ITEM>"
      "<ITEM PATH=\"*\"/></ITEM></RESOURCE></RESOURCE></RESOURCELIST>");
  Local("a.bpl", "old", kOld);
  Local("a.bpl.~new", "new", kNew);
  Local("z.dll.~DEL", "left by a run that died", kOld);
  Share("a.bpl", "new", kNew);
  Share("b.bpl.~new", "not a program file either", kNew);

  Engine()->Synchronize({"CLIENT"});
  EXPECT_EQ(Read("prog/a.bpl"), "new");
  // Never taken for a program file, and once the commit has made the folder whole, a staged
  // name of no journal belongs to no file: it is removed.
  EXPECT_FALSE(std::filesystem::exists(Path("prog/z.dll.~DEL")));
  EXPECT_FALSE(std::filesystem::exists(Path("prog/b.bpl.~new")));
  EXPECT_FALSE(std::filesystem::exists(Path("prog/a.bpl.~new")));
}

// A wildcard folder part of a mask matches files as well as folders, so the clean-up after the
// commit must not take what such a mask lists for staged files: every program file stays.
TEST_F(UpdateFromShareTest, TheCleanUpAfterTheCommitRemovesOnlyStagedNames) {
  // The wildcard parts match files and folders at several depths. The three unchanged files sit at
  // three different depths.
  UpdaterParams().SetResData(
      "<RESOURCELIST><RESOURCE><RESOURCE NAME=\"CLIENT\" REQUIRED=\"1\"><ITEM>"
      "<ITEM PATH=\"data\\*\\*\\*\"/></ITEM></RESOURCE></RESOURCE></RESOURCELIST>");
  for (const char* name : {"data/top.dat", "data/bin/keep.dll", "data/bin/deep/keep.res"}) {
    Local(name, "same", kOld);
    Share(name, "same", kOld);
  }
  Local("data/bin/a.dll", "old", kOld);
  Share("data/bin/a.dll", "new", kNew);
  Local("data/bin/z.dll.~del", "left by a run that died", kOld);

  Engine()->Synchronize({"CLIENT"});

  EXPECT_EQ(Read("prog/data/bin/a.dll"), "new");
  for (const char* name :
       {"prog/data/top.dat", "prog/data/bin/keep.dll", "prog/data/bin/deep/keep.res"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Read(name), "same");
  }
  EXPECT_FALSE(std::filesystem::exists(Path("prog/data/bin/z.dll.~del")));
}

TEST_F(UpdateFromShareTest, CopiesStagedAheadGiveTheSameFolder) {
  // 40 share files: file i has size i*1000 and time kNew + i. Every third file has an old local
  // copy, and every fifth i gets a local gone file. Eight of those exist (i = 0, 5, ..., 35) and
  // must be deleted, leaving exactly 40 files.
  for (int i = 0; i < 40; ++i) {
    const std::string name = "p" + std::to_string(i) + ".bpl";
    Share(name, std::string(static_cast<size_t>(i) * 1000, 'x'), kNew + i);
    if (i % 3 == 0) Local(name, "old", kOld);
    if (i % 5 == 0) Local("gone" + std::to_string(i) + ".bpl", "old", kOld);
  }
  // Eight staging threads copy ahead; the result must match what sequential copying would give.
  Engine(platform::RealFileSystem(), "", 8)->Synchronize({"CLIENT"});
  const auto program = Program();
  EXPECT_EQ(program.size(), 40u);
  for (int i = 0; i < 40; ++i) {
    SCOPED_TRACE(i);
    const std::string name = "p" + std::to_string(i) + ".bpl";
    EXPECT_EQ(program.at(name).size(), static_cast<size_t>(i) * 1000);
    EXPECT_EQ(LocalTime(name), kNew + i);
  }
}

// A file that stays locked makes the message name its full local path. Every change is rolled
// back, and the progress window is closed all the same.
TEST_F(UpdateFromShareTest, AFileThatStaysLockedRollsEverythingBack) {
  PlantUpdate();
  const auto before = Program();
  PathFaultFileSystem fs(platform::RealFileSystem());
  fs.Lock(Path("prog/bin/x.dll"));
  SetShowProgressForm(true);
  ExpectUpdateError([&] { Engine(fs)->Synchronize({"CLIENT"}); },
                    "Не удалось обновить файл: " + Path("prog/bin/x.dll"));
  EXPECT_EQ(Program(), before);
  EXPECT_TRUE(env_.Ui().ProgressViews().at(0)->IsClosed());
  EXPECT_EQ(UpdateProgressForm(), nullptr);
}

// bin links to a folder outside prog. The update is refused before a.bpl changes, and nothing
// lands outside.
TEST_F(UpdateFromShareTest, NothingIsWrittenThroughALinkedFolder) {
  TempDir outside;
  std::filesystem::create_directory_symlink(outside.Path(), Path("prog/bin"));
  Local("a.bpl", "old", kOld);
  Share("a.bpl", "new", kNew);
  Share("bin/x.dll", "would land outside", kNew);

  ExpectUpdateError([&] { Engine()->Synchronize({"CLIENT"}); },
                    "Не удалось обновить файл: bin\\x.dll. Папка bin — ссылка, ведущая за "
                    "пределы папки программы.");
  EXPECT_TRUE(std::filesystem::is_empty(outside.Path()));
  EXPECT_EQ(Read("prog/a.bpl"), "old");
}

// Here the link points inside prog. The file behind it is updated, the link itself stays a link,
// and the next inventory finds the new file through it.
TEST_F(UpdateFromShareTest, ALinkedFolderInsideTheProgramFolderIsUpdatedThroughTheLink) {
  Local("lib/x.dll", "old x", kOld);
  std::filesystem::create_directory_symlink(Path("prog/lib"), Path("prog/bin"));
  Share("bin/x.dll", "new x", kNew);
  auto engine = Engine();
  ASSERT_TRUE(engine->HasUpdates());

  engine->Synchronize({"CLIENT"});

  EXPECT_EQ(Read("prog/lib/x.dll"), "new x");
  EXPECT_TRUE(std::filesystem::is_symlink(Path("prog/bin")));
  EXPECT_FALSE(engine->HasUpdates()) << "the file behind the link is in the local inventory";
}

// Under the masks *.BPL and A.BPL, a.bpl is listed twice in each folder. Pairing equal keys in
// order matches both pairs, so only b.bpl is copied and only z.bpl is deleted.
TEST_F(UpdateFromShareTest, InventoriesPairDuplicateKeysInOrder) {
  Local("a.bpl", "1", kOld);
  Local("z.bpl", "local only", kOld);
  Share("a.bpl", "1", kOld);
  Share("b.bpl", "share only", kOld);
  const std::vector<std::string> masks = {"*.BPL", "A.BPL"};
  std::unique_ptr<TFilesList> share, local;
  ASSERT_TRUE(TFilesList::BuildFileList(masks, Path("share"), share, platform::RealFileSystem()));
  ASSERT_TRUE(TFilesList::BuildFileList(masks, Path("prog"), local, platform::RealFileSystem()));

  const TShareDifferences differences = CompareInventories(*share, local.get());
  EXPECT_EQ(differences.Copy, std::vector<std::string>{"b.bpl"});
  EXPECT_EQ(differences.Delete, std::vector<std::string>{"z.bpl"});

  // With no local inventory, every share entry is copied, duplicates included, so a.bpl appears
  // twice.
  const TShareDifferences fromNothing = CompareInventories(*share, nullptr);
  EXPECT_EQ(fromNothing.Copy, (std::vector<std::string>{"a.bpl", "a.bpl", "b.bpl"}));
  EXPECT_TRUE(fromNothing.Delete.empty());
}

}  // namespace
}  // namespace xel2
