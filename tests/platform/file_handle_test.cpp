#include "platform/file_handle.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <system_error>
#include <utility>

#include "support/temp_dir.h"

namespace xel2::platform {
namespace {

using Dir = xel2::testing::TempDir;

std::string ReadAll(ReadOnlyFile& file) {
  std::string out;
  char buffer[3];
  while (const size_t n = file.Read(buffer, sizeof buffer)) out.append(buffer, n);
  return out;
}

TEST(FileHandle, ReadsWholeFileFoundIgnoringCase) {
  Dir dir;
  dir.WriteFile("Sub/Data.bin", std::string("ab\0cdefg", 8));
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
  EXPECT_EQ(st.st_mode & 0711, 0600u);
}

TEST(FileHandle, AppendFailureAnswersFalse) {
  Dir dir;
  dir.WriteFile("file", "x");
  EXPECT_FALSE(AppendToFile(dir / "missing/log.txt", "x"));
  EXPECT_FALSE(AppendToFile(dir / "file/log.txt", "x"));
  EXPECT_FALSE(AppendToFile(dir.Path(), "x"));
}

TEST(FileHandle, CreateDirectoriesMakesParentsAndReusesExistingSpelling) {
  Dir dir;
  dir.WriteFile("Existing/keep", "x");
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
  EXPECT_FALSE(CreateDirectories(""));
}

}  // namespace
}  // namespace xel2::platform
