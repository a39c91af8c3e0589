/*
 * Checks IsSymbolicLink on a link to a folder, a link to a file and a link to nowhere, on plain
 * entries and on a missing name, all made in a fresh temporary folder.
 */
#include "platform/link_probe.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace xel2::platform {
namespace {

TEST(IsSymbolicLink, TellsLinksFromEverythingElse) {
  testing::TempDir dir;
  dir.WriteFile("Folder/file", "x");
  std::filesystem::create_directory_symlink(dir / "Folder", dir / "FolderLink");
  std::filesystem::create_symlink(dir / "Folder/file", dir / "FileLink");
  std::filesystem::create_symlink(dir / "nowhere", dir / "Dangling");
  struct Case {
    const char* name;
    bool link;
  };
  const Case cases[] = {
      {"FolderLink", true},
      {"folderlink", true},
      {"FileLink", true},
      {"Dangling", true},
      {"Folder", false},
      {"Folder/file", false},
      {"missing", false},
      {R"(FolderLink\file)", false},  // the entry reached through the link is the file
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // "folderlink" expecting true shows the name is found ignoring letter case, and "Dangling"
    // shows the link's target need not exist.
    EXPECT_EQ(IsSymbolicLink(dir.Path() + "/" + c.name), c.link);
  }
}

}  // namespace
}  // namespace xel2::platform
