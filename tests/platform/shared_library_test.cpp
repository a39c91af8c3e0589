/*
 * Tests TSharedLibrary against copies of a test component placed under a temporary folder with
 * chosen modes. Load resolves the path to its canonical form. It refuses a file when the file's
 * own mode or its folder's mode lets group or others write. Each failure is a std::system_error
 * that carries an errno value and names the path. A loaded library answers Symbol until Unload,
 * which may be called twice, and FindLoaded answers only libraries the process already has loaded.
 */
#include "platform/shared_library.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#include "support/temp_dir.h"

namespace xel2::platform {
namespace {

using ::testing::HasSubstr;

namespace fs = std::filesystem;

// A library built by the project for tests (tests/com), exporting DllGetClassObject.
const std::string kLibrary = std::string(XEL2_TEST_COMPONENT_DIR) + "/counter.dll";

class SharedLibraryTest : public ::testing::Test {
 protected:
  // A copy of the test library at relative below the temporary folder, the folders on the way
  // and the file given the modes; answers its path.
  std::string Place(const std::string& relative, mode_t folderMode, mode_t fileMode) {
    // dir_ / relative is an fs::path; the return converts it to std::string.
    const fs::path path = dir_ / relative;
    fs::create_directories(path.parent_path());
    fs::copy_file(kLibrary, path, fs::copy_options::overwrite_existing);
    // Only the file and its immediate folder get the given modes; higher folders keep the
    // temporary folder's own modes.
    EXPECT_EQ(chmod(path.c_str(), fileMode), 0);
    EXPECT_EQ(chmod(path.parent_path().c_str(), folderMode), 0);
    return path;
  }

  xel2::testing::TempDir dir_;
};

TEST_F(SharedLibraryTest, LoadsATrustedFileAndFindsItsSymbols) {
  const std::string path = Place("own/lib.dll", 0700, 0600);
  TSharedLibrary library = TSharedLibrary::Load(path);
  // Path answers the canonical form, so the comparison holds even when the temporary folder lies
  // under a symbolic link.
  EXPECT_EQ(library.Path(), fs::canonical(path).string());
  EXPECT_NE(library.Symbol("DllGetClassObject"), nullptr);
  try {
    library.Symbol("NoSuchSymbol");
    ADD_FAILURE() << "no exception";
  } catch (const std::system_error& e) {
    // A missing symbol is reported as ENOSYS, with both the symbol and the library named in the
    // message.
    EXPECT_EQ(e.code().value(), ENOSYS);
    EXPECT_THAT(e.what(), HasSubstr("NoSuchSymbol"));
    EXPECT_THAT(e.what(), HasSubstr(library.Path()));
  }
  // A second Unload must do nothing; Symbol afterwards must throw instead of using a released
  // library.
  library.Unload();
  library.Unload();
  EXPECT_THROW(library.Symbol("DllGetClassObject"), std::system_error) << "nothing after unload";
}

TEST_F(SharedLibraryTest, RefusesFilesOthersCouldHaveWritten) {
  // Each case changes one thing from the 0700 folder and 0600 file that load above. reason is the
  // word the message must contain to say whether the folder or the file was refused. The sticky
  // case shows that the sticky bit does not make a writable folder acceptable.
  const struct {
    const char* name;
    const char* relative;
    mode_t folderMode;
    mode_t fileMode;
    const char* reason;
  } cases[] = {
      {"group-writable folder", "group/lib.dll", 0770, 0600, "folder"},
      {"world-writable folder", "world/lib.dll", 0777, 0600, "folder"},
      {"shared sticky folder like /tmp", "sticky/lib.dll", 01777, 0600, "folder"},
      {"group-writable file", "file-group/lib.dll", 0700, 0660, "file"},
      {"world-writable file", "file-world/lib.dll", 0700, 0602, "file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Place(c.relative, c.folderMode, c.fileMode);
    try {
      TSharedLibrary::Load(path);
      ADD_FAILURE() << "loaded";
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code().value(), EACCES);
      EXPECT_THAT(e.what(), HasSubstr(path));
      EXPECT_THAT(e.what(), HasSubstr(c.reason));
    }
  }
}

TEST_F(SharedLibraryTest, ChecksWhereALinkLeadsNotTheLink) {
  // The link sits in an owner-only folder but points into a 0777 folder; Load must judge the
  // target and name its canonical path.
  const std::string untrusted = Place("shared/lib.dll", 0777, 0600);
  fs::create_directories(dir_ / "own");
  fs::permissions(dir_ / "own", fs::perms::owner_all);
  fs::create_symlink(untrusted, dir_ / "own/link.dll");
  try {
    TSharedLibrary::Load(dir_ / "own/link.dll");
    ADD_FAILURE() << "loaded";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code().value(), EACCES);
    EXPECT_THAT(e.what(), HasSubstr(fs::canonical(untrusted).string()));
  }
}

TEST_F(SharedLibraryTest, ReportsWhatCannotBeLoaded) {
  // A folder named like a library must fail as EACCES with "not a regular file". A missing file
  // must fail as ENOENT and a text file as ENOEXEC, each with the failing name in the message.
  fs::create_directories(dir_ / "own/folder.dll");
  fs::permissions(dir_ / "own", fs::perms::owner_all);
  const std::string text = dir_.WriteFile("own/text.dll", "not a library");
  const struct {
    const char* name;
    std::string path;
    int error;
    const char* reason;
  } cases[] = {
      {"missing file", dir_ / "own/missing.dll", ENOENT, "missing.dll"},
      {"a folder", dir_ / "own/folder.dll", EACCES, "not a regular file"},
      {"not a library", text, ENOEXEC, "text.dll"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      TSharedLibrary::Load(c.path);
      ADD_FAILURE() << "loaded";
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code().value(), c.error);
      EXPECT_THAT(e.what(), HasSubstr(c.reason));
    }
  }
}

TEST_F(SharedLibraryTest, FindsOnlyWhatTheProcessHasLoaded) {
  const std::string path = Place("own/lib.dll", 0700, 0600);
  // Before Load even an existing file is not found, and a missing one just answers nothing rather
  // than throwing.
  EXPECT_FALSE(TSharedLibrary::FindLoaded(path).has_value());
  EXPECT_FALSE(TSharedLibrary::FindLoaded(dir_ / "own/missing.dll").has_value());
  TSharedLibrary library = TSharedLibrary::Load(path);
  std::optional<TSharedLibrary> found = TSharedLibrary::FindLoaded(path);
  ASSERT_TRUE(found.has_value());
  // Both objects reach the same symbol address, so FindLoaded hands back the library already in
  // memory.
  EXPECT_EQ(found->Symbol("DllGetClassObject"), library.Symbol("DllGetClassObject"));
  found->Unload();
  library.Unload();
  // The found object holds a reference of its own, so the library stays loaded until both it and
  // library are unloaded.
  EXPECT_FALSE(TSharedLibrary::FindLoaded(path).has_value()) << "both references given back";
}

}  // namespace
}  // namespace xel2::platform
