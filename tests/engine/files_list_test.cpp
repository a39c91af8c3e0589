/*
 * Tests TStringList, a keyed list that owns its records through unique_ptr, and TFilesList, which
 * fills such a list from a folder tree by matching masks. The StringList tests cover ownership on
 * replace, delete and clear. They also cover lookup by record identity, range checks, and Find
 * over keys sorted with or without case. The fixture writes a small tree under root in a temporary
 * folder and runs BuildFileList on the real file system, and each case reads the keys back in list
 * order through Keys. Later tests cover mask syntax, links, invalid masks, and a listing failure
 * injected through a faulty file system.
 */
#include "engine/files_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "support/faulty_file_system.h"
#include "support/temp_dir.h"

namespace xel2 {
namespace {

// A record that reports its own destruction.
struct Tracked {
  // Holds a reference to the caller's counter, so the count outlives the record and can be checked
  // after the list itself is gone.
  explicit Tracked(int& destroyed) : Destroyed(destroyed) {}
  ~Tracked() { ++Destroyed; }
  int& Destroyed;
};

// Copies the keys in list order, so a test can compare a whole build result with one expectation.
std::vector<std::string> Keys(const TStringList<TFileInfo>& list) {
  std::vector<std::string> keys;
  for (int i = 0; i < list.Count(); ++i) keys.push_back(list.Key(i));
  return keys;
}

using Strings = std::vector<std::string>;

TEST(StringList, OwnsItsRecords) {
  int destroyed = 0;
  {
    TStringList<Tracked> list;
    list.AddData("a", std::make_unique<Tracked>(destroyed));
    list.AddData("b", std::make_unique<Tracked>(destroyed));
    list.AddData("c", std::make_unique<Tracked>(destroyed));
    list.AddData("d", std::make_unique<Tracked>(destroyed));
    // Counting: SetData on slot 0 destroys the replaced "a" record (1). Delete(1) destroys "b" (2)
    // and shifts "c" down to index 1. Clear destroys the new "a", "c" and "d" (5), and leaving the
    // scope destroys "e" (6).
    list.SetData(0, std::make_unique<Tracked>(destroyed));
    EXPECT_EQ(destroyed, 1);
    list.Delete(1);
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(list.Key(1), "c");
    list.Clear();
    EXPECT_EQ(destroyed, 5);
    list.AddData("e", std::make_unique<Tracked>(destroyed));
  }
  EXPECT_EQ(destroyed, 6);
}

TEST(StringList, IndexOfDataFindsTheRecordByIdentity) {
  platform::IFileSystem& fs = platform::RealFileSystem();
  TStringList<TFileInfo> list;
  // AddData answers the new index. Equal keys such as the two "a" entries are both kept, and so is
  // a null record.
  EXPECT_EQ(list.AddData("a", std::make_unique<TFileInfo>("a", "", 1, 0, fs)), 0);
  EXPECT_EQ(list.AddData("b", nullptr), 1);
  EXPECT_EQ(list.AddData("a", std::make_unique<TFileInfo>("a", "", 1, 0, fs)), 2);
  EXPECT_EQ(list.IndexOfData(list.Data(2)), 2);
  // IndexOfData compares pointers, not values: a record built with the same arguments is not
  // found, while nullptr matches the null slot at 1.
  const TFileInfo twin("a", "", 1, 0, fs);
  EXPECT_EQ(list.IndexOfData(&twin), -1);
  EXPECT_EQ(list.IndexOfData(nullptr), 1);
}

TEST(StringList, IndexesOutOfRangeThrow) {
  TStringList<TFileInfo> list;
  list.AddData("a", nullptr);
  // -1 and 1 bracket the single valid index 0, and none of the refused calls may change the count.
  for (const int index : {-1, 1}) {
    SCOPED_TRACE(index);
    EXPECT_THROW(list.Key(index), std::out_of_range);
    EXPECT_THROW(list.Data(index), std::out_of_range);
    EXPECT_THROW(list.Delete(index), std::out_of_range);
  }
  EXPECT_EQ(list.Count(), 1);
}

TEST(StringList, FindSearchesTheSortedKeys) {
  struct Case {
    bool caseSensitive;
    const char* key;
    bool found;
    int index;
  };
  // Ignoring case, the keys sort as a, then b and B, then c, and Find answers the first of equal
  // keys. On a miss, index is where the key would go, so "bb" lands at 3 after both b keys and "z"
  // at 4. Case-sensitive order puts B before a, b and c, so "C" falls at 1.
  const Case cases[] = {
      {false, "B", true, 1},   {false, "b", true, 1},  {false, "0", false, 0},
      {false, "bb", false, 3}, {false, "z", false, 4}, {true, "B", true, 0},
      {true, "b", true, 2},    {true, "C", false, 1},  {true, "a", true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + (c.caseSensitive ? " case-sensitive" : " ignoring case"));
    TStringList<TFileInfo> list(c.caseSensitive);
    for (const char* key : {"c", "b", "a", "B"}) list.AddData(key, nullptr);
    EXPECT_FALSE(list.Sorted());
    list.Sort();
    int index = -1;
    EXPECT_EQ(list.Find(c.key, index), c.found);
    EXPECT_EQ(index, c.index);
  }
}

TEST(StringList, FindRefusesAnUnsortedList) {
  // Sorted looks at the keys themselves: no Sort is called here, yet the list counts as sorted
  // while no key is below the one before it ignoring case.
  TStringList<TFileInfo> list(false);
  int index = -1;
  EXPECT_FALSE(list.Find("a", index));  // empty counts as sorted
  list.AddData("a", nullptr);
  list.AddData("B", nullptr);
  EXPECT_TRUE(list.Sorted());  // added in order
  list.AddData("b", nullptr);
  EXPECT_TRUE(list.Sorted());  // equal keys keep the order
  list.AddData("A", nullptr);
  EXPECT_FALSE(list.Sorted());
  // Once "A" follows "b" the order is broken, and Find throws std::logic_error instead of
  // answering from unordered keys.
  EXPECT_THROW(list.Find("a", index), std::logic_error);
}

class FilesListTest : public ::testing::Test {
 protected:
  void Write(const std::string& relative, const std::string& contents = "x") {
    dir_.WriteFile("root/" + relative, contents);
  }
  void Folder(const std::string& relative) {
    std::filesystem::create_directories(dir_ / ("root/" + relative));
  }
  std::string Root() const { return dir_ / "root"; }

  // Builds with masks and answers the keys in list order.
  Strings Build(const Strings& masks) {
    list_.BuildFileList(masks, Root());
    return Keys(list_);
  }

  testing::TempDir dir_;
  platform::IFileSystem& fs_ = platform::RealFileSystem();
  // Declared after fs_, so the reference it is built with is already bound; members initialise in
  // declaration order.
  TFilesList list_{fs_};
};

TEST_F(FilesListTest, KeysKeepTheDiskSpellingAndFindIgnoresCase) {
  Write("xel2clnt.ini");
  Write("other.txt");
  // The mask "*.INI" matches "xel2clnt.ini" ignoring case, yet the key keeps the name as it is on
  // disk.
  EXPECT_TRUE(list_.BuildFileList({"*.INI"}, Root()));
  EXPECT_EQ(Keys(list_), Strings{"xel2clnt.ini"});
  int index = -1;
  EXPECT_TRUE(list_.Find("XEL2CLNT.INI", index));
  EXPECT_EQ(index, 0);
  // FullPath joins Path and the key with a backslash when the root has no trailing separator.
  EXPECT_EQ(list_.Data(0)->FullPath(), Root() + R"(\xel2clnt.ini)");
}

TEST_F(FilesListTest, MasksSelectFilesAndFolders) {
  Write("UPDATER.EXE");
  Write("updater.exe/UPDATER.EXE");
  Write("Main.exe");
  Write("bin");
  Write("Bin/a.dll");
  Write("Bin/b.txt");
  Write("Bin/deep/c.dll");
  Write("lib/bin/d.dll");
  struct Case {
    const char* what;
    Strings masks;
    Strings keys;
  };
  // Each mask part is matched at its own depth. The part "bin" is tried against the root's
  // entries, so the file bin is listed and the folder Bin is entered, but only one level, which
  // keeps Bin\deep\c.dll out. In "*\bin\*.dll" the "*" lists the three root files and enters all
  // three folders, and only lib holds a bin folder. Keys keep the disk spelling Bin although the
  // mask says bin.
  const Case cases[] = {
      {"a folder of the file's name is not entered", {"UPDATER.EXE"}, {"UPDATER.EXE"}},
      {"two masks list one file twice",
       {"UPDATER.EXE", "*.exe"},
       {"Main.exe", "UPDATER.EXE", "UPDATER.EXE"}},
      {"a folder part also lists a file of that name", {R"(bin\*.dll)"}, {"bin", R"(Bin\a.dll)"}},
      {"slashes and a trailing separator", {"bin/*.dll/"}, {"bin", R"(Bin\a.dll)"}},
      {"a doubled separator is one", {R"(bin\\*.dll)"}, {"bin", R"(Bin\a.dll)"}},
      {"each part matches at its own depth",
       {R"(*\bin\*.dll)"},
       {"bin", R"(lib\bin\d.dll)", "Main.exe", "UPDATER.EXE"}},
      {"empty masks are skipped", {"", "main.EXE", ""}, {"Main.exe"}},
      {"nothing matches", {"*.bpl"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Build(c.masks), c.keys);
    // Each Build replaces what the previous case left, as the empty last case shows, and leaves
    // the keys sorted ignoring case.
    EXPECT_EQ(list_.Sorted(), true);
  }
}

TEST_F(FilesListTest, ListsEveryKindOfFileSortedIgnoringCase) {
  Write("b.dat", "");
  Write("A.dat", "123");
  Write(".hidden.dat");
  Write("C.dat");
  // Making C.dat owner-read-only shows that permissions do not keep a file out of the list.
  std::filesystem::permissions(dir_ / "root/C.dat", std::filesystem::perms::owner_read);
  // The dot of ".hidden.dat" sorts before every letter, and A, b, C interleave only because case
  // is ignored.
  EXPECT_EQ(Build({"*.dat"}), (Strings{".hidden.dat", "A.dat", "b.dat", "C.dat"}));
  EXPECT_EQ(list_.Data(1)->Size(), 3);
  EXPECT_EQ(list_.Data(2)->Size(), 0);  // a zero-length file is still listed
  EXPECT_EQ(list_.Data(2)->Path(), Root());
}

TEST_F(FilesListTest, RecordsCarryTheListingValues) {
  Write("sub/data.bin", "123456789");
  const TDateTime time = 45000.25;
  // The time is written through the file system and must come back unchanged in the record.
  platform::RealFileSystem().SetModifiedTime(dir_ / "root/sub/data.bin", time);
  // SUB matches the folder sub ignoring case, while the key takes the disk spelling joined with a
  // backslash.
  ASSERT_EQ(Build({R"(SUB\*.*)"}), Strings{R"(sub\data.bin)"});
  const TFileInfo& info = *list_.Data(0);
  EXPECT_EQ(info.FileName(), "data.bin");
  EXPECT_EQ(info.Path(), Root() + R"(\sub)");
  EXPECT_EQ(info.Size(), 9);
  EXPECT_EQ(info.FileTime(), time);
  // The record carries the CRC32 of the nine bytes written above.
  EXPECT_EQ(info.CRC32(), 0xCBF43926u);
}

TEST_F(FilesListTest, ARootWithATrailingSeparatorKeepsIt) {
  Write("a.txt");
  // Path keeps the root text as given, trailing separator and all, and FullPath then adds the name
  // straight after it with no second separator.
  EXPECT_TRUE(list_.BuildFileList({"*.txt"}, Root() + "/"));
  EXPECT_EQ(list_.Data(0)->Path(), Root() + "/");
  EXPECT_EQ(list_.Data(0)->FullPath(), Root() + "/a.txt");
}

TEST_F(FilesListTest, AMissingRootGivesNothing) {
  Write("a.txt");
  list_.BuildFileList({"*.txt"}, Root());
  // The first build left a.txt in the list, so this build on a missing folder must both answer
  // false and empty the list.
  EXPECT_FALSE(list_.BuildFileList({"*.txt"}, dir_ / "missing"));
  EXPECT_EQ(list_.Count(), 0);
  // The static overload takes the list by unique_ptr reference and resets it to null on any false
  // answer: a missing root, or a root with no match. Only a build that finds something leaves a
  // list behind.
  std::unique_ptr<TFilesList> list = std::make_unique<TFilesList>(fs_);
  EXPECT_FALSE(TFilesList::BuildFileList({"*.txt"}, dir_ / "missing", list, fs_));
  EXPECT_EQ(list, nullptr);
  EXPECT_FALSE(TFilesList::BuildFileList({"*.none"}, Root(), list, fs_));
  EXPECT_EQ(list, nullptr);
  EXPECT_TRUE(TFilesList::BuildFileList({"*.txt"}, Root(), list, fs_));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(Keys(*list), Strings{"a.txt"});
}

TEST_F(FilesListTest, InvalidMasksThrowAndKeepWhatWasAdded) {
  Write("b.txt");
  Write("a.txt");
  Write("bin/x.dll");
  // Each mask is refused for one of these reasons: a leading separator, an absolute or network
  // path, or a character not allowed in a name. Three backslashes in a row are refused too, unlike
  // a doubled one, which reads as a single separator.
  const char* masks[] = {
      R"(\*.dll)", "/etc/passwd", R"(\\server\share\x)", "a|b", "a:b", "a\"b", "a<b",
      "a>b",       "a\tb",        R"(bin\\\x.dll)",
  };
  for (const char* mask : masks) {
    SCOPED_TRACE(mask);
    // The bad mask comes third, so the two files from the masks before it are already in the list
    // when the exception leaves; they stay in mask order, unsorted.
    EXPECT_THROW(list_.BuildFileList({"b.txt", "a.txt", mask}, Root()), EArgumentException);
    EXPECT_EQ(Keys(list_), (Strings{"b.txt", "a.txt"}));
    EXPECT_FALSE(list_.Sorted());
  }
}

TEST_F(FilesListTest, AnInvalidPartThatIsNeverReachedIsNotChecked) {
  Write("a.txt");
  // The folder missing does not exist, so the walk stops before it reaches the bad part, and the
  // next mask still runs.
  EXPECT_EQ(Build({R"(missing\\\x)", "a.txt"}), Strings{"a.txt"});
}

TEST_F(FilesListTest, KeysNeverLeaveTheRoot) {
  Write("inside/a.dll");
  Write("inside/x.txt", "1234");
  Write(R"(..\evil.dll)");  // a backslash is an ordinary character in a name here
  dir_.WriteFile("outside/b.dll", "x");
  dir_.WriteFile("outside/secret.txt", "x");
  // Of the two folder links, link leads outside the root and alias to a folder within it. Of the
  // two file links, one points at an existing file and one at nothing.
  std::filesystem::create_directory_symlink(dir_ / "outside", dir_ / "root/link");
  std::filesystem::create_directory_symlink(dir_ / "root/inside", dir_ / "root/alias");
  std::filesystem::create_symlink(dir_ / "root/inside/x.txt", dir_ / "root/file-link.txt");
  std::filesystem::create_symlink(dir_ / "nowhere", dir_ / "root/dangling.txt");
  struct Case {
    const char* what;
    Strings masks;
    Strings keys;
  };
  // [ail]* matches alias, inside and link, yet only the two that stay inside are entered. The file
  // named ..\evil.dll matches *.dll but is dropped, since read as a key it would climb out.
  // Folders named as whole masks are not listed, and parent parts give nothing rather than an
  // error.
  const Case cases[] = {
      {"only links to folders inside the root are entered",
       {R"([ail]*\*.dll)"},
       {R"(alias\a.dll)", R"(inside\a.dll)"}},
      {"a name holding a backslash is no key", {"*.dll"}, {}},
      {"nor listed", {"link", "alias"}, {}},
      {"the parent cannot be named", {R"(..\*.*)", R"(..\outside\*.*)", R"(.\..\*.*)"}, {}},
      {"links to files are listed", {"*.txt"}, {"dangling.txt", "file-link.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Build(c.masks), c.keys);
  }
  // Sorted ignoring case, dangling.txt is at index 0 and file-link.txt at 1. The dangling link is
  // still listed, with checksum 0.
  Build({"file-link.txt", "dangling.txt"});
  EXPECT_EQ(list_.Data(1)->Size(), 4);             // the target's size
  EXPECT_EQ(list_.Data(1)->CRC32(), 0x9BE3E0A3u);  // of "1234"
  EXPECT_EQ(list_.Data(0)->CRC32(), 0u);
}

TEST_F(FilesListTest, AFolderThatCannotBeReadThrows) {
  Write("sub/a.txt");
  testing::FaultyFileSystem fs;
  TFilesList list(fs);
  // FailOn arms the List operation with 2 and EIO. The mask *\*.txt needs both the root and sub
  // listed, and the build must end in std::system_error rather than a shorter list.
  fs.FailOn(testing::FsOp::List, 2, EIO);
  EXPECT_THROW(list.BuildFileList({R"(*\*.txt)"}, Root()), std::system_error);
}

}  // namespace
}  // namespace xel2
