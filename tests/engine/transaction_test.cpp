/*
 * Tests the updater's transaction: TChangeList keeps the registered staged names, IsKeptInPlace
 * and StagedTarget work on single files, and the global TUpdaterTransaction commits or rolls back
 * a folder whose old files were set aside as ".~del" and whose new ones were written as ".~new".
 * The fixture stages by hand and registers each name in the global instance, which is bound to a
 * FaultyFileSystem that can fail the nth call of any operation. A commit flushes the staged
 * copies, renames them into place in sorted order, flushes the targets and then deletes the
 * set-aside files. A rollback puts the set-aside files back and returns installed copies to their
 * ".~new" names.
 */
#include "engine/transaction.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "platform/file_system.h"
#include "support/faulty_file_system.h"
#include "support/forwarding_file_system.h"
#include "support/temp_dir.h"
#include "util/client_env.h"
#include "util/exceptions.h"

namespace xel2 {
namespace {

namespace stdfs = std::filesystem;
using testing::FaultyFileSystem;
using testing::FsOp;
using testing::TempDir;
using Tree = std::map<std::string, std::string>;

constexpr TActionUpdate kCopy = TActionUpdate::actCopy;
constexpr TActionUpdate kDelete = TActionUpdate::actDelete;
// The prefix of the message a failed install carries, followed by the target path.
const std::string kCopyFailed = "Не удалось скопировать файл: ";

bool IsStagedNew(const std::string& name) {
  return name.ends_with(kStagedNewSuffix);
}

// A program folder with the update's staging done by hand, the way the engines stage: an old
// file moved aside to ".~del", a new one written as ".~new", each registered in the global
// transaction, which works through a file system that can be told to fail.
class TransactionTest : public ::testing::Test {
 protected:
  // Each test starts with a fresh global instance on fs_; TearDown frees it and resets
  // ClientEnvironment because one test points BootLogDir at a temporary folder.
  void SetUp() override { TUpdaterTransaction::GlobalInitInstance(fs_); }
  void TearDown() override {
    TUpdaterTransaction::GlobalFreeInstance();
    ResetClientEnvironment();
  }

  std::string Path(const std::string& relative) const { return dir_ / relative; }
  void Write(const std::string& relative, const std::string& contents) {
    dir_.WriteFile(relative, contents);
  }

  // The rename moves the original aside, so the target is absent until the commit installs a new
  // copy or the rollback restores the old one.
  void StageDeletion(const std::string& relative) {
    stdfs::rename(Path(relative), Path(relative) + ".~del");
    TUpdaterTransaction::GlobalAddChange(Path(relative) + ".~del", kDelete);
  }
  void StageCopy(const std::string& relative, const std::string& contents) {
    Write(relative + ".~new", contents);
    TUpdaterTransaction::GlobalAddChange(Path(relative) + ".~new", kCopy);
  }
  void StageReplacement(const std::string& relative, const std::string& contents) {
    StageDeletion(relative);
    StageCopy(relative, contents);
  }

  // Every file below the folder by its relative name, with its contents.
  Tree Files(bool withStagedNew = true) const {
    Tree tree;
    for (const auto& entry : stdfs::recursive_directory_iterator(dir_.Path())) {
      if (!entry.is_regular_file()) continue;
      const std::string name = stdfs::relative(entry.path(), dir_.Path()).string();
      if (withStagedNew || !IsStagedNew(name)) tree[name] = dir_.ReadFile(name);
    }
    return tree;
  }

  TempDir dir_;
  FaultyFileSystem fs_;
};

// Names are compared ignoring letter case, Cyrillic included, and treating "\" and "/" alike. The
// first registration is kept with its spelling and action, and the list is ordered
// case-insensitively rather than by registration.
TEST(TChangeListTest, KeepsOneEntryPerNameWithTheFirstRegistration) {
  struct Case {
    const char* what;
    std::vector<TChange> added;
    std::vector<TChange> expected;
  };
  const Case cases[] = {
      {"other letter case",
       {{"/p/Lib.dll.~new", kCopy}, {"/P/LIB.DLL.~NEW", kCopy}},
       {{"/p/Lib.dll.~new", kCopy}}},
      {"Cyrillic in other letter case",
       {{"/p/Файл.~new", kCopy}, {"/p/ФАЙЛ.~new", kCopy}},
       {{"/p/Файл.~new", kCopy}}},
      {"delete first, then copy",
       {{"/p/a.dll.~del", kDelete}, {"/p/a.dll.~del", kCopy}},
       {{"/p/a.dll.~del", kDelete}}},
      {"other separator",
       {{"/p/sub\\a.dll.~new", kCopy}, {"/p/Sub/a.dll.~new", kCopy}},
       {{"/p/sub\\a.dll.~new", kCopy}}},
      {"sorted ignoring case, not in registration order",
       {{"/p/c.~new", kCopy}, {"/p/A.~del", kDelete}, {"/p/b.~new", kCopy}},
       {{"/p/A.~del", kDelete}, {"/p/b.~new", kCopy}, {"/p/c.~new", kCopy}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TChangeList list;
    for (const TChange& change : c.added) list.Add(change.FileName, change.Action);
    ASSERT_EQ(list.size(), c.expected.size());
    for (size_t i = 0; i < list.size(); ++i) {
      EXPECT_EQ(list[i].FileName, c.expected[i].FileName);
      EXPECT_EQ(list[i].Action, c.expected[i].Action);
    }
  }
}

// Lookup normalises the name the same way but returns the stored spelling; the target name without
// its suffix is a different key.
TEST(TChangeListTest, FindsANameInAnySpelling) {
  TChangeList list;
  list.Add("/p/Sub/a.dll.~del", kDelete);
  ASSERT_NE(list.Find("/P/SUB\\A.DLL.~DEL"), nullptr);
  EXPECT_EQ(list.Find("/P/SUB\\A.DLL.~DEL")->FileName, "/p/Sub/a.dll.~del");
  EXPECT_EQ(list.Find("/p/Sub/a.dll"), nullptr);
}

// A target still holds what was set aside when both are one file, or a copy of it with its
// time; a new version installed over the target is not the old one, even with the same bytes
// (the server sends a file again when only its time differs).
TEST(IsKeptInPlaceTest, TellsWhatWasSetAsideFromAnInstalledNewVersion) {
  struct Row {
    const char* Name;
    std::function<void(platform::IFileSystem&, const std::string& target, const std::string& aside)>
        SetAside;
    bool Kept;
  };
  // The fourth row keeps size and time equal (both bodies are four bytes) and still expects false,
  // so contents are compared too; the third keeps the bytes and changes only the time.
  const std::vector<Row> rows = {
      {"a second name", [](auto& fs, auto& t, auto& a) { fs.CreateHardLink(t, a); }, true},
      {"a copy", [](auto& fs, auto& t, auto& a) { fs.CopyFile(t, a, true); }, true},
      {"a copy, then the same bytes installed with another time",
       [](auto& fs, auto& t, auto& a) {
         fs.CopyFile(t, a, true);
         fs.SetModifiedTime(t, fs.ModifiedTime(t) + 1);
       },
       false},
      {"a copy, then other bytes installed with its time",
       [](auto& fs, auto& t, auto& a) {
         fs.CopyFile(t, a, true);
         const TDateTime time = fs.ModifiedTime(t);
         fs.WriteFileAtomically(t, "new!");
         fs.SetModifiedTime(t, time);
         fs.SetModifiedTime(a, time);
       },
       false},
      {"nothing set aside", [](auto&, auto&, auto&) {}, false},
  };
  platform::IFileSystem& fs = platform::RealFileSystem();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    const TempDir dir;
    const std::string target = dir.WriteFile("a.bpl", "old!");
    const std::string aside = target + ".~del";
    row.SetAside(fs, target, aside);
    EXPECT_EQ(IsKeptInPlace(target, aside, fs), row.Kept);
  }
}

// Exactly five code points are dropped whatever they are: "/p/Файл.dll" has 11 code points and
// leaves the 6 of "/p/Фай", and a name shorter than five gives "".
TEST(StagedTargetTest, CutsFiveCharactersWhateverTheyAre) {
  struct Case {
    std::string staged, target;
  };
  const Case cases[] = {
      {"/p/a.dll.~new", "/p/a.dll"},
      {"/p/a.dll.~DEL", "/p/a.dll"},
      {"/p/Файл.dll", "/p/Фай"},  // code points, not bytes
      {"/p/Файл", "/p"},
      {".~new", ""},
      {"abc", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.staged);
    EXPECT_EQ(StagedTarget(c.staged), c.target);
  }
}

TEST_F(TransactionTest, CommitInstallsNewFilesAndDeletesTheOldOnes) {
  Write("a.dll", "a1");
  Write("gone.txt", "g1");
  Write("Sub/c.dat", "c1");
  // a.dll is read-only before it is set aside, so deleting its ".~del" file during the commit has
  // to clear that bit first.
  stdfs::permissions(Path("a.dll"), stdfs::perms::owner_write, stdfs::perm_options::remove);
  StageReplacement("a.dll", "a2");
  StageDeletion("gone.txt");
  StageReplacement("Sub/c.dat", "c2");
  StageCopy("new.dll", "n2");

  TUpdaterTransaction::GlobalCommitChanges();

  // After a full commit no ".~del" or ".~new" file is left.
  EXPECT_EQ(Files(), (Tree{{"a.dll", "a2"}, {"Sub/c.dat", "c2"}, {"new.dll", "n2"}}));
}

TEST_F(TransactionTest, CommitDeletesEveryOldFileOfAManyFileUpdate) {
  // More deletions than the delete pass has threads, in several folders.
  Tree expected;
  // Odd indices go to Sub, so the 50 set-aside files span two folders.
  for (int i = 0; i < 40; ++i) {
    const std::string name = (i % 2 ? "Sub/f" : "f") + std::to_string(i) + ".dll";
    Write(name, "old");
    StageReplacement(name, "new" + std::to_string(i));
    expected[name] = "new" + std::to_string(i);
  }
  for (int i = 0; i < 10; ++i) {
    Write("gone" + std::to_string(i), "old");
    StageDeletion("gone" + std::to_string(i));
  }

  TUpdaterTransaction::GlobalCommitChanges();

  EXPECT_EQ(Files(), expected);
}

TEST_F(TransactionTest, CommitOrderIsTheSortedOrderOfTheStagedNames) {
  // Names are registered as c, A, b but committed in case-insensitive order, so the nth failed
  // rename must name the nth entry of this list; for nth = 2 that is b.dll.
  const char* const sorted[] = {"A.dll", "b.dll", "c.dll"};
  for (size_t nth = 1; nth <= 3; ++nth) {
    SCOPED_TRACE(nth);
    TempDir dir;
    // Each round uses a new folder and instance, and Reset clears the call counters so that nth
    // counts from this commit only.
    TUpdaterTransaction::GlobalInitInstance(fs_);
    fs_.Reset();
    for (const char* name : {"c.dll", "A.dll", "b.dll"}) {
      dir.WriteFile(std::string(name) + ".~new", name);
      TUpdaterTransaction::GlobalAddChange(dir / (std::string(name) + ".~new"), kCopy);
    }
    fs_.FailOn(FsOp::Rename, nth, EACCES);
    try {
      TUpdaterTransaction::GlobalCommitChanges();
      ADD_FAILURE() << "the commit succeeded";
    } catch (const ENError& e) {
      EXPECT_EQ(e.Msg(), kCopyFailed + (dir / sorted[nth - 1]));
    }
    TUpdaterTransaction::GlobalFreeInstance();
  }
}

TEST_F(TransactionTest, TargetThatStillExistsFailsTheCommitWithItsPathAsGiven) {
  const TempDir log;
  ClientEnvironment().BootLogDir = log.Path() + "/";
  Write("a.dll", "a1");
  Write("b.dll", "b1");
  Write("Sub/c.dat", "c1");
  StageReplacement("a.dll", "a2");
  StageReplacement("b.dll", "b2");
  // c.dat is not set aside and is registered with backslashes, so its install fails because the
  // target exists, after a and b (which sort first) were installed.
  Write("Sub/c.dat.~new", "c2");
  const std::string staged = dir_.Path() + "\\Sub\\c.dat.~new";
  TUpdaterTransaction::GlobalAddChange(staged, kCopy);

  try {
    TUpdaterTransaction::GlobalCommitChanges();
    FAIL() << "the commit succeeded";
  } catch (const ENError& e) {
    // The message keeps the backslash spelling of the registered name, minus its five-character
    // suffix; the code is -1.
    EXPECT_EQ(e.Msg(), kCopyFailed + dir_.Path() + "\\Sub\\c.dat");
    EXPECT_EQ(e.Code(), -1);
  }
  EXPECT_NE(
      log.ReadFile("XelBoot.log").find("ENError: " + kCopyFailed + dir_.Path() + "\\Sub\\c.dat\n"),
      std::string::npos);

  // The rollback returns the installed a and b copies to ".~new", restores a1 and b1, and leaves
  // the untouched c.dat and its staged copy as they were.
  TUpdaterTransaction::GlobalRollbackChanges();
  EXPECT_EQ(Files(), (Tree{{"a.dll", "a1"},
                           {"a.dll.~new", "a2"},
                           {"b.dll", "b1"},
                           {"b.dll.~new", "b2"},
                           {"Sub/c.dat", "c1"},
                           {"Sub/c.dat.~new", "c2"}}));
}

// Every step of the commit that can fail, failed in turn: the rollback that follows must give
// back the folder as it was before the update, with only the staged copies added.
TEST_F(TransactionTest, RollbackAfterAFailedCommitRestoresTheFolder) {
  struct Case {
    const char* step;
    FsOp op;
    size_t nth;
    bool linked;  // set aside as a hard link (else renamed, as without hard links)
  };
  // Staged copies in commit order: a, b, new, Sub/c; set aside: a, b, gone, Sub/c. The
  // targets set aside are replaced in one step, the new file is renamed into place. The
  // flushes: 1 before the first rename, 2 after the last.
  std::vector<Case> cases;
  // Each step is run twice, with the originals set aside as hard links (the target still exists)
  // or renamed (the target is gone).
  for (const bool linked : {false, true}) {
    cases.push_back({"the wait for the staged copies", FsOp::FlushToDisk, 1, linked});
    cases.push_back({"replacing a", FsOp::ReplaceFile, 1, linked});
    cases.push_back({"renaming new", FsOp::Rename, 1, linked});
    cases.push_back({"replacing Sub/c", FsOp::ReplaceFile, 3, linked});
    cases.push_back({"the wait for the renames", FsOp::FlushToDisk, 2, linked});
    cases.push_back({"read-only bit 1", FsOp::SetReadOnly, 1, linked});
    cases.push_back({"read-only bit 2", FsOp::SetReadOnly, 2, linked});
    cases.push_back({"read-only bit 4", FsOp::SetReadOnly, 4, linked});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.step) + (c.linked ? ", linked" : ", renamed"));
    TempDir dir;
    auto write = [&](const std::string& name, const std::string& contents) {
      dir.WriteFile(name, contents);
    };
    write("a.dll", "a1");
    write("b.dll", "b1");
    write("gone.txt", "g1");
    write("Sub/c.dat", "c1");
    write("keep.ini", "k1");
    Tree before;
    for (const char* name : {"a.dll", "b.dll", "gone.txt", "Sub/c.dat", "keep.ini"})
      before[name] = dir.ReadFile(name);

    TUpdaterTransaction::GlobalInitInstance(fs_);
    auto aside = [&](const std::string& name) {
      if (c.linked) {
        stdfs::create_hard_link(dir / name, dir / (name + ".~del"));
      } else {
        stdfs::rename(dir / name, dir / (name + ".~del"));
      }
      TUpdaterTransaction::GlobalAddChange(dir / (name + ".~del"), kDelete);
    };
    auto stage = [&](const std::string& name, const std::string& contents) {
      write(name + ".~new", contents);
      TUpdaterTransaction::GlobalAddChange(dir / (name + ".~new"), kCopy);
    };
    // The changes are registered out of order on purpose, since the commit works in sorted order.
    aside("gone.txt");
    aside("b.dll");
    stage("b.dll", "b2");
    stage("new.dll", "n2");
    aside("Sub/c.dat");
    stage("Sub/c.dat", "c2");
    aside("a.dll");
    stage("a.dll", "a2");

    // The counters are cleared after the setup renames and links, so the failure lands on the nth
    // call made by the commit itself.
    fs_.Reset();
    fs_.FailOn(c.op, c.nth, EIO);
    EXPECT_ANY_THROW(TUpdaterTransaction::GlobalCommitChanges());
    TUpdaterTransaction::GlobalRollbackChanges();
    TUpdaterTransaction::GlobalFreeInstance();

    Tree after;
    Tree staged;
    for (const auto& entry : stdfs::recursive_directory_iterator(dir.Path())) {
      if (!entry.is_regular_file()) continue;
      const std::string name = stdfs::relative(entry.path(), dir.Path()).string();
      (IsStagedNew(name) ? staged : after)[name] = dir.ReadFile(name);
    }
    // The originals come back unchanged, keep.ini included, and the only additions are the four
    // staged copies.
    EXPECT_EQ(after, before);
    EXPECT_EQ(staged, (Tree{{"a.dll.~new", "a2"},
                            {"b.dll.~new", "b2"},
                            {"new.dll.~new", "n2"},
                            {"Sub/c.dat.~new", "c2"}}));
  }
}

// Files the commit waits for, in the order of the waits, and the renames between them.
class DiskWaitRecorder final : public testing::ForwardingFileSystem {
 public:
  // Records each path before forwarding, so events show the order as the commit issued it.
  void FlushToDisk(const std::vector<std::string>& paths) override {
    for (const std::string& path : paths) events.push_back("flush " + path);
    ForwardingFileSystem::FlushToDisk(paths);
  }
  void Rename(std::string_view from, std::string_view to) override {
    events.push_back("rename " + std::string(to));
    ForwardingFileSystem::Rename(from, to);
  }
  // A target set aside is replaced in one step; for the order of the waits it is a rename.
  void ReplaceFile(std::string_view from, std::string_view to) override {
    events.push_back("rename " + std::string(to));
    ForwardingFileSystem::ReplaceFile(from, to);
  }
  std::vector<std::string> events;
};

// A crash must never find an installed file without its contents: every staged copy is on the
// disk before the first rename, and the renames are on the disk before the old files go.
TEST_F(TransactionTest, CommitWaitsForTheStagedContentsBeforeRenamingAndForTheRenamesAfter) {
  DiskWaitRecorder fs;
  TUpdaterTransaction::GlobalInitInstance(fs);
  Write("a.dll", "a1");
  Write("gone.txt", "g1");
  StageReplacement("a.dll", "a2");
  StageDeletion("gone.txt");
  StageCopy("b.dll", "b2");

  TUpdaterTransaction::GlobalCommitChanges();

  // Both copies are flushed before the first rename and both targets after the last; the deletions
  // of the ".~del" files are not recorded here.
  EXPECT_EQ(fs.events,
            (std::vector<std::string>{"flush " + Path("a.dll.~new"), "flush " + Path("b.dll.~new"),
                                      "rename " + Path("a.dll"), "rename " + Path("b.dll"),
                                      "flush " + Path("a.dll"), "flush " + Path("b.dll")}));
  EXPECT_EQ(Files(), (Tree{{"a.dll", "a2"}, {"b.dll", "b2"}}));
}

// With only a deletion, nothing is flushed or renamed; the set-aside file is simply removed,
// leaving the folder empty.
TEST_F(TransactionTest, ACommitWithoutCopiesWaitsForNothing) {
  DiskWaitRecorder fs;
  TUpdaterTransaction::GlobalInitInstance(fs);
  Write("gone.txt", "g1");
  StageDeletion("gone.txt");

  TUpdaterTransaction::GlobalCommitChanges();

  EXPECT_TRUE(fs.events.empty());
  EXPECT_EQ(Files(), Tree{});
}

TEST_F(TransactionTest, AFailedWaitForTheDiskIsAnUpdateError) {
  Write("a.dll", "a1");
  StageReplacement("a.dll", "a2");
  // The first flush fails before any rename, so the folder keeps both the set-aside and the staged
  // file.
  fs_.FailOn(FsOp::FlushToDisk, 1, EIO);
  try {
    TUpdaterTransaction::GlobalCommitChanges();
    FAIL() << "the commit succeeded";
  } catch (const ENError& e) {
    // The disk-write failure has its own message, and like an install failure it carries code -1.
    EXPECT_EQ(e.Msg(), "Не удалось записать обновление на диск.");
    EXPECT_EQ(e.Code(), -1);
  }
  EXPECT_EQ(Files(), (Tree{{"a.dll.~del", "a1"}, {"a.dll.~new", "a2"}}));
}

TEST_F(TransactionTest, FailedReadOnlyResetRaisesTheSystemError) {
  Write("a.dll", "a1");
  StageReplacement("a.dll", "a2");
  // A read-only reset failure is not wrapped in ENError: the system error passes through with its
  // errno and message.
  fs_.FailOn(FsOp::SetReadOnly, 1, EACCES);
  try {
    TUpdaterTransaction::GlobalCommitChanges();
    FAIL() << "the commit succeeded";
  } catch (const EOSError& e) {
    EXPECT_EQ(e.Message(), std::generic_category().message(EACCES));
    EXPECT_EQ(e.ErrorCode(), EACCES);
  }
}

TEST_F(TransactionTest, RollbackWithoutCommitOnlyRenamesTheSetAsideFilesBack) {
  Write("a.dll", "a1");
  Write("gone.txt", "g1");
  StageReplacement("a.dll", "a2");
  StageDeletion("gone.txt");
  StageCopy("new.dll", "n2");

  // Only the ".~del" files are renamed back; the staged copies stay where they are.
  TUpdaterTransaction::GlobalRollbackChanges();

  EXPECT_EQ(
      Files(),
      (Tree{{"a.dll", "a1"}, {"a.dll.~new", "a2"}, {"gone.txt", "g1"}, {"new.dll.~new", "n2"}}));
}

TEST_F(TransactionTest, RollbackPutsBackWhatItCanWhenARenameFails) {
  Write("a.dll", "a1");
  Write("b.dll", "b1");
  StageReplacement("a.dll", "a2");
  StageReplacement("b.dll", "b2");
  // The first rename of the rollback, which is a's in sorted order, fails with EBUSY; the rollback
  // swallows it and still restores b.
  fs_.FailOn(FsOp::Rename, 1, EBUSY);

  EXPECT_NO_THROW(TUpdaterTransaction::GlobalRollbackChanges());

  EXPECT_EQ(
      Files(),
      (Tree{{"a.dll.~del", "a1"}, {"a.dll.~new", "a2"}, {"b.dll", "b1"}, {"b.dll.~new", "b2"}}));
}

TEST_F(TransactionTest, RollbackLeavesAnEarlierRunsSetAsideFileAlone) {
  // This ".~del" was never registered, so the rollback must neither rename it into place nor
  // delete it.
  Write("old.dll.~del", "left by an earlier run");
  Write("z.dll", "z1");
  StageCopy("old.dll", "o2");
  StageCopy("z.dll", "z2");  // z.dll was not moved aside: the commit fails there

  EXPECT_THROW(TUpdaterTransaction::GlobalCommitChanges(), ENError);
  // old.dll, which sorts first, was installed before z.dll failed; the rollback returns it to
  // old.dll.~new.
  TUpdaterTransaction::GlobalRollbackChanges();

  EXPECT_EQ(Files(), (Tree{{"old.dll.~del", "left by an earlier run"},
                           {"old.dll.~new", "o2"},
                           {"z.dll", "z1"},
                           {"z.dll.~new", "z2"}}));
}

TEST_F(TransactionTest, CompletedCommitIsNotUndoneNorRepeated) {
  Write("a.dll", "a1");
  StageReplacement("a.dll", "a2");
  StageCopy("new.dll", "n2");
  TUpdaterTransaction::GlobalCommitChanges();

  // A second commit after a completed one does nothing and does not throw, and the following
  // rollback leaves the installed files alone.
  EXPECT_NO_THROW(TUpdaterTransaction::GlobalCommitChanges());
  TUpdaterTransaction::GlobalRollbackChanges();

  EXPECT_EQ(Files(), (Tree{{"a.dll", "a2"}, {"new.dll", "n2"}}));
}

TEST_F(TransactionTest, WithoutAnInstanceNothingIsRecordedNorTouched) {
  Write("a.dll", "a1");
  // With no instance, the registrations and all three global calls are no-ops, and freeing twice
  // is allowed; the helpers still rename and write on disk, which is why the staged tree is
  // compared.
  TUpdaterTransaction::GlobalFreeInstance();
  StageReplacement("a.dll", "a2");
  const Tree staged = Files();

  TUpdaterTransaction::GlobalCommitChanges();
  EXPECT_EQ(Files(), staged);
  TUpdaterTransaction::GlobalFreeInstance();
  TUpdaterTransaction::GlobalRollbackChanges();
  EXPECT_EQ(Files(), staged);
}

TEST_F(TransactionTest, InitInstanceStartsAnEmptyTransaction) {
  Write("a.dll", "a1");
  StageReplacement("a.dll", "a2");
  const Tree staged = Files();

  // Re-initialising drops the earlier registrations, so the commit that follows finds nothing to
  // do.
  TUpdaterTransaction::GlobalInitInstance(fs_);
  TUpdaterTransaction::GlobalCommitChanges();

  EXPECT_EQ(Files(), staged);
}

TEST(ForceDeleteFileTest, ClearsTheReadOnlyBitAndDeletes) {
  TempDir dir;
  const std::string file = dir.WriteFile("a.dll", "a");
  stdfs::permissions(file, stdfs::perms::owner_write, stdfs::perm_options::remove);
  FaultyFileSystem fs;

  ForceDeleteFile(file, fs);

  EXPECT_FALSE(stdfs::exists(file));
  // The read-only bit is cleared through the file system exactly once before the deletion.
  EXPECT_EQ(fs.Calls(FsOp::SetReadOnly), 1u);
}

TEST(ForceDeleteFileTest, AFailedDeletionIsIgnored) {
  TempDir dir;
  const std::string file = dir.WriteFile("a.dll", "a");
  FaultyFileSystem fs;
  // A failed deletion is swallowed, and the file stays in place.
  fs.FailOn(FsOp::DeleteFile, 1, ETXTBSY);

  EXPECT_NO_THROW(ForceDeleteFile(file, fs));
  EXPECT_TRUE(stdfs::exists(file));
}

// A missing file, unlike a failed deletion, raises EOSError with ENOENT and its system message.
TEST(ForceDeleteFileTest, AMissingFileRaisesTheSystemError) {
  TempDir dir;
  try {
    ForceDeleteFile(dir / "missing.dll", platform::RealFileSystem());
    FAIL() << "no error";
  } catch (const EOSError& e) {
    EXPECT_EQ(e.ErrorCode(), ENOENT);
    EXPECT_EQ(e.Message(), std::generic_category().message(ENOENT));
  }
}

}  // namespace
}  // namespace xel2
