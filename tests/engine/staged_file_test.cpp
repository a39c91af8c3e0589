/*
 * Tests TStagedFileWriter, which creates a staged ".~new" file through an IFileSystem, appends
 * pieces to it and keeps their total size and CRC32. An existing file of the same name, found in
 * any letter case, is replaced rather than written through a symbolic link. The new file takes the
 * permission bits it is given, or the default the umask allows when none are given. Failures
 * surface as std::system_error carrying the path.
 */
#include "engine/staged_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "support/temp_dir.h"
#include "util/sys_utils.h"

namespace xel2 {
namespace {

// The umask can only be read by setting it, so it is set to 0 and at once restored to the value
// that call returned.
mode_t CurrentUmask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

// A view over the string's bytes; it stays valid only while text lives, which covers each Append
// call below.
std::span<const uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

TEST(StagedFileWriterTest, WritesThePiecesInOrderAndKeepsTheirCrc) {
  testing::TempDir dir;
  TStagedFileWriter file(platform::RealFileSystem(), dir / "a.bpl.~new", std::nullopt);
  file.Append(Bytes("1234"));
  file.Append(Bytes(""));
  file.Append(Bytes("56789"));
  file.Close();
  file.Close();

  EXPECT_EQ(dir.ReadFile("a.bpl.~new"), "123456789");
  EXPECT_EQ(file.Size(), 9u);
  // 0xCBF43926 is the well-known CRC-32 check value for "123456789"; the empty piece and the
  // second Close leave both the contents and the CRC unchanged.
  EXPECT_EQ(file.CRC32(), 0xCBF43926u);
}

TEST(StagedFileWriterTest, ReplacesWhatIsThereAndNeverWritesThroughALink) {
  testing::TempDir dir;
  dir.WriteFile("old.~new", "a longer earlier attempt");
  dir.WriteFile("outside/victim", "untouched");
  std::filesystem::create_symlink(dir / "outside/victim", dir / "link.~new");
  // "OLD.~NEW" must land on the existing old.~new, and link.~new must become a regular file while
  // the link's target keeps its contents.
  for (const char* name : {"old.~new", "link.~new", "OLD.~NEW"}) {
    SCOPED_TRACE(name);
    TStagedFileWriter file(platform::RealFileSystem(), dir / name, std::nullopt);
    file.Append(Bytes("new"));
    file.Close();
  }

  EXPECT_EQ(dir.ReadFile("old.~new"), "new") << "an existing name is found in any case";
  EXPECT_FALSE(std::filesystem::is_symlink(dir / "link.~new"));
  EXPECT_EQ(dir.ReadFile("link.~new"), "new");
  EXPECT_EQ(dir.ReadFile("outside/victim"), "untouched");
}

// The server sends no permission bits: the staged copy takes those of the file it replaces
// exactly (an executable must stay one, whatever the umask), a new file the default.
TEST(StagedFileWriterTest, TakesThePermissionBitsItIsGiven) {
  testing::TempDir dir;
  const struct {
    const char* Name;
    std::optional<mode_t> Mode;
    mode_t Expected;
  } cases[] = {
      {"program.~new", 0755, 0755},
      {"secret.~new", 0600, 0600},
      {"new.~new", std::nullopt, static_cast<mode_t>(0666 & ~CurrentUmask())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TStagedFileWriter file(platform::RealFileSystem(), dir / c.Name, c.Mode);
    file.Append(Bytes("x"));
    file.Close();
    struct stat st;
    ASSERT_EQ(stat((dir / c.Name).c_str(), &st), 0);
    // The mask 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type
    // bits.
    EXPECT_EQ(st.st_mode & 07777, c.Expected);
  }
}

// The constructor itself opens the file, so a missing parent folder throws ENOENT before any
// Append, and the message names the path.
TEST(StagedFileWriterTest, AFolderThatIsMissingFailsNamingThePath) {
  testing::TempDir dir;
  try {
    TStagedFileWriter file(platform::RealFileSystem(), dir / "missing/a.~new", std::nullopt);
    ADD_FAILURE() << "created";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code().value(), ENOENT);
    EXPECT_NE(std::string(e.what()).find("missing/a.~new"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace xel2
