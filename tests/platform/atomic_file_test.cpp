/*
 * Tests WriteFileAtomically, which writes into a temporary beside the target, flushes it, renames
 * it over the target and then flushes the folder. It also tests RemoveStaleTemporaries, which
 * clears temporaries a killed writer left behind. ScriptedCalls replaces AtomicWriteCalls to fail
 * or shorten write, fsync and rename on cue, and passes everything else to the real calls. The
 * checks show that a failure before the rename leaves the old file and no temporary, that errors
 * carry their errno and the path, and how the file mode is chosen.
 */
#include "platform/atomic_file.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "support/temp_dir.h"

namespace xel2::platform {
namespace {

// Fails the writer's calls as a test scripts them; the rest goes to the real calls.
class ScriptedCalls : public AtomicWriteCalls {
 public:
  size_t bytesBeforeFailure = SIZE_MAX;  // the write after these many bytes fails
  int writeError = ENOSPC;
  size_t maxChunk = SIZE_MAX;  // short writes
  bool interruptFirstWrite = false;
  bool zeroWrite = false;
  int failingFsync = 0;  // 1-based number of the fsync call that fails; 0 for none
  int renameError = 0;
  int fsyncCalls = 0;

  ssize_t Write(int fd, const void* data, size_t size) override {
    // Only the first call fails, with EINTR, which the writer must retry.
    if (interruptFirstWrite) {
      interruptFirstWrite = false;
      errno = EINTR;
      return -1;
    }
    // Reports zero bytes written on every call; the writer reports this as no space, as the
    // failure cases below expect.
    if (zeroWrite) return 0;
    if (written_ >= bytesBeforeFailure) {
      errno = writeError;
      return -1;
    }
    // Each write is capped at maxChunk and at the bytes left before the failure point, so the
    // failing call lands exactly there. With bytesBeforeFailure 5000, a 20000-byte write returns
    // 5000 and the next call fails.
    size = std::min({size, maxChunk, bytesBeforeFailure - written_});
    const ssize_t n = AtomicWriteCalls::Write(fd, data, size);
    // Only bytes actually written move toward the failure point.
    if (n > 0) written_ += static_cast<size_t>(n);
    return n;
  }
  int Fsync(int fd) override {
    // Every fsync is counted, failed or not, so a test can check how many the writer made.
    if (++fsyncCalls == failingFsync) {
      errno = EIO;
      return -1;
    }
    return AtomicWriteCalls::Fsync(fd);
  }
  int Rename(const char* from, const char* to) override {
    if (renameError != 0) {
      errno = renameError;
      return -1;
    }
    return AtomicWriteCalls::Rename(from, to);
  }

 private:
  size_t written_ = 0;
};

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  return names;
}

mode_t ModeOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(stat(path.c_str(), &st), 0);
  // Keeps the permission and special bits and drops the file-type bits.
  return st.st_mode & 07777;
}

TEST(AtomicFile, CreatesANewFileWithTheGivenModeAndNothingElse) {
  testing::TempDir dir;
  // A known mask keeps the result independent of the runner's own; 0640 with 022 masked off is
  // still 0640.
  const mode_t oldMask = umask(022);
  WriteFileAtomically(dir / "new.reg", "contents", 0640);
  umask(oldMask);
  EXPECT_EQ(dir.ReadFile("new.reg"), "contents");
  EXPECT_EQ(ModeOf(dir / "new.reg"), 0640u);
  // After success only the target remains, with no temporary left in the folder.
  EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"new.reg"});
}

TEST(AtomicFile, ReplacesAnExistingFileKeepingItsMode) {
  testing::TempDir dir;
  // The old contents are longer than the new, so any leftover tail would show up.
  const std::string path = dir.WriteFile("user.reg", "old contents that are longer");
  ASSERT_EQ(chmod(path.c_str(), 0604), 0);
  // For an existing file the 0600 given here is ignored and its 0604 is kept.
  WriteFileAtomically(path, "new", 0600);
  EXPECT_EQ(dir.ReadFile("user.reg"), "new");
  EXPECT_EQ(ModeOf(path), 0604u);
  EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"user.reg"});
}

TEST(AtomicFile, ShortAndInterruptedWritesStillWriteEverything) {
  testing::TempDir dir;
  ScriptedCalls calls;
  // Chunks of 7 bytes turn 1000 bytes into 143 writes, 142 full and one of 6, after a first call
  // that fails with EINTR.
  calls.maxChunk = 7;
  calls.interruptFirstWrite = true;
  const std::string contents(1000, 'x');
  WriteFileAtomically(dir / "f", contents, 0644, calls);
  EXPECT_EQ(dir.ReadFile("f"), contents);
}

TEST(AtomicFile, AFailureBeforeTheRenameLeavesTheOldFileIntact) {
  struct Case {
    const char* what;
    std::function<void(ScriptedCalls&)> script;
    std::errc error;
  };
  // Each case fails one step and expects the errno that step set, except that a write with no
  // progress is reported as no space.
  const std::vector<Case> cases = {
      {"disk full midway", [](ScriptedCalls& c) { c.bytesBeforeFailure = 5000; },
       std::errc::no_space_on_device},
      {"I/O error at once",
       [](ScriptedCalls& c) {
         c.bytesBeforeFailure = 0;
         c.writeError = EIO;
       },
       std::errc::io_error},
      {"write makes no progress", [](ScriptedCalls& c) { c.zeroWrite = true; },
       std::errc::no_space_on_device},
      {"flush fails", [](ScriptedCalls& c) { c.failingFsync = 1; }, std::errc::io_error},
      {"rename fails", [](ScriptedCalls& c) { c.renameError = EXDEV; },
       std::errc::cross_device_link},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir dir;
    const std::string path = dir.WriteFile("user.reg", "the old contents");
    ScriptedCalls calls;
    c.script(calls);
    try {
      // 20000 bytes, well past the 5000 at which the disk-full case fails.
      WriteFileAtomically(path, std::string(20000, 'n'), 0600, calls);
      ADD_FAILURE() << "no error";
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code(), c.error);
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
    EXPECT_EQ(dir.ReadFile("user.reg"), "the old contents");
    // The temporary is removed on every failure, so the folder holds only the target.
    EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"user.reg"});
  }
}

TEST(AtomicFile, AFailedFolderFlushAfterTheRenameIsNoFailure) {
  testing::TempDir dir;
  const std::string path = dir.WriteFile("f", "old");
  ScriptedCalls calls;
  calls.failingFsync = 2;  // the first flushes the file, the second the folder
  WriteFileAtomically(path, "new", 0644, calls);
  // Both fsyncs are made, and the second one failing still counts as success because the rename
  // has already put the new contents in place.
  EXPECT_EQ(calls.fsyncCalls, 2);
  EXPECT_EQ(dir.ReadFile("f"), "new");
}

TEST(AtomicFile, AMissingFolderFailsWithItsError) {
  testing::TempDir dir;
  try {
    // The folder does not exist, so creating the temporary fails with ENOENT; the defaults are
    // used for mode and calls.
    WriteFileAtomically(dir / "missing/f", "x");
    FAIL() << "no error";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
    EXPECT_NE(std::string(e.what()).find(dir / "missing/f"), std::string::npos) << e.what();
  }
}

// A writer killed between creating its temporary file and renaming it leaves the file behind;
// the next writer that holds the others off removes exactly those, and nothing that merely
// looks like one.
TEST(AtomicFile, StaleTemporariesAreRemovedAndLookalikesKept) {
  testing::TempDir dir;
  const std::string target = dir.WriteFile("user.reg", "old");
  // A stale name is a dot, the target's name, .tmp- and exactly 12 lower-case hex digits.
  const std::vector<std::string> stale = {".user.reg.tmp-0123456789ab",
                                          ".user.reg.tmp-ffffffffffff"};
  const std::vector<std::string> kept = {
      ".user.reg.tmp-0123456789a",    // a digit short
      ".user.reg.tmp-0123456789abc",  // a digit more
      ".user.reg.tmp-0123456789AB",   // the writer writes lower case
      ".user.reg.tmp-0123456789ag",   // not hex
      "user.reg.tmp-0123456789ab",    // not hidden
      ".USER.REG.tmp-0123456789ab",   // another file's, on a file system that tells case
      ".other.reg.tmp-0123456789ab",  // another file's
      ".user.reg.lock",
  };
  for (const std::string& name : stale) dir.WriteFile(name, "torn");
  for (const std::string& name : kept) dir.WriteFile(name, "someone else's");
  // A directory and a symlink with stale-looking names must survive: only regular files are
  // removed.
  std::filesystem::create_directory(dir / ".user.reg.tmp-aaaaaaaaaaaa");
  std::filesystem::create_symlink(target, dir / ".user.reg.tmp-bbbbbbbbbbbb");

  RemoveStaleTemporaries(target);

  for (const std::string& name : stale) EXPECT_FALSE(std::filesystem::exists(dir / name)) << name;
  for (const std::string& name : kept) EXPECT_EQ(dir.ReadFile(name), "someone else's") << name;
  EXPECT_TRUE(std::filesystem::is_directory(dir / ".user.reg.tmp-aaaaaaaaaaaa"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / ".user.reg.tmp-bbbbbbbbbbbb"));
  EXPECT_EQ(dir.ReadFile("user.reg"), "old");
  // IsTemporaryOf tests the name alone, given the entry name and the target's file name.
  EXPECT_TRUE(IsTemporaryOf(stale[0], "user.reg"));
  EXPECT_FALSE(IsTemporaryOf(kept[0], "user.reg"));
}

}  // namespace
}  // namespace xel2::platform
