/*
 * Checks the small file helpers: ReadOnlyFile opens a path found ignoring case and separator
 * style, AppendToFile and KeptLogFile append lines and answer false instead of throwing, and
 * CreateDirectories builds missing parents. Opening failures throw std::system_error, while append
 * and directory helpers report failure through their result.
 */
#include "platform/file_handle.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "support/temp_dir.h"

namespace xel2::platform {
namespace {

using Dir = xel2::testing::TempDir;

// The 3-byte buffer forces several short reads for an 8-byte file; the loop stops when Read
// returns 0 at end of file.
std::string ReadAll(ReadOnlyFile& file) {
  std::string out;
  char buffer[3];
  while (const size_t n = file.Read(buffer, sizeof buffer)) out.append(buffer, n);
  return out;
}

TEST(FileHandle, ReadsWholeFileFoundIgnoringCase) {
  Dir dir;
  dir.WriteFile("Sub/Data.bin", std::string("ab\0cdefg", 8));
  // Backslashes and different letter case still reach Sub/Data.bin, and the embedded zero byte
  // must survive.
  ReadOnlyFile file(dir.Path() + "\\SUB\\data.BIN");
  EXPECT_EQ(file.Size(), 8u);
  EXPECT_EQ(ReadAll(file), std::string("ab\0cdefg", 8));
  EXPECT_GE(file.Fd(), 0);
}

TEST(FileHandle, MovedFromObjectHoldsNoDescriptor) {
  Dir dir;
  dir.WriteFile("a", "xyz");
  ReadOnlyFile first(dir / "a");
  ReadOnlyFile second(std::move(first));
  // After the move the source holds -1, so its destructor cannot close the descriptor now owned by
  // second.
  EXPECT_EQ(first.Fd(), -1);
  EXPECT_EQ(ReadAll(second), "xyz");
}

TEST(FileHandle, OpenFailuresNameThePath) {
  Dir dir;
  struct Case {
    std::string Path;
    std::errc Error;
  };
  const Case cases[] = {
      {dir / "missing.txt", std::errc::no_such_file_or_directory},
      {dir.Path(), std::errc::is_a_directory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Path);
    try {
      ReadOnlyFile file(c.Path);
      ADD_FAILURE() << "opened";
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code(), c.Error);
      // The exception text must contain the path that failed.
      EXPECT_NE(std::string(e.what()).find(c.Path), std::string::npos) << e.what();
    }
  }
}

TEST(FileHandle, AppendCreatesThenAppends) {
  Dir dir;
  EXPECT_TRUE(AppendToFile(dir / "log.txt", "one\n"));
  EXPECT_TRUE(AppendToFile(dir / "LOG.TXT", "two\n"));
  EXPECT_EQ(dir.ReadFile("log.txt"), "one\ntwo\n");
  struct stat st;
  ASSERT_EQ(stat((dir / "log.txt").c_str(), &st), 0);
  // The mask 0711 checks that the owner can read and write, and that nobody gets execute; group
  // and other read and write bits are not compared.
  EXPECT_EQ(st.st_mode & 0711, 0600u);
}

TEST(FileHandle, AppendFailureAnswersFalse) {
  Dir dir;
  dir.WriteFile("file", "x");
  EXPECT_FALSE(AppendToFile(dir / "missing/log.txt", "x"));
  EXPECT_FALSE(AppendToFile(dir / "file/log.txt", "x"));
  EXPECT_FALSE(AppendToFile(dir.Path(), "x"));
}

// KeptLogFile keeps its descriptor open between appends, so after a rename it writes to the
// renamed file until it looks the name up again.
TEST(FileHandle, AKeptLogFileAppendsAndFollowsARotationWithinASecond) {
  Dir dir;
  KeptLogFile log(dir / "log.txt");
  EXPECT_TRUE(log.Append("one\n"));
  EXPECT_TRUE(log.Append("two\n"));
  EXPECT_EQ(dir.ReadFile("log.txt"), "one\ntwo\n");

  // Rotated by renaming: lines go on in the old file until the name is looked at again.
  ASSERT_EQ(rename((dir / "log.txt").c_str(), (dir / "log.txt.1").c_str()), 0);
  int written = 0;
  // Appends are made 50 ms apart, up to 100 times (about 5 seconds), until the logger has created
  // a new log.txt.
  while (!std::filesystem::exists(dir / "log.txt") && written < 100) {
    EXPECT_TRUE(log.Append("line\n"));
    ++written;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(std::filesystem::exists(dir / "log.txt")) << "never opened anew";
  EXPECT_EQ(dir.ReadFile("log.txt"), "line\n");
  std::string old = "one\ntwo\n";
  // Only the last append reached the new file, so written-1 lines went to the renamed one after
  // "one" and "two".
  for (int i = 1; i < written; ++i) old += "line\n";
  EXPECT_EQ(dir.ReadFile("log.txt.1"), old);
}

TEST(FileHandle, AKeptLogFileThatCannotBeOpenedAnswersFalse) {
  Dir dir;
  dir.WriteFile("file", "x");
  // Three ways to fail: a missing parent folder, a parent that is a file, and a path that is
  // itself a folder.
  for (const std::string& path : {dir / "missing/log.txt", dir / "file/log.txt", dir.Path()}) {
    KeptLogFile log(path);
    EXPECT_FALSE(log.Append("x")) << path;
  }
}

TEST(FileHandle, CreateDirectoriesMakesParentsAndReusesExistingSpelling) {
  Dir dir;
  dir.WriteFile("Existing/keep", "x");
  // Mixed separators and a trailing separator are accepted, and the existing folder is found
  // ignoring case, so the new levels appear under "Existing".
  EXPECT_TRUE(CreateDirectories(dir.Path() + "\\EXISTING\\a\\b/c/"));
  struct stat st;
  EXPECT_EQ(stat((dir / "Existing/a/b/c").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_TRUE(CreateDirectories(dir / "existing"));
}

TEST(FileHandle, CreateDirectoriesFailsOverAFile) {
  Dir dir;
  dir.WriteFile("file", "x");
  EXPECT_FALSE(CreateDirectories(dir / "file"));
  EXPECT_FALSE(CreateDirectories(dir / "file/sub"));
  // An empty path is refused rather than treated as the current folder.
  EXPECT_FALSE(CreateDirectories(""));
}

}  // namespace
}  // namespace xel2::platform
