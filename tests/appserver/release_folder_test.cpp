/*
 * Tests how client-supplied release names are judged and opened. IsSafeRelativeName and
 * IsInsideFolder screen names and paths. TReleaseFolder opens a name case-insensitively with
 * either separator, refuses anything that resolves outside its folder, scans files by masks with
 * their CRCs, and reads pieces at an offset. Refusals come as EServerError codes.
 */
#include "appserver/release_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "appserver/error_answer.h"
#include "support/temp_dir.h"

namespace xel2::appserver {
namespace {

namespace fs = std::filesystem;
using xel2::testing::TempDir;

TEST(ReleaseNames, OnlyNamesThatStayBelowTheFolderAreSafe) {
  struct Case {
    const char* name;
    bool safe;
  };
  // A single leading backslash is accepted, and dots are fine unless a component is exactly "..".
  // Refused: empty names, a bare separator, absolute and UNC paths, drive prefixes including
  // "c:a.txt", colon streams, and control characters.
  const Case cases[] = {
      {"UPDATER.EXE", true},
      {"bin\\ServIntf.dll", true},
      {"bin/ServIntf.dll", true},
      {"\\SERVINTF.DLL", true},
      {"a..b.txt", true},
      {"...", true},
      {".\\a.txt", true},
      {"", false},
      {"\\", false},
      {"..", false},
      {"..\\outside.txt", false},
      {"bin\\..\\..\\outside.txt", false},
      {"bin/../../outside.txt", false},
      {"bin\\..", false},
      {"/etc/passwd", false},
      {"\\\\server\\share\\a.txt", false},
      {"C:\\Windows\\a.txt", false},
      {"c:a.txt", false},
      {"a.txt:stream", false},
      {"a\nb", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsSafeRelativeName(c.name), c.safe);
  }
  // An embedded NUL needs the explicit length; a char pointer would stop at it.
  EXPECT_FALSE(IsSafeRelativeName(std::string("a\0b", 3)));
}

TEST(ReleaseNames, InsideMeansStrictlyBelow) {
  // Inside means strictly below: the folder itself and a sibling sharing its prefix, such as
  // release2, are outside. Below the root "/", "/a" is inside.
  EXPECT_TRUE(IsInsideFolder("/srv/release", "/srv/release/a"));
  EXPECT_FALSE(IsInsideFolder("/srv/release", "/srv/release"));
  EXPECT_FALSE(IsInsideFolder("/srv/release", "/srv/release2/a"));
  EXPECT_FALSE(IsInsideFolder("/srv/release", "/srv/a"));
  EXPECT_TRUE(IsInsideFolder("/", "/a"));
}

class ReleaseFolderTest : public ::testing::Test {
 protected:
  ReleaseFolderTest() {
    release_.WriteFile("UPDATER.EXE", "updater");
    release_.WriteFile("bin/ServIntf.dll", "library");
    outside_.WriteFile("secret.txt", "secret");
    // The fixture has a link to an outside file, a link to an outside folder, a link to a file
    // within the folder, a link to "..", and a FIFO.
    fs::create_symlink(outside_ / "secret.txt", release_ / "leak.bpl");
    fs::create_symlink(outside_.Path(), release_ / "outdir");
    fs::create_symlink(release_ / "UPDATER.EXE", release_ / "alias.bpl");
    fs::create_symlink("..", release_ / "up");
    EXPECT_EQ(mkfifo((release_ / "pipe.dat").c_str(), 0600), 0);
  }

  // Returns 0 when Open succeeds and the error code when it throws.
  int RefusalCode(const std::string& name) {
    try {
      folder_.Open(name);
    } catch (const EServerError& e) {
      return e.Code();
    }
    return 0;
  }

  TempDir release_;
  TempDir outside_;
  TReleaseFolder folder_{release_.Path()};
};

TEST_F(ReleaseFolderTest, NamesResolveIgnoringCaseWithinTheFolder) {
  // Expected paths are built on the canonical folder path, which is what opened paths are compared
  // against.
  const std::string root = fs::canonical(release_.Path()).string();
  struct Case {
    const char* name;
    std::string path;
    TBytes contents;
  };
  const TBytes updater{'u', 'p', 'd', 'a', 't', 'e', 'r'};
  // A name differing only in case, or using backslashes and a leading separator, finds the real
  // file. The inside link keeps its own path but reads its target's bytes.
  const Case cases[] = {
      {"updater.exe", root + "/UPDATER.EXE", updater},
      {"BIN\\SERVINTF.DLL", root + "/bin/ServIntf.dll", {'l', 'i', 'b', 'r', 'a', 'r', 'y'}},
      {"\\bin\\servintf.dll", root + "/bin/ServIntf.dll", {'l', 'i', 'b', 'r', 'a', 'r', 'y'}},
      {"alias.bpl", root + "/alias.bpl", updater},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TReleaseFolder::TOpenedFile opened = folder_.Open(c.name);
    EXPECT_EQ(opened.Path, c.path);
    EXPECT_EQ(ReadFilePiece(opened.File, 0, c.contents.size()), c.contents);
  }
}

TEST_F(ReleaseFolderTest, NamesThatLeaveTheFolderAreRefused) {
  struct Case {
    std::string name;
    int code;
  };
  const std::string outsideFile = outside_ / "secret.txt";
  // Links to outside files or folders, links through "..", absolute and drive paths are refused. A
  // missing name, a directory, and the FIFO all count as not found.
  const Case cases[] = {
      {"..\\" + fs::path(outside_.Path()).filename().string() + "\\secret.txt", kErrFileRefused},
      {outsideFile, kErrFileRefused},
      {"leak.bpl", kErrFileRefused},
      {"outdir\\secret.txt", kErrFileRefused},
      {"C:\\secret.txt", kErrFileRefused},
      {"missing.txt", kErrFileNotFound},
      {"bin", kErrFileNotFound},
      {"outdir", kErrFileRefused},
      {"up\\" + fs::path(outside_.Path()).filename().string() + "\\secret.txt", kErrFileRefused},
      // A FIFO is no file to send, and opening it must not wait for a writer.
      {"pipe.dat", kErrFileNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RefusalCode(c.name), c.code);
  }
}

TEST_F(ReleaseFolderTest, TheScanLeavesOutWhatPointsOutside) {
  std::vector<std::string> skipped;
  // UPDATER.EXE matches two masks but is listed once. alias.bpl shares its bytes and so its CRC,
  // and its size is the 7 bytes of "updater". The outside link is left out and reported in
  // skipped.
  const std::vector<TReleaseFile> files = folder_.Scan({"*.bpl", "*.EXE", "UPDATER.EXE"}, skipped);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].Name, "alias.bpl");
  EXPECT_EQ(files[1].Name, "UPDATER.EXE");
  EXPECT_EQ(files[1].Size, 7u);
  EXPECT_EQ(files[1].Crc, files[0].Crc);
  EXPECT_EQ(skipped, std::vector<std::string>{"leak.bpl"});
}

TEST_F(ReleaseFolderTest, AChangedFileGetsItsNewCrc) {
  std::vector<std::string> skipped;
  // The CRC follows the file's new contents and stays the same on a later scan of unchanged
  // contents.
  const uint32_t before = folder_.Scan({"UPDATER.EXE"}, skipped).at(0).Crc;
  release_.WriteFile("UPDATER.EXE", "updater version 2");
  const uint32_t after = folder_.Scan({"UPDATER.EXE"}, skipped).at(0).Crc;
  EXPECT_NE(before, after);
  EXPECT_EQ(after, folder_.Scan({"UPDATER.EXE"}, skipped).at(0).Crc);
}

TEST_F(ReleaseFolderTest, BadMasksAreAConfigurationError) {
  std::vector<std::string> skipped;
  try {
    // A mask starting with a backslash is a configuration error, not a file error.
    folder_.Scan({"\\*.bpl"}, skipped);
    ADD_FAILURE() << "accepted";
  } catch (const EServerError& e) {
    EXPECT_EQ(e.Code(), kErrNotConfigured);
  }
}

TEST_F(ReleaseFolderTest, PiecesAreReadAtTheirOffset) {
  platform::ReadOnlyFile file = folder_.Open("UPDATER.EXE").File;
  // "updater" is 7 bytes long. Offset 2, length 3 reads "dat"; offset 7, length 0 reads nothing;
  // offset 5, length 3 would end at 8, past the end, and throws.
  EXPECT_EQ(ReadFilePiece(file, 2, 3), (TBytes{'d', 'a', 't'}));
  EXPECT_TRUE(ReadFilePiece(file, 7, 0).empty());
  EXPECT_THROW(ReadFilePiece(file, 5, 3), EServerError);
}

TEST(ReleaseFolder, MustBeAnExistingFolder) {
  TempDir dir;
  dir.WriteFile("file", "x");
  // The constructor throws for a missing path and for a regular file.
  EXPECT_THROW(TReleaseFolder(dir / "missing"), std::runtime_error);
  EXPECT_THROW(TReleaseFolder(dir / "file"), std::runtime_error);
}

}  // namespace
}  // namespace xel2::appserver
