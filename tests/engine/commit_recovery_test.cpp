/*
 * Checks that commit journals read back as written and refuse any text that is not a whole version
 * 1 journal with staged names inside the folder. It then checks that RecoverInterruptedCommit
 * finishes a stopped commit whose staged files are all present, rolls it back when one is missing,
 * refuses foreign or hostile journals, and clears the journal's stale temporaries. The fixture
 * stages a folder by hand: SetAside and Stage each create a file and record its journal entry, so
 * WriteJournal must come after them. Each looping case wipes the folder and the entries first.
 */
#include "engine/commit_recovery.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/commit_journal.h"
#include "engine/transaction.h"
#include "engine_env.h"
#include "support/temp_dir.h"

namespace xel2 {
namespace {

namespace stdfs = std::filesystem;
using testing::EngineEnv;
using testing::TempDir;
using Tree = std::map<std::string, std::string>;

constexpr TActionUpdate kCopy = TActionUpdate::actCopy;
constexpr TActionUpdate kDelete = TActionUpdate::actDelete;

// An empty entry list must round-trip too: a journal with nothing staged is still a valid journal.
TEST(CommitJournalTest, AJournalReadsBackAsItWasWritten) {
  const std::vector<TJournalEntry> entries = {
      {kDelete, "a.dll.~del"}, {kCopy, "a.dll.~new"}, {kCopy, "Sub/c dat.~NEW"}};
  EXPECT_EQ(ParseJournal(FormatJournal(entries)), entries);
  EXPECT_EQ(ParseJournal(FormatJournal({})), std::vector<TJournalEntry>{});
}

// The torn cases are cut from a good journal. Cutting four bytes drops its final "end\n" line,
// cutting one drops only the last newline, and each must be refused.
TEST(CommitJournalTest, ATextThatIsNotAWholeJournalOfOursIsRefused) {
  const std::string good = FormatJournal({{kCopy, "a.dll.~new"}});
  const struct {
    const char* why;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"another program's file", "[SERVER]\nURL=http://x/\n"},
      {"torn before its end", good.substr(0, good.size() - 4)},
      {"without its last line end", good.substr(0, good.size() - 1)},
      {"an unknown action", "XEL2 commit journal 1\nmove\ta.dll.~new\nend\n"},
      {"an action without a name", "XEL2 commit journal 1\ncopy\nend\n"},
      {"a line after the end", good + "copy\tb.dll.~new\n"},
      {"another version", "XEL2 commit journal 2\nend\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_FALSE(ParseJournal(c.text).has_value());
  }
}

// Each name is checked twice: directly by IsJournalName, and inside a hand-built journal, so
// ParseJournal must apply the same rule. The accepted names show the rule: the suffix must match
// the action, in either case, after a non-empty stem, in a relative path with plain components.
TEST(CommitJournalTest, OnlyStagedNamesInsideTheFolderAreJournalled) {
  const struct {
    std::string name;
    TActionUpdate action;
    bool accepted;
  } cases[] = {
      {"a.dll.~new", kCopy, true},
      {"Sub/deeper/c.dat.~del", kDelete, true},
      {"a.dll.~NEW", kCopy, true},
      {"a.dll.~del", kCopy, false},
      {"a.dll", kDelete, false},
      {".~new", kCopy, false},
      {"/etc/passwd.~new", kCopy, false},
      {"../outside.~new", kCopy, false},
      {"Sub/../../outside.~del", kDelete, false},
      {"./a.dll.~new", kCopy, false},
      {"Sub//a.dll.~new", kCopy, false},
      {"Sub\\a.dll.~new", kCopy, false},
      {"a\tb.~new", kCopy, false},
      {std::string("a\0b.~new", 8), kCopy, false},
      {"a\nb.~new", kCopy, false},
      {std::string(5000, 'x') + ".~new", kCopy, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsJournalName(c.name, c.action), c.accepted);
    // The journal's line layout is the action word, a tab, the name, then the end line. This is
    // why a tab or newline inside a name must be refused.
    const std::string journal = "XEL2 commit journal 1\n" +
                                std::string(c.action == kCopy ? "copy" : "delete") + "\t" + c.name +
                                "\nend\n";
    EXPECT_EQ(ParseJournal(journal).has_value(), c.accepted);
  }
}

// The folder prefix is stripped, doubled separators are collapsed and backslashes become slashes.
// A sibling folder that only shares the prefix, such as "/p/program", or a path climbing out with
// "..", gives no name.
TEST(CommitJournalTest, NamesAreTakenRelativeToTheFolder) {
  EXPECT_EQ(JournalName("/p/prog/", "/p/prog//Sub\\a.dll.~new", kCopy), "Sub/a.dll.~new");
  EXPECT_EQ(JournalName("/p/prog", "/p/prog/a.dll.~del", kDelete), "a.dll.~del");
  EXPECT_EQ(JournalName("/p/prog", "/p/program/a.dll.~new", kCopy), std::nullopt);
  EXPECT_EQ(JournalName("/p/prog", "/p/prog/../a.dll.~new", kCopy), std::nullopt);
}

// A program folder in the middle of a commit that stopped, staged by hand the way the engines
// stage: old contents set aside as hard links, new ones written as ".~new".
class CommitRecoveryTest : public ::testing::Test {
 protected:
  std::string Prog() const { return dir_ / "prog"; }
  std::string Path(const std::string& name) const { return Prog() + "/" + name; }
  void Write(const std::string& name, const std::string& contents) {
    dir_.WriteFile("prog/" + name, contents);
  }
  // A hard link keeps the old contents under the original name as well, so both names exist until
  // recovery settles them.
  void SetAside(const std::string& name) {
    stdfs::create_hard_link(Path(name), Path(name + ".~del"));
    entries_.push_back({kDelete, name + ".~del"});
  }
  void Stage(const std::string& name, const std::string& contents) {
    Write(name + ".~new", contents);
    entries_.push_back({kCopy, name + ".~new"});
  }
  // The journal lies in the program folder itself, so Files() lists it. A tree without it shows
  // that recovery removed it.
  void WriteJournal() { Write(std::string(kCommitJournalName), FormatJournal(entries_)); }
  TRecoveryOutcome Recover() {
    return RecoverInterruptedCommit(Prog(), platform::RealFileSystem());
  }

  // Every file below the program folder with its contents, the journal included.
  Tree Files() const {
    Tree tree;
    for (const auto& entry : stdfs::recursive_directory_iterator(Prog()))
      if (entry.is_regular_file() || entry.is_symlink())
        tree[stdfs::relative(entry.path(), Prog()).string()] =
            entry.is_symlink()
                ? "-> link"
                : dir_.ReadFile("prog/" + stdfs::relative(entry.path(), Prog()).string());
    return tree;
  }

  // a.dll and Sub/c.dat replaced, gone.txt deleted, new.dll added; keep.ini untouched.
  void StageTheUpdate() {
    Write("a.dll", "a1");
    Write("gone.txt", "g1");
    Write("Sub/c.dat", "c1");
    Write("keep.ini", "k1");
    SetAside("a.dll");
    Stage("a.dll", "a2");
    SetAside("gone.txt");
    SetAside("Sub/c.dat");
    Stage("Sub/c.dat", "c2");
    Stage("new.dll", "n2");
  }

  EngineEnv env_;
  TempDir dir_;
  std::vector<TJournalEntry> entries_;
};

// Without a journal the staged leftovers are not guessed at: every file stays and nothing is
// logged.
TEST_F(CommitRecoveryTest, WithoutAJournalNothingIsTouched) {
  StageTheUpdate();
  const Tree before = Files();
  EXPECT_EQ(Recover(), TRecoveryOutcome::kNoJournal);
  EXPECT_EQ(Files(), before);
  EXPECT_TRUE(env_.LogLines().empty());
}

// The expected tree holds no ".~del" or ".~new" file and no journal. So completing must install
// every staged file, drop every set-aside one and remove the journal, however far the commit got.
TEST_F(CommitRecoveryTest, ACommitWhoseFilesAreAllThereIsFinishedWhereverItStopped) {
  const Tree done = {{"a.dll", "a2"}, {"Sub/c.dat", "c2"}, {"new.dll", "n2"}, {"keep.ini", "k1"}};
  // How far the commit got before it stopped.
  const struct {
    const char* stop;
    std::vector<std::string> installed;
    bool goneDeleted;
  } cases[] = {
      {"before the first rename", {}, false},
      {"after two renames", {"Sub/c.dat", "a.dll"}, false},
      {"after every rename", {"Sub/c.dat", "a.dll", "new.dll"}, false},
      {"amid the deletions", {"Sub/c.dat", "a.dll", "new.dll"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stop);
    stdfs::remove_all(Prog());
    entries_.clear();
    StageTheUpdate();
    WriteJournal();
    // This performs the renames the commit would have done before it stopped, so recovery meets a
    // mix of installed and still-staged names.
    for (const std::string& name : c.installed) stdfs::rename(Path(name + ".~new"), Path(name));
    // The set-aside link "gone.txt.~del" still exists, so deleting the original imitates a commit
    // stopped amid its deletions.
    if (c.goneDeleted) stdfs::remove(Path("gone.txt"));

    EXPECT_EQ(Recover(), TRecoveryOutcome::kCompleted);
    EXPECT_EQ(Files(), done);
    EXPECT_TRUE(env_.Logged("Interrupted update completed: 6 staged files"));
  }
}

// With new.dll.~new gone the commit cannot be finished. Old contents come back even for Sub/c.dat,
// already renamed over, from its ".~del" link, and new.dll must not appear.
TEST_F(CommitRecoveryTest, ACommitMissingAStagedFileIsRolledBack) {
  const Tree before = {
      {"a.dll", "a1"}, {"gone.txt", "g1"}, {"Sub/c.dat", "c1"}, {"keep.ini", "k1"}};
  const struct {
    const char* stop;
    std::vector<std::string> installed;
  } cases[] = {
      {"before the first rename", {}},
      {"after a rename", {"Sub/c.dat"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stop);
    stdfs::remove_all(Prog());
    entries_.clear();
    StageTheUpdate();
    WriteJournal();
    for (const std::string& name : c.installed) stdfs::rename(Path(name + ".~new"), Path(name));
    stdfs::remove(Path("new.dll.~new"));

    EXPECT_EQ(Recover(), TRecoveryOutcome::kRolledBack);
    EXPECT_EQ(Files(), before);
    EXPECT_TRUE(env_.Logged("Interrupted update rolled back: 6 staged files"));
  }
}

// Here setting aside is a rename, so a.dll itself is missing. Rolling back must rename a.dll.~del
// back rather than merely drop the link.
TEST_F(CommitRecoveryTest, AJournalOfAFileSystemWithoutLinksIsSettledToo) {
  Write("a.dll", "a1");
  stdfs::rename(Path("a.dll"), Path("a.dll.~del"));
  entries_.push_back({kDelete, "a.dll.~del"});
  Stage("a.dll", "a2");
  Stage("b.dll", "b2");
  WriteJournal();
  stdfs::remove(Path("b.dll.~new"));

  EXPECT_EQ(Recover(), TRecoveryOutcome::kRolledBack);
  EXPECT_EQ(Files(), (Tree{{"a.dll", "a1"}}));
}

// Each hostile journal must be removed and logged with its full path. The files beyond the folder
// must keep their contents, whether reached by "..", an absolute name, a folder link or a staged
// name that is itself a link.
TEST_F(CommitRecoveryTest, AForeignOrHostileJournalIsRefusedAndNothingOutsideIsTouched) {
  const std::string outside = dir_.WriteFile("outside/victim.dll", "must stay");
  dir_.WriteFile("outside/victim.dll.~new", "must stay too");
  stdfs::create_directories(Prog());
  stdfs::create_directory_symlink(dir_ / "outside", Path("linked"));
  stdfs::create_symlink(outside + ".~new", Path("pointer.~new"));
  const struct {
    const char* why;
    std::string text;
  } cases[] = {
      {"not a journal", "hello\n"},
      {"a name that climbs out", "XEL2 commit journal 1\ncopy\t../outside/victim.dll.~new\nend\n"},
      {"an absolute name", "XEL2 commit journal 1\ncopy\t" + outside + ".~new\nend\n"},
      {"a name through a link leading outside",
       "XEL2 commit journal 1\ncopy\tlinked/victim.dll.~new\nend\n"},
      {"a name that is a link", "XEL2 commit journal 1\ncopy\tpointer.~new\nend\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Write(std::string(kCommitJournalName), c.text);
    EXPECT_EQ(Recover(), TRecoveryOutcome::kRefused);
    EXPECT_FALSE(stdfs::exists(Path(std::string(kCommitJournalName))));
    EXPECT_EQ(dir_.ReadFile("outside/victim.dll"), "must stay");
    EXPECT_EQ(dir_.ReadFile("outside/victim.dll.~new"), "must stay too");
    EXPECT_TRUE(env_.Logged("Commit journal refused: " + Path(std::string(kCommitJournalName))));
  }

  // A journal that is itself a link: the link goes, what it points at stays.
  const std::string elsewhere =
      dir_.WriteFile("outside/journal", FormatJournal({{kCopy, "a.dll.~new"}}));
  // The journal name now points outside, so refusing it must remove the link itself without
  // following it.
  stdfs::create_symlink(elsewhere, Path(std::string(kCommitJournalName)));
  EXPECT_EQ(Recover(), TRecoveryOutcome::kRefused);
  EXPECT_FALSE(stdfs::is_symlink(Path(std::string(kCommitJournalName))));
  EXPECT_TRUE(stdfs::exists(elsewhere));
}

// A commit killed while its journal was being written leaves only the journal's temporary
// file; the next start removes it, with or without a journal to settle, and keeps what only
// resembles one.
TEST_F(CommitRecoveryTest, TheJournalsStaleTemporaryIsRemovedByTheNextStart) {
  // The stale temporary must go both when there is no journal and when one is settled beside it.
  for (const bool journalled : {false, true}) {
    SCOPED_TRACE(journalled ? "beside a journal" : "without a journal");
    stdfs::remove_all(Prog());
    entries_.clear();
    StageTheUpdate();
    if (journalled) WriteJournal();
    // Only the hidden journal name followed by ".tmp-" and a twelve-character suffix counts as the
    // journal's temporary. The two files after it differ in the suffix or in the leading dot, and
    // must stay.
    Write(".xel2-commit.~jrn.tmp-1234567890ab", "XEL2 commit journal 1\ncopy\ta.dl");
    Write(".xel2-commit.~jrn.tmp-note", "not a temporary of the journal");
    Write("xel2-commit.~jrn.tmp-1234567890ab", "not hidden: not one either");

    EXPECT_EQ(Recover(), journalled ? TRecoveryOutcome::kCompleted : TRecoveryOutcome::kNoJournal);
    EXPECT_FALSE(stdfs::exists(Path(".xel2-commit.~jrn.tmp-1234567890ab")));
    EXPECT_TRUE(stdfs::exists(Path(".xel2-commit.~jrn.tmp-note")));
    EXPECT_TRUE(stdfs::exists(Path("xel2-commit.~jrn.tmp-1234567890ab")));
  }
}

}  // namespace
}  // namespace xel2
