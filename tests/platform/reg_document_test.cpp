/*
 * Tests RegDocument, an ordered list of keys looked up by path ignoring letter case, and
 * RegDocumentKey, an ordered list of named values. The tests cover where Ensure places new keys
 * and their parents, and how Set, Erase and Find keep value order and the first spelling. They
 * also cover erasing and copying whole subtrees, listing direct subkeys, and normalizing paths.
 * KeyPaths reads the key order through KeyCount and KeyAt.
 */
#include "platform/reg_document.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace xel2::platform {
namespace {

std::vector<std::string> KeyPaths(const RegDocument& document) {
  std::vector<std::string> paths;
  // KeyAt indexes keys in document order, so the vector shows where each key was placed.
  for (size_t i = 0; i < document.KeyCount(); ++i) paths.push_back(document.KeyAt(i).Path());
  return paths;
}

TEST(RegDocument, EnsureCreatesParentsBelowTheRootAndKeepsTreesTogether) {
  RegDocument document;
  document.Ensure("HKCU\\A\\B");
  document.Ensure("HKCU\\C");
  // The lower-case spelling matches the existing A and B, and the new key goes after B and ahead
  // of C, so each tree stays in one piece.
  document.Ensure("HKCU\\a\\b\\New");  // belongs under A\B, before C
  // Leading, doubled and trailing backslashes are dropped before the lookup, so no key is added.
  document.Ensure("\\HKCU\\\\A\\");    // exists already, spelled loosely
  // "HKCU" itself is not made as a parent; parents are made only below the root.
  EXPECT_EQ(KeyPaths(document),
            (std::vector<std::string>{"HKCU\\A", "HKCU\\A\\B", "HKCU\\A\\B\\New", "HKCU\\C"}));
  // A path with no components left after normalizing is rejected.
  EXPECT_THROW(document.Ensure("\\\\"), std::invalid_argument);
}

TEST(RegDocument, ABareRootKeyGoesBeforeItsTree) {
  RegDocument document;
  document.Ensure("HKCU\\A");
  // When asked for explicitly, the root does become a key, and it is placed before its subkeys.
  document.Ensure("HKCU").Set("v", RegValue::MakeDWord(1));
  EXPECT_EQ(KeyPaths(document), (std::vector<std::string>{"HKCU", "HKCU\\A"}));
}

TEST(RegDocument, SetKeepsPlaceAndSpellingOfAnExistingValue) {
  RegDocumentKey key("HKCU\\A");
  key.Set("Первый", RegValue::MakeDWord(1));
  key.Set("Second", RegValue::MakeDWord(2));
  // The replacement keeps the first spelling and position but takes the new type and data.
  key.Set("ПЕРВЫЙ", RegValue::MakeString("replaced"));
  ASSERT_EQ(key.Values().size(), 2u);
  EXPECT_EQ(key.Values()[0].Name, "Первый");
  EXPECT_EQ(key.Values()[0].Data, RegValue::MakeString("replaced"));
  EXPECT_TRUE(key.Erase("первый"));
  // A second erase finds nothing and reports false.
  EXPECT_FALSE(key.Erase("первый"));
  // After the first value was erased, Second moved to position 0, and Find still reaches it
  // ignoring case.
  EXPECT_EQ(key.Find("SECOND")->Number, 2u);  // the index follows the shifted value
}

TEST(RegDocument, EraseTreeRemovesSubKeysButNotSiblingsOrParents) {
  RegDocument document;
  document.Ensure("HKCU\\A\\B\\C");
  // Components are compared whole: "BB" starts with "B" but is not below it.
  document.Ensure("HKCU\\A\\BB");  // shares a prefix with B but is not below it
  document.Ensure("HKCU\\A\\X");
  // This erases B and the C below it, matching ignoring case, while A, BB and X stay.
  EXPECT_TRUE(document.EraseTree("hkcu\\a\\b"));
  EXPECT_FALSE(document.EraseTree("HKCU\\A\\B"));
  EXPECT_EQ(KeyPaths(document), (std::vector<std::string>{"HKCU\\A", "HKCU\\A\\BB", "HKCU\\A\\X"}));
  EXPECT_EQ(document.Find("HKCU\\A\\B\\C"), nullptr);
  // Ensure makes a new B rather than finding a stale entry.
  document.Ensure("HKCU\\A\\B");  // the index forgot the erased keys
  EXPECT_NE(document.Find("HKCU\\A\\B"), nullptr);
}

TEST(RegDocument, CopyTreeCopiesEverythingBelowAndMergesOverTheTarget) {
  RegDocument document;
  document.Ensure("HKCU\\S\\2.4").Set("UpdateKind", RegValue::MakeDWord(1));
  document.Ensure("HKCU\\S\\2.4\\Updater").Set("Path", RegValue::MakeString("\\\\srv\\share"));
  // Spelled in other case, these land under the existing S\2.4\Updater rather than beside it.
  document.Ensure("HKCU\\s\\2.4\\UPDATER\\Deep").Set("x", RegValue::MakeQWord(7));
  document.Ensure("HKCU\\S\\2.5").Set("Own", RegValue::MakeDWord(9));
  document.Ensure("HKCU\\S\\2.5").Set("UpdateKind", RegValue::MakeDWord(3));

  // Source values overwrite target values of the same name, so UpdateKind goes from 3 to 1, while
  // values only the target has, such as Own, stay.
  ASSERT_TRUE(document.CopyTree("HKCU\\S\\2.4", "HKCU\\S\\2.5"));
  const RegDocumentKey* target = document.Find("HKCU\\S\\2.5");
  EXPECT_EQ(target->Find("UpdateKind")->Number, 1u);
  EXPECT_EQ(target->Find("Own")->Number, 9u);
  EXPECT_EQ(document.Find("HKCU\\S\\2.5\\Updater")->Find("Path")->Text, "\\\\srv\\share");
  EXPECT_EQ(document.Find("HKCU\\S\\2.5\\Updater\\Deep")->Find("x")->Number, 7u);
  // There is a single Updater subkey, spelled as the source first created it.
  EXPECT_EQ(document.SubKeyNames("HKCU\\S\\2.5"), std::vector<std::string>{"Updater"});
  EXPECT_NE(document.Find("HKCU\\S\\2.4\\Updater\\Deep"), nullptr);  // the source stays
  EXPECT_FALSE(document.CopyTree("HKCU\\S\\Missing", "HKCU\\S\\Other"));
  // A missing source returns false and creates no target.
  EXPECT_EQ(document.Find("HKCU\\S\\Other"), nullptr);
}

TEST(RegDocument, CopyTreeIntoItsOwnSubTreeCopiesOnce) {
  RegDocument document;
  document.Ensure("HKCU\\A\\B").Set("v", RegValue::MakeDWord(1));
  ASSERT_TRUE(document.CopyTree("HKCU\\A", "HKCU\\A\\B\\Copy"));
  EXPECT_EQ(document.Find("HKCU\\A\\B\\Copy\\B")->Find("v")->Number, 1u);
  // The copy holds A as it was before copying began, so the new Copy key is not copied into
  // itself.
  EXPECT_EQ(document.Find("HKCU\\A\\B\\Copy\\B\\Copy"), nullptr);
}

TEST(RegDocument, SubKeyNamesAreDirectChildrenInOrder) {
  RegDocument document;
  document.Ensure("HKCU\\P\\Zeta\\Deep");
  document.Ensure("HKCU\\P\\Альфа");
  document.Ensure("HKCU\\Q");
  EXPECT_EQ(document.SubKeyNames("hkcu\\p"), (std::vector<std::string>{"Zeta", "Альфа"}));
  EXPECT_EQ(document.SubKeyNames("HKCU"), (std::vector<std::string>{"P", "Q"}));
  // Only direct children are listed: Deep stays out, and a missing key gives an empty list.
  EXPECT_TRUE(document.SubKeyNames("HKCU\\Missing").empty());
}

TEST(RegDocument, NormalizeDropsEmptyComponents) {
  EXPECT_EQ(NormalizeRegPath("\\Software\\\\Brelvo\\"), "Software\\Brelvo");
  EXPECT_EQ(NormalizeRegPath("\\\\"), "");
  // Only '\' separates components.
  EXPECT_EQ(NormalizeRegPath("a/b"), "a/b");  // '/' is part of a registry name
}

}  // namespace
}  // namespace xel2::platform
