/*
 * Tests the base update engine through a minimal subclass, in three areas. First, how it reads the
 * required resources and their file masks from the updater parameters' resource list. Second, how
 * MoveFileAside gives a program file a second ".~del" name, as a hard link or as a copy when links
 * fail, registers it with the global transaction and retries a busy file with recorded waits.
 * Third, the free helpers: backslash reduction, updater arguments, the progress window scope and
 * RunInTransaction. Each engine works on a temporary program folder whose Sleep service only
 * records waits. Transaction tests call GlobalInitInstance before MoveFileAside and settle it with
 * a commit or a rollback.
 */
#include "engine/update_engine.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/transaction.h"
#include "engine_env.h"
#include "settings/updater_params.h"
#include "support/faulty_file_system.h"
#include "support/forwarding_file_system.h"
#include "ui/prog_form.h"
#include "util/exceptions.h"
#include "util/switches.h"

namespace xel2 {
namespace {

using std::chrono::milliseconds;
using testing::EngineEnv;
using testing::FaultyFileSystem;
using testing::FsOp;
using testing::PathFaultFileSystem;
using testing::TempDir;

// The base is abstract; this is the least an engine must add.
class BareEngine : public TUpdateEngine {
 public:
  using TUpdateEngine::TUpdateEngine;
  // Only base-class behaviour is exercised here, so the two pure virtuals report no updates and
  // synchronise nothing.
  bool HasUpdates() override { return false; }
  void Synchronize(const std::vector<std::string>&) override {}
};

// A list built to hit the edge cases of the parser. It has two CLIENT resources, the second under
// a lowercase tag that is not matched, and items with an empty or missing PATH, which are skipped.
// It also has an OTHER child whose PATH is taken, a resource without a NAME, one without ITEM
// children, and one whose NAME is empty. Only CLIENT is REQUIRED="1".
constexpr char kResources[] =
    "<RESOURCELIST CAPTION=\"Список ресурсов\"><RESOURCE>"
    "<RESOURCE NAME=\"CLIENT\" REQUIRED=\"1\"><ITEM>"
    "<ITEM PATH=\"MAINCONTROLLER.EXE\"/><ITEM PATH=\"*.BPL\"/><ITEM PATH=\"\"/>"
    "<ITEM/><OTHER PATH=\"bin\\*.dll\"/></ITEM></RESOURCE>"
    "<RESOURCE NAME=\"EXTRA\" REQUIRED=\"0\"><ITEM>"
    "<ITEM PATH=\"*.bpl\"/><ITEM PATH=\"*.OCX\"/></ITEM></RESOURCE>"
    "<resource NAME=\"CLIENT\"><ITEM><ITEM PATH=\"lower.case\"/></ITEM></resource>"
    "<RESOURCE CAPTION=\"без имени\"><ITEM><ITEM PATH=\"no.name\"/></ITEM></RESOURCE>"
    "<RESOURCE NAME=\"NOITEMS\" REQUIRED=\"0\"/>"
    "<RESOURCE NAME=\"\" REQUIRED=\"0\"><ITEM><ITEM PATH=\"empty.name\"/></ITEM></RESOURCE>"
    "</RESOURCE></RESOURCELIST>";

class UpdateEngineTest : public ::testing::Test {
 protected:
  // An engine over the program folder of this test, with waits that are only recorded.
  TUpdateEngineOptions Options(platform::IFileSystem& fs) {
    // Every engine of this fixture gets the temporary folder as its program folder and the file
    // system the test chooses, real or fault-injecting.
    TUpdateEngineOptions options;
    options.ExePath = dir_.Path();
    options.Services.FileSystem = fs;
    // Waits are appended instead of slept, so a retry schedule such as 500, 1000 and 1500 ms is
    // asserted exactly and the test runs at once.
    options.Services.Sleep = [this](milliseconds wait) { waits_.push_back(wait); };
    return options;
  }

  // The environment captures log lines and the fake UI: ProcessMessages counts, progress views and
  // shown items.
  EngineEnv env_;
  TempDir dir_;
  std::vector<milliseconds> waits_;
};

TEST_F(UpdateEngineTest, TakesTheRequiredResourcesOfTheParameters) {
  BareEngine builtIn(Options(platform::RealFileSystem()));
  // With no resource data set, the built-in list gives UPDATER then CLIENT.
  EXPECT_EQ(builtIn.GetResNames(), (std::vector<std::string>{"UPDATER", "CLIENT"}));
  // The program folder always comes back with a trailing slash.
  EXPECT_EQ(builtIn.ExePath(), dir_.Path() + "/");
  // With no engine parameters configured, GetEngineParams gives an empty string.
  EXPECT_EQ(builtIn.GetEngineParams(), "");

  // Once the custom list is set, only resources marked REQUIRED="1" count. CLIENT appears once,
  // because the lowercase "resource" element is not read.
  UpdaterParams().SetResData(kResources);
  BareEngine custom(Options(platform::RealFileSystem()));
  EXPECT_EQ(custom.GetResNames(), (std::vector<std::string>{"CLIENT"}));
}

TEST_F(UpdateEngineTest, WithoutAProgramFolderTheRunningProgramsIsUsed) {
  // A default-constructed engine takes the folder of the running test program, which GetExePath
  // also ends with a slash.
  EXPECT_EQ(BareEngine().ExePath(), TUpdateEngine::GetExePath());
  EXPECT_EQ(TUpdateEngine::GetExePath().back(), '/');
}

TEST_F(UpdateEngineTest, AResourceListThatIsNotXmlFailsTheEngine) {
  UpdaterParams().SetResData("not xml");
  // The list is parsed in the constructor, so text that is not XML fails the engine as it is
  // built, not at the first lookup.
  EXPECT_THROW(BareEngine(Options(platform::RealFileSystem())), Exception);
}

TEST_F(UpdateEngineTest, ResourceMasksFollowTheListOrderOnceEach) {
  UpdaterParams().SetResData(kResources);
  const BareEngine engine(Options(platform::RealFileSystem()));
  struct Case {
    std::vector<std::string> Names;
    std::vector<std::string> Masks;
  };
  // The names match ignoring case. In the second row CLIENT's masks come before EXTRA's although
  // EXTRA is named first, and EXTRA's "*.bpl" is dropped as a duplicate of "*.BPL", keeping the
  // first spelling. An unknown name or no names give nothing, and "" selects the resource whose
  // NAME is empty.
  const Case cases[] = {
      {{"client"}, {"MAINCONTROLLER.EXE", "*.BPL", "bin\\*.dll"}},
      {{"EXTRA", "Client"}, {"MAINCONTROLLER.EXE", "*.BPL", "bin\\*.dll", "*.OCX"}},
      {{"extra"}, {"*.bpl", "*.OCX"}},
      {{"ABSENT"}, {}},
      {{}, {}},
      {{""}, {"empty.name"}},
  };
  for (const Case& c : cases) {
    // Each row is labelled by its first name, or "(none)" for the row without names.
    SCOPED_TRACE(c.Names.empty() ? "(none)" : c.Names.front());
    EXPECT_EQ(engine.GetResourceMasks(c.Names), c.Masks);
  }
}

TEST_F(UpdateEngineTest, ASelectedResourceWithoutItemsRaises) {
  UpdaterParams().SetResData(kResources);
  const BareEngine engine(Options(platform::RealFileSystem()));
  try {
    // CLIENT is valid, but NOITEMS has no ITEM child, so the whole lookup raises the XML format
    // error rather than returning CLIENT's masks.
    engine.GetResourceMasks({"client", "noitems"});
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "XML format error: child node with name \"ITEM\" not found");
  }
}

TEST_F(UpdateEngineTest, AListWithoutTheContainerRaises) {
  // A bare RESOURCELIST still parses, so construction succeeds. The error comes only when masks
  // are looked up in the missing inner RESOURCE container.
  UpdaterParams().SetResData("<RESOURCELIST/>");
  const BareEngine engine(Options(platform::RealFileSystem()));
  EXPECT_THROW(engine.GetResourceMasks({"CLIENT"}), Exception);
}

TEST_F(UpdateEngineTest, MoveFileAsideKeepsTheFileInPlaceAndRegistersForDeletion) {
  const std::string file = dir_.WriteFile("a.bpl", "new");
  // A ".~del" left by an earlier run must give way to the new aside name.
  dir_.WriteFile("a.bpl.~del", "left over by an earlier run");
  BareEngine engine(Options(platform::RealFileSystem()));

  // The transaction has to exist before MoveFileAside, or there is nothing to register the aside
  // name with.
  TUpdaterTransaction::GlobalInitInstance(platform::RealFileSystem());
  engine.MoveFileAside(file);
  // The program file never leaves: the old contents only gain the second name.
  EXPECT_EQ(dir_.ReadFile("a.bpl"), "new");
  EXPECT_EQ(dir_.ReadFile("a.bpl.~del"), "new");
  // Both names lead to the same file, which shows the aside name is a hard link, not a copy.
  EXPECT_TRUE(std::filesystem::equivalent(file, file + ".~del"));
  EXPECT_TRUE(waits_.empty());

  // Nothing replaces it, so the commit deletes it under both names.
  TUpdaterTransaction::GlobalCommitChanges();
  EXPECT_FALSE(std::filesystem::exists(file + ".~del"));
  EXPECT_FALSE(std::filesystem::exists(file));
}

// Renaming the file aside would leave no program file until the commit, and none at all when
// the process dies meanwhile: without hard links the old contents are copied aside.
TEST_F(UpdateEngineTest, WithoutHardLinksTheFileIsCopiedAsideAndTheRollbackDropsTheCopy) {
  // Each of these errors from hard-link creation must make the engine copy the old contents aside
  // instead.
  for (const int error : {EPERM, EXDEV, ENOTSUP, EMLINK}) {
    SCOPED_TRACE(std::strerror(error));
    const std::string file = dir_.WriteFile("a.bpl", "old");
    // Unusual permission bits and a fractional TDateTime are set so that the test can check the
    // copy carries both.
    std::filesystem::permissions(file, std::filesystem::perms(0750));
    platform::RealFileSystem().SetModifiedTime(file, 45000.5);
    testing::NoLinksFileSystem fs(error);
    BareEngine engine(Options(fs));
    TUpdaterTransaction::GlobalInitInstance(fs);

    engine.MoveFileAside(file);
    EXPECT_EQ(dir_.ReadFile("a.bpl"), "old");
    EXPECT_EQ(dir_.ReadFile("a.bpl.~del"), "old");
    // A separate file this time: the fallback copied rather than linked.
    EXPECT_FALSE(std::filesystem::equivalent(file, file + ".~del"));
    EXPECT_EQ(platform::RealFileSystem().Permissions(file + ".~del"), mode_t{0750});
    EXPECT_EQ(platform::RealFileSystem().ModifiedTime(file + ".~del"), 45000.5);
    EXPECT_TRUE(waits_.empty());

    // The rollback removes the copy and leaves the program file as it was.
    TUpdaterTransaction::GlobalRollbackChanges();
    EXPECT_EQ(dir_.ReadFile("a.bpl"), "old");
    EXPECT_FALSE(std::filesystem::exists(file + ".~del"));
  }
}

TEST_F(UpdateEngineTest, WithoutHardLinksAFileOnlyDeletedGoesWithItsCopyAtTheCommit) {
  const std::string file = dir_.WriteFile("gone.bpl", "old");
  // On a file system without links, a file that is set aside and never replaced is deleted by the
  // commit together with its copy.
  testing::NoLinksFileSystem fs(EPERM);
  BareEngine engine(Options(fs));
  TUpdaterTransaction::GlobalInitInstance(fs);

  engine.MoveFileAside(file);
  TUpdaterTransaction::GlobalCommitChanges();
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_FALSE(std::filesystem::exists(file + ".~del"));
}

TEST_F(UpdateEngineTest, AStaleAsideThatIsTheFileItselfOnlyLosesThatName) {
  const std::string file = dir_.WriteFile("a.bpl", "current");
  // The stale ".~del" is already a hard link to the program file itself.
  std::filesystem::create_hard_link(file, file + ".~del");
  // The file is made read-only, which the engine must not change while it drops the stale name.
  std::filesystem::permissions(file, std::filesystem::perms(0555));
  BareEngine engine(Options(platform::RealFileSystem()));
  TUpdaterTransaction::GlobalInitInstance(platform::RealFileSystem());

  engine.MoveFileAside(file);
  EXPECT_EQ(dir_.ReadFile("a.bpl.~del"), "current");
  // Clearing the read-only bit of the stale name would have made the program file writable.
  EXPECT_EQ(platform::RealFileSystem().Permissions(file), mode_t{0555});
}

TEST_F(UpdateEngineTest, AStaleAsideInOtherCaseAndReadOnlyIsRemovedFirst) {
  const std::string file = dir_.WriteFile("a.bpl", "current");
  // The stale name differs only in case. It is found ignoring case, its read-only bit is cleared
  // and it is removed with no retry wait.
  const std::string stale = dir_.WriteFile("A.BPL.~DEL", "stale");
  platform::RealFileSystem().SetReadOnly(stale, true);
  BareEngine engine(Options(platform::RealFileSystem()));
  TUpdaterTransaction::GlobalInitInstance(platform::RealFileSystem());

  engine.MoveFileAside(file);
  EXPECT_TRUE(waits_.empty());
  EXPECT_FALSE(std::filesystem::exists(stale));
  EXPECT_EQ(dir_.ReadFile("a.bpl.~del"), "current");
}

TEST_F(UpdateEngineTest, AFolderInTheWayOfTheAsideNameFailsTheMove) {
  const std::string file = dir_.WriteFile("a.bpl", "current");
  // A non-empty folder holds the aside name, so it cannot be cleared.
  std::filesystem::create_directories(dir_ / "a.bpl.~del/inside");
  BareEngine engine(Options(platform::RealFileSystem()));
  TUpdaterTransaction::GlobalInitInstance(platform::RealFileSystem());

  // Three attempts fail, one wait each, and the move raises ENError while the program file and the
  // folder stay.
  EXPECT_THROW(engine.MoveFileAside(file), ENError);
  EXPECT_EQ(waits_.size(), 3u);
  EXPECT_EQ(dir_.ReadFile("a.bpl"), "current");
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "a.bpl.~del/inside"));
}

TEST_F(UpdateEngineTest, MoveFileAsideOfAMissingFileDoesNothing) {
  FaultyFileSystem fs;
  BareEngine engine(Options(fs));
  TUpdaterTransaction::GlobalInitInstance(fs);

  // A missing path and a folder are both skipped before any rename or link, with no wait and no
  // log line.
  engine.MoveFileAside(dir_ / "missing.bpl");
  std::filesystem::create_directories(dir_ / "folder.bpl");
  engine.MoveFileAside(dir_ / "folder.bpl");

  EXPECT_EQ(fs.Calls(FsOp::Rename), 0u);
  EXPECT_EQ(fs.Calls(FsOp::CreateHardLink), 0u);
  EXPECT_TRUE(waits_.empty());
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "folder.bpl"));
  EXPECT_TRUE(env_.LogLines().empty());
}

TEST_F(UpdateEngineTest, ALockedFileFailsAfterThreeAttemptsAndAboutThreeSeconds) {
  const std::string file = dir_.WriteFile("sub/locked.bpl", "in use");
  // PathFaultFileSystem makes every move of the locked path fail, while the rest goes to the real
  // file system.
  PathFaultFileSystem fs(platform::RealFileSystem());
  fs.Lock(file);
  BareEngine engine(Options(fs));
  TUpdaterTransaction::GlobalInitInstance(fs);

  // Doubled backslashes name the same file and are reduced in the message.
  const std::string spelled = dir_.Path() + "\\\\sub\\locked.bpl";
  // The expected message spells the path with single backslashes, the reduced form of the path
  // given to MoveFileAside.
  const std::string text = "Не удалось обновить файл: " + dir_.Path() + "\\sub\\locked.bpl";
  try {
    engine.MoveFileAside(spelled);
    FAIL() << "no error";
  } catch (const ENError& e) {
    EXPECT_EQ(e.Msg(), text);
    EXPECT_EQ(e.Code(), -1);
  }
  // The waits grow by 500 ms per attempt: 500, 1000 and 1500 ms, 3000 ms in all, which is the
  // "about three seconds" of the test name.
  EXPECT_EQ(fs.MoveAttempts(), 3);
  EXPECT_EQ(waits_,
            (std::vector<milliseconds>{milliseconds(500), milliseconds(1000), milliseconds(1500)}));
  // The UI is pumped 101 times for each of the three waits, 303 in all.
  EXPECT_EQ(env_.Ui().ProcessMessagesCount(), 3 * 101);
  EXPECT_EQ(env_.LogLines(), std::vector<std::string>{text});

  // Nothing was registered: the commit leaves the file alone.
  TUpdaterTransaction::GlobalCommitChanges();
  EXPECT_EQ(dir_.ReadFile("sub/locked.bpl"), "in use");
  EXPECT_FALSE(std::filesystem::exists(file + ".~del"));
}

TEST_F(UpdateEngineTest, AFileFreedDuringTheWaitsIsMovedAside) {
  const std::string file = dir_.WriteFile("a.bpl", "x");
  FaultyFileSystem fs;
  // Only the first hard link fails, as a busy file. The second attempt succeeds after one 500 ms
  // wait with its 101 pumps.
  fs.FailOn(FsOp::CreateHardLink, 1, EBUSY);
  BareEngine engine(Options(fs));
  TUpdaterTransaction::GlobalInitInstance(fs);

  engine.MoveFileAside(file);
  EXPECT_EQ(waits_, std::vector<milliseconds>{milliseconds(500)});
  EXPECT_EQ(env_.Ui().ProcessMessagesCount(), 101);
  EXPECT_EQ(dir_.ReadFile("a.bpl.~del"), "x");
}

TEST(ReduceDoubledBackslashesTest, PairsBecomeOneLeftToRight) {
  // Each row is the C++ literal and its result. Three backslashes reduce to two, because the first
  // pair becomes one and the odd one stays. Four also become two, and forward slashes are never
  // touched.
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},           {"a\\b", "a\\b"},     {"a\\\\b", "a\\b"},
      {"\\\\\\", "\\\\"}, {"\\\\\\\\", "\\\\"}, {"/a//b", "/a//b"},
  };
  for (const auto& [text, reduced] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ReduceDoubledBackslashes(text), reduced);
  }
}

TEST(UpdaterArgumentsTest, HandsOverTheSwitchesOneElementEach) {
  struct Case {
    const char* Name;
    std::vector<std::string> Switches;
    bool Interactive;
    const char* EngineParams;
    int Kind;
    std::vector<std::string> Arguments;
  };
  // Switches come first, then /ROOTPROCESS with the process id. /UPDATEMODE is added only when not
  // interactive, and the engine parameters follow as one element even with blanks. /UPDATEKIND
  // with the kind is always last.
  const Case cases[] = {
      {"no switches, unattended",
       {},
       false,
       "",
       2,
       {"/ROOTPROCESS:4321", "/UPDATEMODE", "/UPDATEKIND:2"}},
      {"interactive", {}, true, "", 3, {"/ROOTPROCESS:4321", "/UPDATEKIND:3"}},
      {"client switches and a share with blanks",
       {"/INI:/opt/my client/Xel2Clnt.ini", "/PREFIX:A"},
       false,
       "/UPDATESHAREPATH:\\\\srv\\my share",
       4,
       {"/INI:/opt/my client/Xel2Clnt.ini", "/PREFIX:A", "/ROOTPROCESS:4321", "/UPDATEMODE",
        "/UPDATESHAREPATH:\\\\srv\\my share", "/UPDATEKIND:4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(UpdaterArguments(c.Switches, 4321, c.Interactive, c.EngineParams, c.Kind),
              c.Arguments);
  }
}

TEST_F(UpdateEngineTest, AFailedStartOfTheUpdaterIsLoggedNotRaised) {
  // The test program's folder holds no updater.exe.
  ASSERT_FALSE(std::filesystem::exists(TUpdateEngine::GetExePath() + "updater.exe"));
  // The scope holds an empty switch list for the whole test.
  const ScopedParamList switches({});
  // StartUpdater reports its failure as exactly one log line and never throws to its caller.
  EXPECT_NO_THROW(TUpdateEngine::StartUpdater(platform::RealServices(), false, ""));
  const std::vector<std::string> lines = env_.LogLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("Updater start failed: ")) << lines[0];
}

TEST_F(UpdateEngineTest, TheProgressWindowIsShownOnlyWhenAllowed) {
  {
    // Without SetShowProgressForm(true) the scope creates no form and no view.
    const TUpdateProgressScope progress;
    EXPECT_EQ(UpdateProgressForm(), nullptr);
  }
  EXPECT_TRUE(env_.Ui().ProgressViews().empty());

  // Once allowed, the scope shows the form, and at its end the form is closed and the global
  // pointer is cleared.
  SetShowProgressForm(true);
  {
    const TUpdateProgressScope progress;
    ASSERT_NE(UpdateProgressForm(), nullptr);
    UpdateProgressForm()->SetStatus("Копируется файл: a.bpl");
  }
  EXPECT_EQ(UpdateProgressForm(), nullptr);
  const auto views = env_.Ui().ProgressViews();
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(views[0]->Caption(), "Обновление файлов программы");
  EXPECT_EQ(env_.Ui().ShownItems(testing::ShownKind::ProgressView).size(), 1u);
  EXPECT_TRUE(views[0]->IsClosed());
  EXPECT_EQ(views[0]->StatusLines(), std::vector<std::string>{"Копируется файл: a.bpl"});

  // Passing false keeps the form hidden even while showing is allowed.
  const TUpdateProgressScope hidden(false);
  EXPECT_EQ(UpdateProgressForm(), nullptr);
}

TEST_F(UpdateEngineTest, TheProgressWindowStartsWithItsStatusLine) {
  SetShowProgressForm(true);
  const TUpdateProgressScope progress;
  const auto views = env_.Ui().ProgressViews();
  ASSERT_EQ(views.size(), 1u);
  // The form opens with this status line before any file is named.
  EXPECT_EQ(views[0]->Status(), "Процесс обновления..");
}

TEST_F(UpdateEngineTest, RunInTransactionCommitsOrRollsBack) {
  const std::string kept = dir_.WriteFile("kept.bpl", "old");
  BareEngine engine(Options(platform::RealFileSystem()));

  // An exception inside the body rolls the transaction back and is rethrown, which removes the
  // aside name and leaves the file.
  EXPECT_THROW(RunInTransaction(platform::RealFileSystem(),
                                [&] {
                                  engine.MoveFileAside(kept);
                                  throw Exception("step failed");
                                }),
               Exception);
  EXPECT_EQ(dir_.ReadFile("kept.bpl"), "old");
  EXPECT_FALSE(std::filesystem::exists(kept + ".~del"));

  // A body that returns commits. kept.bpl was only set aside, so the commit deletes it under both
  // names.
  RunInTransaction(platform::RealFileSystem(), [&] { engine.MoveFileAside(kept); });
  EXPECT_FALSE(std::filesystem::exists(kept));
  EXPECT_FALSE(std::filesystem::exists(kept + ".~del"));

  // The transaction is gone afterwards: a change now is not recorded anywhere.
  const std::string later = dir_.WriteFile("later.bpl", "x");
  // MoveFileAside still creates the link, but no transaction records it, so this commit does
  // nothing and the ".~del" remains.
  engine.MoveFileAside(later);
  TUpdaterTransaction::GlobalCommitChanges();
  EXPECT_TRUE(std::filesystem::exists(later + ".~del"));
}

// The real file system with the folders that background flushes were asked for.
class FlushWatchingFileSystem : public testing::ForwardingFileSystem {
 public:
  // Records each folder asked for, then forwards to the real file system, so the flush still
  // happens.
  std::unique_ptr<platform::TBackgroundFlush> FlushInBackground(std::string_view folder) override {
    folders.emplace_back(folder);
    return Inner().FlushInBackground(folder);
  }
  std::vector<std::string> folders;
};

TEST_F(UpdateEngineTest, TheStagingOfAnUpdateIsFlushedInTheBackgroundOfItsProgramFolder) {
  FlushWatchingFileSystem fs;
  // The third argument is the program folder. Its flush is requested before the body runs, so the
  // body already sees the folder recorded.
  RunInTransaction(
      fs, [&] { EXPECT_EQ(fs.folders, std::vector<std::string>{dir_.Path()}); }, dir_.Path());
  EXPECT_EQ(fs.folders.size(), 1u);

  // Without a program folder to journal in there is no folder to flush either.
  fs.folders.clear();
  // Without a folder argument no background flush is asked for.
  RunInTransaction(fs, [] {});
  EXPECT_TRUE(fs.folders.empty());
}

}  // namespace
}  // namespace xel2
