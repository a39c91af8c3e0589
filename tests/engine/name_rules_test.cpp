/*
 * Tests the rules that keep keys within the program's root. IsKeyBelowRoot judges a key's text
 * alone, while LinkLeadingOutside resolves a key's folders on disk to find a link that leads out.
 * FolderOf takes a key's folder part, and IsStagedName recognises staging and journal names.
 */
#include "engine/name_rules.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>

#include "support/temp_dir.h"

namespace xel2 {
namespace {

TEST(IsKeyBelowRootTest, RefusesEveryNameThatCouldClimbOut) {
  // Both separators are accepted, and dots inside a name are ordinary, so "..a" and "a.." pass.
  // Refused are an empty key, a leading separator, any "." or ".." part, an empty part from a
  // doubled separator, and a trailing separator.
  const std::pair<const char*, bool> cases[] = {
      {"a.bpl", true},      {"bin\\x.dll", true},
      {"bin/x.dll", true},  {"..a", true},
      {"a..", true},        {"", false},
      {"\\a.bpl", false},   {"/etc/passwd", false},
      {"..\\a.bpl", false}, {"bin\\..\\..\\a", false},
      {"bin\\.\\a", false}, {"bin\\\\a", false},
      {"bin\\", false},     {"..", false},
      {".", false},
  };
  for (const auto& [key, below] : cases) {
    SCOPED_TRACE(key);
    EXPECT_EQ(IsKeyBelowRoot(key), below);
  }
}

// A link is refused only when it leads outside the root: one that names another folder of the
// root is as good as that folder.
TEST(LinkLeadingOutsideTest, NamesTheFirstLinkOnTheWayThatLeavesTheRoot) {
  testing::TempDir dir;
  const std::string root = dir / "root";
  std::filesystem::create_directories(root + "/inside/real");
  std::filesystem::create_directories(dir / "outside");
  std::filesystem::create_directory_symlink(root + "/inside", root + "/alias");
  std::filesystem::create_directory_symlink(root, root + "/inside/self");
  std::filesystem::create_directory_symlink(dir / "outside", root + "/out");
  std::filesystem::create_directory_symlink(dir / "outside", root + "/inside/deep");
  std::filesystem::create_directory_symlink(dir / "root-other", root + "/sibling");
  std::filesystem::create_directories(dir / "root-other");
  std::filesystem::create_directory_symlink(dir / "nowhere", root + "/dangling");
  // The answer is the key's prefix up to and including the first link that leaves the root, in the
  // key's own separators, or empty. Links back into the root are followed, even self, which leads
  // to the root itself, and parts that do not exist pass. A dangling link counts as leaving, and
  // so does root-other, although its path begins with the root's text.
  const std::pair<const char*, const char*> cases[] = {
      {"a.dll", ""},
      {"inside\\real\\a.dll", ""},
      {"alias\\a.dll", ""},
      {"alias\\real\\a.dll", ""},
      {"inside\\self\\alias\\a.dll", ""},
      {"missing\\new\\a.dll", ""},
      {"out\\a.dll", "out"},
      {"out\\new\\a.dll", "out"},
      {"inside\\deep\\a.dll", "inside\\deep"},
      {"alias/deep/a.dll", "alias/deep"},
      {"sibling\\a.dll", "sibling"},
      {"dangling\\a.dll", "dangling"},
  };
  for (const auto& [key, link] : cases) {
    SCOPED_TRACE(key);
    EXPECT_EQ(LinkLeadingOutside(platform::RealFileSystem(), root, key), link);
  }
}

TEST(FolderOfTest, TakesEverythingBeforeTheLastSeparator) {
  // Either separator ends the folder part and the last one wins, so "bin\sub/a.dll" keeps
  // "bin\sub". A key with no separator has the empty folder.
  const std::pair<const char*, const char*> cases[] = {
      {"a.dll", ""}, {"bin\\a.dll", "bin"}, {"bin\\sub/a.dll", "bin\\sub"}, {"bin\\", "bin"}};
  for (const auto& [key, folder] : cases) {
    SCOPED_TRACE(key);
    EXPECT_EQ(FolderOf(key), folder);
  }
}

TEST(IsStagedNameTest, KnowsTheStagingSuffixesAndTheJournalsInAnyLetterCase) {
  // A suffix needs its dot and must end the name, in any letter case: "~new" alone and "a.~newer"
  // are not staged, while ".~new" by itself is.
  const std::pair<const char*, bool> cases[] = {
      {"a.bpl.~new", true},       {"a.bpl.~DEL", true}, {".~new", true},
      {"a.bpl", false},           {"~new", false},      {"a.~newer", false},
      {"xel2-commit.~jrn", true}, {"X.~JRN", true},     {"a.jrn", false}};
  for (const auto& [key, staged] : cases) {
    SCOPED_TRACE(key);
    EXPECT_EQ(IsStagedName(key), staged);
  }
}

}  // namespace
}  // namespace xel2
