/*
 * Tests the file system interface against a real temporary folder and against FaultyFileSystem, a
 * wrapper that counts calls and fails a chosen one. Every path is looked up ignoring letter case
 * and with backslashes accepted; existing entries keep their spelling when replaced or
 * overwritten. Failures throw std::system_error carrying the errno and, in the checked cases, the
 * path. Renames, hard links and copies with the flag set never replace an existing target, and
 * failed copies leave no partial file behind.
 */
#include "platform/file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/rename.h"
#include "support/faulty_file_system.h"
#include "support/temp_dir.h"

namespace xel2::platform {
namespace {

using Dir = xel2::testing::TempDir;
using xel2::testing::FaultyFileSystem;
using xel2::testing::FsOp;

// The 07777 mask keeps the permission bits together with setuid, setgid and sticky, dropping the
// file type.
mode_t ModeOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Builds a TDateTime from parts, recording a test failure instead of throwing when a part is
// invalid.
TDateTime MakeTime(int year, int month, int day, int hour, int minute, int second, int ms) {
  TDateTime value = 0;
  EXPECT_TRUE(TryEncodeDateTime({year, month, day}, {hour, minute, second, ms}, value));
  return value;
}

// Reduces listing results to names so whole lists, including their order, can be compared.
std::vector<std::string> Names(const std::vector<DirEntry>& entries) {
  std::vector<std::string> names;
  for (const DirEntry& e : entries) names.push_back(e.Name);
  return names;
}

// Runs f, expecting a std::system_error with the given errno; answers its text.
template <typename F>
std::string ExpectError(std::errc error, F&& f) {
  try {
    f();
    ADD_FAILURE() << "no error";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), error) << e.what();
    return e.what();
  }
  // Reached only when f did not throw; the failure has already been added.
  return {};
}

class FileSystemTest : public ::testing::Test {
 protected:
  // Each test runs against the real implementation in its own temporary folder.
  IFileSystem& fs_ = RealFileSystem();
  Dir dir_;
};

TEST_F(FileSystemTest, ExistenceQueriesIgnoreCaseAndSeparators) {
  dir_.WriteFile("Bin/ServIntf.dll", "x");
  // A dangling link exists as an entry but is neither a file nor a folder.
  ASSERT_EQ(symlink("nowhere", (dir_ / "Dangling").c_str()), 0);
  struct Case {
    std::string Path;
    bool Exists, File, Folder;
  };
  const Case cases[] = {
      {dir_.Path() + "\\BIN\\servintf.DLL", true, true, false},
      {dir_ / "bin", true, false, true},
      {dir_ / "bin/missing", false, false, false},
      {dir_ / "dangling", true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Path);
    EXPECT_EQ(fs_.Exists(c.Path), c.Exists);
    EXPECT_EQ(fs_.FileExists(c.Path), c.File);
    EXPECT_EQ(fs_.DirectoryExists(c.Path), c.Folder);
  }
}

TEST_F(FileSystemTest, RenameMovesAndFindsTheSourceIgnoringCase) {
  dir_.WriteFile("Old.txt", "data");
  fs_.Rename(dir_ / "OLD.TXT", dir_.Path() + "\\New.txt");
  EXPECT_FALSE(fs_.Exists(dir_ / "Old.txt"));
  EXPECT_EQ(dir_.ReadFile("New.txt"), "data");
}

TEST_F(FileSystemTest, RenameNeverReplacesAnExistingTarget) {
  dir_.WriteFile("a.txt.~new", "new");
  dir_.WriteFile("A.txt", "old");
  // "a.txt" is another entry than the source even though it is spelled differently.
  for (const char* target : {"A.txt", "a.txt"}) {
    SCOPED_TRACE(target);
    // The error must name the source, and neither file may change, whether the target is spelled
    // as stored or differently.
    const std::string text = ExpectError(std::errc::file_exists,
                                         [&] { fs_.Rename(dir_ / "a.txt.~new", dir_ / target); });
    EXPECT_NE(text.find("a.txt.~new"), std::string::npos) << text;
    EXPECT_EQ(dir_.ReadFile("a.txt.~new"), "new");
    EXPECT_EQ(dir_.ReadFile("A.txt"), "old");
  }
}

TEST_F(FileSystemTest, AHardLinkIsASecondNameThatNeverReplaces) {
  dir_.WriteFile("Prog.exe", "old");
  dir_.WriteFile("other.exe.~del", "stale");
  // The first argument is the existing file and the second the new name, looked up ignoring case
  // on the first.
  fs_.CreateHardLink(dir_ / "PROG.EXE", dir_ / "Prog.exe.~del");
  EXPECT_EQ(dir_.ReadFile("Prog.exe"), "old");
  EXPECT_EQ(dir_.ReadFile("Prog.exe.~del"), "old");
  // SameFile compares the underlying files, so two names of one hard link match while another file
  // or a missing path does not.
  EXPECT_TRUE(fs_.SameFile(dir_ / "prog.exe", dir_ / "Prog.exe.~del"));
  EXPECT_FALSE(fs_.SameFile(dir_ / "Prog.exe", dir_ / "other.exe.~del"));
  EXPECT_FALSE(fs_.SameFile(dir_ / "Prog.exe", dir_ / "missing"));

  // Linking onto an existing name fails with file_exists and leaves the stale file as it was.
  ExpectError(std::errc::file_exists,
              [&] { fs_.CreateHardLink(dir_ / "Prog.exe", dir_ / "other.exe.~del"); });
  EXPECT_EQ(dir_.ReadFile("other.exe.~del"), "stale");
}

TEST_F(FileSystemTest, ReplaceFileTakesTheTargetsPlaceInOneStep) {
  dir_.WriteFile("Prog.exe", "old");
  dir_.WriteFile("prog.exe.~new", "new");
  // The extra hard link keeps the old contents reachable after the replacement.
  fs_.CreateHardLink(dir_ / "Prog.exe", dir_ / "Prog.exe.~del");
  // The target is found ignoring case, takes the source's contents under its existing spelling,
  // and the source name disappears.
  fs_.ReplaceFile(dir_ / "prog.exe.~new", dir_ / "PROG.EXE");
  // The existing spelling stays; the old contents live on under the second name only.
  EXPECT_EQ(dir_.ReadFile("Prog.exe"), "new");
  EXPECT_EQ(dir_.ReadFile("Prog.exe.~del"), "old");
  EXPECT_FALSE(fs_.Exists(dir_ / "prog.exe.~new"));

  std::filesystem::create_directories(dir_ / "folder");
  // A folder target is refused and the source stays in place with its contents.
  ExpectError(std::errc::is_a_directory,
              [&] { fs_.ReplaceFile(dir_ / "Prog.exe", dir_ / "folder"); });
  EXPECT_EQ(dir_.ReadFile("Prog.exe"), "new");
}

TEST_F(FileSystemTest, PermissionsAndWholeFilesAreWritten) {
  const std::string file = dir_.WriteFile("a.sh", "x");
  fs_.SetPermissions(dir_ / "A.SH", 0751);
  EXPECT_EQ(ModeOf(file), mode_t{0751});

  // Writing the same file twice replaces its contents; the listing below shows no leftover
  // temporary entry.
  fs_.WriteFileAtomically(dir_ / "journal", "first\n");
  fs_.WriteFileAtomically(dir_ / "journal", "second\n");
  EXPECT_EQ(dir_.ReadFile("journal"), "second\n");
  EXPECT_EQ(Names(fs_.List(dir_.Path(), "*")), (std::vector<std::string>{"a.sh", "journal"}));
}

TEST_F(FileSystemTest, RenameToAnotherCaseOfItselfChangesTheSpelling) {
  dir_.WriteFile("sub/updater.exe", "x");
  fs_.Rename(dir_ / "sub/updater.exe", dir_ / "SUB/Updater.EXE");
  // Renaming to another case of the same name changes the stored spelling; the folder part "SUB"
  // finds the existing "sub".
  EXPECT_EQ(Names(fs_.List(dir_ / "sub", "*.*")), std::vector<std::string>{"Updater.EXE"});
}

TEST_F(FileSystemTest, RenameMovesFoldersAndReportsMissingSources) {
  dir_.WriteFile("Folder/inner", "x");
  fs_.Rename(dir_ / "folder", dir_ / "Moved");
  EXPECT_EQ(dir_.ReadFile("Moved/inner"), "x");
  ExpectError(std::errc::no_such_file_or_directory,
              [&] { fs_.Rename(dir_ / "missing", dir_ / "other"); });
  // A target whose folder is missing fails with no_such_file_or_directory and leaves the source in
  // place.
  ExpectError(std::errc::no_such_file_or_directory,
              [&] { fs_.Rename(dir_ / "Moved/inner", dir_ / "nofolder/inner"); });
  EXPECT_EQ(dir_.ReadFile("Moved/inner"), "x");
}

// The fallback for file systems without RENAME_NOREPLACE keeps the same promise.
TEST_F(FileSystemTest, RenameByLinkNeverReplaces) {
  dir_.WriteFile("source", "new");
  dir_.WriteFile("target", "old");
  // RenameByLink must refuse an existing target just as Rename does, keeping both contents.
  ExpectError(std::errc::file_exists, [&] { RenameByLink(dir_ / "source", dir_ / "target"); });
  EXPECT_EQ(dir_.ReadFile("source"), "new");
  EXPECT_EQ(dir_.ReadFile("target"), "old");

  RenameByLink(dir_ / "source", dir_ / "free");
  EXPECT_FALSE(fs_.Exists(dir_ / "source"));
  EXPECT_EQ(dir_.ReadFile("free"), "new");
}

TEST_F(FileSystemTest, RenameByLinkMovesFoldersWithoutReplacing) {
  dir_.WriteFile("a/inner", "x");
  dir_.WriteFile("b/inner", "y");
  // Folders cannot be hard-linked, yet an existing folder target is still refused.
  ExpectError(std::errc::file_exists, [&] { RenameByLink(dir_ / "a", dir_ / "b"); });
  RenameByLink(dir_ / "a", dir_ / "c");
  EXPECT_EQ(dir_.ReadFile("c/inner"), "x");
  EXPECT_EQ(dir_.ReadFile("b/inner"), "y");
}

TEST_F(FileSystemTest, CopyKeepsContentsModeAndTime) {
  std::string contents;
  // 300000 bytes whose value changes with each position, so dropped, repeated or reordered blocks
  // change the copy.
  for (int i = 0; i < 300'000; ++i) contents += static_cast<char>(i * 7);
  const std::string source = dir_.WriteFile("src/Big.bin", contents);
  ASSERT_EQ(chmod(source.c_str(), 0640), 0);
  const TDateTime time = MakeTime(2021, 3, 4, 5, 6, 7, 891);
  fs_.SetModifiedTime(source, time);
  fs_.CreateDirectories(dir_ / "dst");

  // The third argument false allows overwriting; the copy must keep mode 0640 and the modified
  // time to the millisecond.
  fs_.CopyFile(dir_ / "SRC/big.bin", dir_ / "dst/Copy.bin", false);
  EXPECT_EQ(ModeOf(dir_ / "dst/Copy.bin"), 0640u);
  EXPECT_EQ(DateTimeToMs(fs_.ModifiedTime(dir_ / "dst/Copy.bin")), DateTimeToMs(time));
  EXPECT_EQ(dir_.ReadFile("dst/Copy.bin"), contents);
}

TEST_F(FileSystemTest, CopyKeepsTheReadOnlyBitAndEmptyFiles) {
  const std::string source = dir_.WriteFile("empty", "");
  fs_.SetReadOnly(source, true);
  // With true the copy refuses an existing target; here none exists, and an empty, read-only
  // source still copies.
  fs_.CopyFile(source, dir_ / "copy", true);
  EXPECT_TRUE(fs_.IsReadOnly(dir_ / "copy"));
  EXPECT_EQ(fs_.FileSize(dir_ / "copy"), 0u);
}

// Pseudo-files report size 0 and refuse copy_file_range; the read loop must take over.
TEST_F(FileSystemTest, CopyFallsBackToReadingForPseudoFiles) {
  fs_.CopyFile("/proc/self/status", dir_ / "status", false);
  // The copy must begin with "Name:", which holds only when the file's text was read and written.
  EXPECT_EQ(dir_.ReadFile("status").rfind("Name:", 0), 0u);
}

TEST_F(FileSystemTest, CopyOverwritesOrRefusesAnExistingTarget) {
  dir_.WriteFile("source", "new");
  dir_.WriteFile("Target", "old");
  ExpectError(std::errc::file_exists,
              [&] { fs_.CopyFile(dir_ / "source", dir_ / "TARGET", true); });
  EXPECT_EQ(dir_.ReadFile("Target"), "old");

  // Overwriting replaces the existing entry under its own spelling.
  fs_.CopyFile(dir_ / "source", dir_ / "TARGET", false);
  // The listing still shows "Target", so overwriting kept the stored spelling rather than adding
  // "TARGET".
  EXPECT_EQ(Names(fs_.List(dir_.Path(), "*.*")), (std::vector<std::string>{"source", "Target"}));
  EXPECT_EQ(dir_.ReadFile("Target"), "new");
}

TEST_F(FileSystemTest, FlushToDiskTakesNamesInAnySpellingAndNamesWhatItCannotFlush) {
  dir_.WriteFile("Sub/Copy.bin", "abc");
  fs_.CopyFile(dir_ / "sub/copy.bin", dir_ / "Sub/Second.bin", false);
  // Paths in any case or separator style are accepted, and an empty list does nothing.
  fs_.FlushToDisk({dir_.Path() + "\\SUB\\copy.bin", dir_ / "Sub/second.BIN"});
  fs_.FlushToDisk({});
  EXPECT_EQ(dir_.ReadFile("Sub/Second.bin"), "abc");

  ASSERT_EQ(symlink((dir_ / "Sub/Copy.bin").c_str(), (dir_ / "link").c_str()), 0);
  struct Case {
    const char* Name;
    std::errc Error;
  };
  // A staged file is never a link: one there was put by someone else, and is not followed.
  const Case cases[] = {{"missing", std::errc::no_such_file_or_directory},
                        {"link", std::errc::too_many_symbolic_link_levels}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string text = ExpectError(c.Error, [&] {
      fs_.FlushToDisk({dir_ / "Sub/Copy.bin", dir_ / c.Name});
    });
    // When one path fails the error names it, even though another path in the same call is fine.
    EXPECT_NE(text.find(dir_ / c.Name), std::string::npos) << text;
  }
}

TEST_F(FileSystemTest, FailedCopiesLeaveNothingBehind) {
  dir_.WriteFile("folder/inner", "x");
  dir_.WriteFile("out/keep", "x");
  struct Case {
    const char* From;
    const char* To;
    std::errc Error;
  };
  const Case cases[] = {
      {"missing", "out/copy", std::errc::no_such_file_or_directory},
      {"folder", "out/copy", std::errc::is_a_directory},
      {"folder/inner", "out/nofolder/copy", std::errc::no_such_file_or_directory},
      {"folder/inner", "out/keep/copy", std::errc::not_a_directory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.From) + " -> " + c.To);
    const std::string text =
        ExpectError(c.Error, [&] { fs_.CopyFile(dir_ / c.From, dir_ / c.To, false); });
    EXPECT_NE(text.find(dir_ / c.From), std::string::npos) << text;
    // After every failure the out folder holds only "keep", so no partial copy was left.
    EXPECT_EQ(Names(fs_.List(dir_ / "out", "*.*")), std::vector<std::string>{"keep"});
  }
}

TEST_F(FileSystemTest, DeleteAndRemoveFolders) {
  const std::string file = dir_.WriteFile("Sub/File.txt", "x");
  fs_.SetReadOnly(file, true);
  // DeleteFile refuses a folder, and RemoveDirectory refuses a folder that is not empty.
  ExpectError(std::errc::is_a_directory, [&] { fs_.DeleteFile(dir_ / "sub"); });
  ExpectError(std::errc::directory_not_empty, [&] { fs_.RemoveDirectory(dir_ / "sub"); });
  // A read-only file can still be deleted, found ignoring case.
  fs_.DeleteFile(dir_ / "SUB/file.TXT");
  EXPECT_FALSE(fs_.Exists(file));
  ExpectError(std::errc::no_such_file_or_directory, [&] { fs_.DeleteFile(file); });
  fs_.RemoveDirectory(dir_ / "SUB");
  EXPECT_FALSE(fs_.Exists(dir_ / "Sub"));
}

TEST_F(FileSystemTest, CreateDirectoriesMakesParentsAndRefusesFiles) {
  fs_.CreateDirectories(dir_.Path() + "\\a\\b\\c");
  EXPECT_TRUE(fs_.DirectoryExists(dir_ / "a/b/c"));
  fs_.CreateDirectories(dir_ / "A/B");
  dir_.WriteFile("file", "x");
  // Here CreateDirectories throws file_exists over a file, also when the file sits in the middle
  // of the path.
  ExpectError(std::errc::file_exists, [&] { fs_.CreateDirectories(dir_ / "file"); });
  ExpectError(std::errc::file_exists, [&] { fs_.CreateDirectories(dir_ / "file/sub"); });
}

TEST_F(FileSystemTest, ANewFileReplacesWhatIsThereKeepsItsSpellingAndReadsBack) {
  dir_.WriteFile("Old.txt", "a longer earlier text");
  // CreateFile truncates the longer existing file, keeps the spelling "Old.txt" and applies mode
  // 0750; a second Close is harmless.
  std::unique_ptr<IWritableFile> file = fs_.CreateFile(dir_ / "OLD.TXT", 0750);
  file->Write("abc", 3);
  file->Close();
  file->Close();
  EXPECT_EQ(dir_.ReadFile("Old.txt"), "abc");
  EXPECT_EQ(fs_.Permissions(dir_ / "old.txt"), 0750u);
  // Permissions answers nullopt for a missing path rather than throwing.
  EXPECT_EQ(fs_.Permissions(dir_ / "missing"), std::nullopt);

  const std::unique_ptr<IReadableFile> read = fs_.OpenForReading(dir_ / "OLD.txt");
  char buffer[8] = {};
  EXPECT_EQ(read->Read(buffer, sizeof buffer), 3u);
  EXPECT_EQ(std::string(buffer, 3), "abc");
  // A Read at end of file returns 0.
  EXPECT_EQ(read->Read(buffer, sizeof buffer), 0u);

  fs_.CreateDirectories(dir_ / "folder");
  ExpectError(std::errc::is_a_directory, [&] { fs_.CreateFile(dir_ / "folder", std::nullopt); });
  ExpectError(std::errc::is_a_directory, [&] { fs_.OpenForReading(dir_ / "folder"); });
  ExpectError(std::errc::no_such_file_or_directory, [&] { fs_.OpenForReading(dir_ / "none"); });
}

TEST_F(FileSystemTest, AFileOpenedToAppendGrowsAtItsEndAndLinksOrFoldersAreRefused) {
  ASSERT_EQ(chmod(dir_.WriteFile("Part.bin", "begun ").c_str(), 0750), 0);
  // Opening to append keeps the earlier contents and the mode set by chmod.
  std::unique_ptr<IWritableFile> file = fs_.OpenForAppend(dir_ / "PART.BIN");
  file->Write("and ended", 9);
  file->Close();
  EXPECT_EQ(dir_.ReadFile("Part.bin"), "begun and ended");
  EXPECT_EQ(fs_.Permissions(dir_ / "Part.bin"), 0750u);

  ASSERT_EQ(symlink((dir_ / "Part.bin").c_str(), (dir_ / "link.bin").c_str()), 0);
  fs_.CreateDirectories(dir_ / "folder");
  // A symbolic link is refused with ELOOP rather than followed, and the target file stays
  // unchanged.
  ExpectError(std::errc::too_many_symbolic_link_levels,
              [&] { fs_.OpenForAppend(dir_ / "link.bin"); });
  ExpectError(std::errc::is_a_directory, [&] { fs_.OpenForAppend(dir_ / "folder"); });
  ExpectError(std::errc::no_such_file_or_directory, [&] { fs_.OpenForAppend(dir_ / "none"); });
  EXPECT_EQ(dir_.ReadFile("Part.bin"), "begun and ended");
}

TEST_F(FileSystemTest, RealPathFollowsEveryLinkAndRefusesDanglingOnes) {
  fs_.CreateDirectories(dir_ / "real/sub");
  ASSERT_EQ(symlink((dir_ / "real").c_str(), (dir_ / "link").c_str()), 0);
  ASSERT_EQ(symlink((dir_ / "nowhere").c_str(), (dir_ / "dangling").c_str()), 0);
  const std::string real = fs_.RealPath(dir_ / "real");
  // The link is resolved inside a backslash path spelled in another case, giving the real folder
  // plus "/sub".
  EXPECT_EQ(fs_.RealPath(dir_.Path() + "\\LINK\\sub"), real + "/sub");
  // ".." is applied after following the link, so link/sub/.. leads back to real.
  EXPECT_EQ(fs_.RealPath(dir_ / "link/sub/.."), real);
  EXPECT_TRUE(fs_.IsSymbolicLink(dir_ / "LINK"));
  EXPECT_FALSE(fs_.IsSymbolicLink(dir_ / "real"));
  EXPECT_TRUE(fs_.IsSymbolicLink(dir_ / "dangling"));
  // IsSymbolicLink is true for a dangling link, but RealPath on it throws because nothing lies
  // behind.
  ExpectError(std::errc::no_such_file_or_directory, [&] { fs_.RealPath(dir_ / "dangling"); });
}

TEST_F(FileSystemTest, ReadOnlyBitRoundTripTouchesOnlyTheOwnerWriteBit) {
  const std::string file = dir_.WriteFile("f", "x");
  ASSERT_EQ(chmod(file.c_str(), 0664), 0);
  EXPECT_FALSE(fs_.IsReadOnly(file));
  fs_.SetReadOnly(dir_ / "F", true);
  EXPECT_TRUE(fs_.IsReadOnly(file));
  // From 0664 only the owner write bit is cleared, giving 0464; group write stays set.
  EXPECT_EQ(ModeOf(file), 0464u);
  fs_.SetReadOnly(file, false);
  EXPECT_FALSE(fs_.IsReadOnly(file));
  EXPECT_EQ(ModeOf(file), 0664u);
  ExpectError(std::errc::no_such_file_or_directory, [&] { fs_.IsReadOnly(dir_ / "missing"); });
}

TEST_F(FileSystemTest, SizeAndModifiedTimeToTheMillisecond) {
  const std::string file = dir_.WriteFile("f", "12345");
  EXPECT_EQ(fs_.FileSize(dir_ / "F"), 5u);
  ExpectError(std::errc::is_a_directory, [&] { fs_.FileSize(dir_.Path()); });
  // The times include 999 ms and 1 ms, so a rounding or truncation error in either direction
  // shows.
  const TDateTime times[] = {
      MakeTime(2024, 1, 2, 3, 4, 5, 678),
      MakeTime(2023, 7, 15, 23, 59, 59, 999),
      MakeTime(1999, 12, 31, 0, 0, 0, 1),
  };
  for (const TDateTime time : times) {
    SCOPED_TRACE(time);
    fs_.SetModifiedTime(dir_ / "F", time);
    EXPECT_EQ(DateTimeToMs(fs_.ModifiedTime(file)), DateTimeToMs(time));
  }
  ExpectError(std::errc::no_such_file_or_directory,
              [&] { fs_.SetModifiedTime(dir_ / "missing", times[0]); });
}

class ListTest : public FileSystemTest {
 protected:
  // Fixture for the listing tests: six top-level files, a folder Sub with one file, and a 4-byte
  // read-only Locked.txt.
  void SetUp() override {
    for (const char* name : {"xel2clnt.ini", "Other.INI", ".hidden", "a", "b", "ab"})
      dir_.WriteFile(name, "x");
    dir_.WriteFile("Sub/inner.ini", "x");
    fs_.SetReadOnly(dir_.WriteFile("Locked.txt", "four"), true);
  }
};

TEST_F(ListTest, MasksSelectFilesAndFoldersIncludingHiddenOnes) {
  struct Case {
    const char* Mask;
    std::vector<std::string> Expected;
  };
  // The expected lists are in case-insensitive name order; "*.*" also matches names without a dot,
  // hidden names are included, and "[!ab.]*" drops names starting with a, b or a dot.
  const Case cases[] = {
      {"*.*", {".hidden", "a", "ab", "b", "Locked.txt", "Other.INI", "Sub", "xel2clnt.ini"}},
      {"*", {".hidden", "a", "ab", "b", "Locked.txt", "Other.INI", "Sub", "xel2clnt.ini"}},
      {"*.INI", {"Other.INI", "xel2clnt.ini"}},
      {"?", {"a", "b"}},
      {"[ab]*", {"a", "ab", "b"}},
      {"[!ab.]*", {"Locked.txt", "Other.INI", "Sub", "xel2clnt.ini"}},
      {".*", {".hidden"}},
      {"SUB", {"Sub"}},
      {"nothing", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Mask);
    EXPECT_EQ(Names(fs_.List(dir_.Path(), c.Mask)), c.Expected);
  }
}

TEST_F(ListTest, EntriesCarryKindSizeTimeAndReadOnly) {
  const TDateTime time = MakeTime(2022, 2, 3, 4, 5, 6, 789);
  fs_.SetModifiedTime(dir_ / "Locked.txt", time);
  // A trailing backslash on the folder is accepted, and "[ls]*" matches Locked.txt and Sub
  // ignoring case.
  const std::vector<DirEntry> entries = fs_.List(dir_.Path() + "\\", "[ls]*");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].Name, "Locked.txt");
  EXPECT_FALSE(entries[0].IsFolder);
  EXPECT_EQ(entries[0].Size, 4u);
  EXPECT_TRUE(entries[0].ReadOnly);
  EXPECT_EQ(DateTimeToMs(entries[0].ModifiedTime), DateTimeToMs(time));
  EXPECT_EQ(entries[1].Name, "Sub");
  EXPECT_TRUE(entries[1].IsFolder);
  // A folder reports size 0 and is not read-only.
  EXPECT_EQ(entries[1].Size, 0u);
  EXPECT_FALSE(entries[1].ReadOnly);
}

TEST_F(ListTest, FolderIsFoundIgnoringCaseAndAMissingOneThrows) {
  EXPECT_EQ(Names(fs_.List(dir_ / "SUB", "*.INI")), std::vector<std::string>{"inner.ini"});
  const std::string text =
      ExpectError(std::errc::no_such_file_or_directory, [&] { fs_.List(dir_ / "missing", "*.*"); });
  EXPECT_NE(text.find(dir_ / "missing"), std::string::npos) << text;
}

TEST(FaultyFileSystem, FailsOnlyTheChosenCallAndCountsEveryCall) {
  Dir dir;
  for (const char* name : {"1", "2", "3"}) dir.WriteFile(name, name);
  FaultyFileSystem fs;
  // FailOn takes the operation, the 1-based number of the call to fail and the errno to throw.
  fs.FailOn(FsOp::Rename, 2, EACCES);
  fs.Rename(dir / "1", dir / "1.~del");
  ExpectError(std::errc::permission_denied, [&] { fs.Rename(dir / "2", dir / "2.~del"); });
  fs.Rename(dir / "3", dir / "3.~del");
  // All three renames are counted, including the failed one.
  EXPECT_EQ(fs.Calls(FsOp::Rename), 3u);
  EXPECT_EQ(fs.Calls(FsOp::CopyFile), 0u);
  // The failed call never reached the disk.
  EXPECT_EQ(dir.ReadFile("2"), "2");
  EXPECT_TRUE(fs.Exists(dir / "1.~del"));
  EXPECT_TRUE(fs.Exists(dir / "3.~del"));
  // Calls to Exists are counted too, even though queries cannot be failed.
  EXPECT_EQ(fs.Calls(FsOp::Exists), 2u);
}

TEST(FaultyFileSystem, EveryFailableOperationCanBeFailed) {
  Dir dir;
  const std::string file = dir.WriteFile("f", "x");
  FaultyFileSystem fs;
  struct Case {
    FsOp Op;
    std::function<void()> Call;
  };
  const Case cases[] = {
      {FsOp::Rename, [&] { fs.Rename(file, dir / "g"); }},
      {FsOp::CopyFile, [&] { fs.CopyFile(file, dir / "g", false); }},
      {FsOp::DeleteFile, [&] { fs.DeleteFile(file); }},
      {FsOp::RemoveDirectory, [&] { fs.RemoveDirectory(dir / "none"); }},
      {FsOp::CreateDirectories, [&] { fs.CreateDirectories(dir / "new"); }},
      {FsOp::IsReadOnly, [&] { fs.IsReadOnly(file); }},
      {FsOp::SetReadOnly, [&] { fs.SetReadOnly(file, true); }},
      {FsOp::FileSize, [&] { fs.FileSize(file); }},
      {FsOp::ModifiedTime, [&] { fs.ModifiedTime(file); }},
      {FsOp::SetModifiedTime, [&] { fs.SetModifiedTime(file, 0); }},
      {FsOp::List, [&] { fs.List(dir.Path(), "*.*"); }},
      {FsOp::RealPath, [&] { fs.RealPath(file); }},
      {FsOp::CreateFile, [&] { fs.CreateFile(dir / "g", std::nullopt); }},
      {FsOp::OpenForAppend, [&] { fs.OpenForAppend(file); }},
      {FsOp::Write, [&] { fs.CreateFile(dir / "w", std::nullopt)->Write("y", 1); }},
      {FsOp::Close, [&] { fs.CreateFile(dir / "w", std::nullopt)->Close(); }},
      {FsOp::FlushToDisk, [&] { fs.FlushToDisk({file}); }},
      {FsOp::OpenForReading, [&] { fs.OpenForReading(file); }},
      {FsOp::Read,
       [&] {
         char byte = 0;
         fs.OpenForReading(file)->Read(&byte, 1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Op));
    // Calls(op)+1 targets the next call of that operation, since counts carry over between cases;
    // in the Write and Close cases the CreateFile call before them is counted but not failed.
    fs.FailOn(c.Op, fs.Calls(c.Op) + 1, EIO);
    ExpectError(std::errc::io_error, c.Call);
  }
  // Every failed call left no trace: the file is unchanged, no g or new exists and the read-only
  // bit was not set.
  EXPECT_EQ(dir.ReadFile("f"), "x");
  EXPECT_FALSE(fs.Exists(dir / "g"));
  EXPECT_FALSE(fs.Exists(dir / "new"));
  EXPECT_FALSE(fs.IsReadOnly(file));
}

TEST(FaultyFileSystem, ResetForgetsFaultsAndCountsAndQueriesCannotFail) {
  Dir dir;
  const std::string file = dir.WriteFile("f", "x");
  FaultyFileSystem fs;
  fs.FailOn(FsOp::DeleteFile, 1, EBUSY);
  // The query operations cannot be chosen for failure and FailOn throws std::invalid_argument for
  // them.
  for (const FsOp query : {FsOp::Exists, FsOp::FileExists, FsOp::DirectoryExists,
                           FsOp::IsSymbolicLink, FsOp::Permissions})
    EXPECT_THROW(fs.FailOn(query, 1, EIO), std::invalid_argument);
  // Call numbers start at 1, so 0 is refused.
  EXPECT_THROW(fs.FailOn(FsOp::Rename, 0, EIO), std::invalid_argument);
  // Reset drops the pending DeleteFile fault and all counts, so the delete below succeeds and is
  // counted once.
  fs.Reset();
  EXPECT_EQ(fs.Calls(FsOp::DeleteFile), 0u);
  fs.DeleteFile(file);
  EXPECT_FALSE(fs.FileExists(file));
  EXPECT_EQ(fs.Calls(FsOp::DeleteFile), 1u);
}

}  // namespace
}  // namespace xel2::platform
