/*
 * Tests the command-line switch list. It looks up a switch by name or whole entry ignoring case,
 * reads the text after the first colon as the value, deletes entries, and writes the list back as
 * one quoted command-line text. It also covers the process-wide list behind the free functions,
 * which must be built with InitParamList before use and can be swapped or scoped.
 */
#include "util/switches.h"

#include <gtest/gtest.h>

#include "util/exceptions.h"

namespace xel2 {
namespace {

// A switch name is the part before the first colon, so "/PREFIX:" has a name and an empty value.
// The Cyrillic entry checks that case folding reaches beyond ASCII.
const TParamList kSwitches({"/updatemode", R"(/INI:C:\x\y.ini)", "/ROOTPROCESS:42",
                            "/PREFIX:", "/префикс:Тест"});

TEST(ParamExists, MatchesNamesAndWholeEntriesIgnoringCase) {
  const struct {
    const char* name;
    bool exists;
  } cases[] = {
      {"/UPDATEMODE", true},
      {"/ini", true},
      {R"(/INI:C:\x\y.ini)", true},  // the whole entry
      {"/ROOTPROCESS", true},
      {"/ROOTPROCESS:", false},  // the name never includes the colon
      {"/PREFIX", true},
      {"/ПРЕФИКС", true},
      {"/UPDATE", false},
      {"/INSTANCE", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kSwitches.ParamExists(c.name), c.exists);
  }
}

TEST(ParamValue, TakesTheTextAfterTheFirstColon) {
  const struct {
    const char* name;
    const char* value;
  } cases[] = {
      {"/ini", R"(C:\x\y.ini)"},                       // the drive colon stays in the value
      {"/RootProcess", "42"},    {"/UPDATEMODE", ""},  // bare: present, no value
      {"/PREFIX", ""},           {"/Префикс", "Тест"}, {"/CACHE", "default"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kSwitches.ParamValue(c.name, "default"), c.value);
  }
}

// A valued entry is preferred over an earlier bare one of the same name, and among valued entries
// the first wins. Bare entries alone give "" rather than the default.
TEST(ParamValue, FirstValuedEntryWins) {
  EXPECT_EQ(TParamList({"/X:1", "/x:2"}).ParamValue("/X", ""), "1");
  EXPECT_EQ(TParamList({"/X", "/X:5"}).ParamValue("/X", "d"), "5");
  EXPECT_EQ(TParamList({"/X", "/X"}).ParamValue("/X", "d"), "");
}

// Matching ignores case but compares the whole entry, so "/UPDATEMODE:1" is never taken. The first
// call removes "/UpdateMode" and the second removes "/UPDATEMODE".
TEST(ParamDelete, RemovesOnlyTheFirstWholeMatch) {
  TParamList list({"/UPDATEMODE:1", "/a", "/UpdateMode", "/UPDATEMODE"});
  list.ParamDelete("/UPDATEMODE");
  EXPECT_EQ(list.Entries(), (std::vector<std::string>{"/UPDATEMODE:1", "/a", "/UPDATEMODE"}));
  list.ParamDelete("/UPDATEMODE");
  list.ParamDelete("/UPDATEMODE");  // only the valued entry is left, and it does not match
  EXPECT_EQ(list.Entries(), (std::vector<std::string>{"/UPDATEMODE:1", "/a"}));
}

// An entry is quoted when it is empty or holds a blank, tab, control character or quote, and a
// quote inside is doubled. Non-ASCII bytes alone cause no quoting.
TEST(ParamsText, QuotesEntriesThatWouldNotSurviveSplitting) {
  const struct {
    const char* trace;
    std::vector<std::string> entries;
    const char* text;
  } cases[] = {
      {"empty list", {}, ""},
      {"plain", {"/A", "/B:1"}, "/A /B:1"},
      {"blank",
       {R"(/UPDATESHAREPATH:\\srv\my share)", "/X"},
       R"("/UPDATESHAREPATH:\\srv\my share" /X)"},
      {"quote", {R"(/X:say "hi")"}, R"("/X:say ""hi""")"},
      {"tab", {"/X:a\tb"}, "\"/X:a\tb\""},
      {"control", {"/X\x01"}, "\"/X\x01\""},
      {"empty entry", {"/A", "", "/B"}, R"(/A "" /B)"},
      {"non-ASCII", {"/ПУТЬ:Папка"}, "/ПУТЬ:Папка"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.trace);
    EXPECT_EQ(TParamList(c.entries).ParamsText(), c.text);
  }
}

// Argument 0, the program, is left out, and an argument containing a blank stays one entry.
TEST(TParamList, FromArgsLeavesOutTheProgramAndKeepsArgumentsWhole) {
  const char* argv[] = {"/opt/x/updater.exe", "/UPDATESHAREPATH:/srv/my share", "/UPDATEMODE"};
  const TParamList list = TParamList::FromArgs(3, argv);
  EXPECT_EQ(list.Entries(),
            (std::vector<std::string>{"/UPDATESHAREPATH:/srv/my share", "/UPDATEMODE"}));
  EXPECT_TRUE(TParamList::FromArgs(1, argv).Entries().empty());
}

// Each test starts without a process-wide list and leaves none behind.
class ProcessParamList : public ::testing::Test {
 protected:
  // ExchangeParamList installs the given list and returns the one it replaced. This lets the test
  // run with none and put the saved one back afterwards.
  void SetUp() override { saved_ = ExchangeParamList(nullptr); }
  void TearDown() override { ExchangeParamList(std::move(saved_)); }

 private:
  std::unique_ptr<TParamList> saved_;
};

TEST_F(ProcessParamList, RaisesUntilBuilt) {
  // Until a list is built, both the accessor and the free lookups throw Exception.
  EXPECT_THROW(ParamList(), Exception);
  EXPECT_THROW(ParamExists("/UPDATEMODE"), Exception);
}

TEST_F(ProcessParamList, FreeFunctionsUseTheBuiltList) {
  const char* argv[] = {"updater.exe", "/updatemode", "/ROOTPROCESS:7", "/CACHE:my cache"};
  InitParamList(4, argv);
  EXPECT_TRUE(ParamExists("/UPDATEMODE"));
  EXPECT_EQ(ParamValue("/ROOTPROCESS", "0"), "7");
  // The lowercase "/updatemode" from argv matches ignoring case, so it is the entry removed.
  ParamDelete("/UPDATEMODE");
  EXPECT_EQ(ParamsText(), R"(/ROOTPROCESS:7 "/CACHE:my cache")");
  // DoneParamList drops the list, returning to the unbuilt state in which the accessor throws
  // again.
  DoneParamList();
  EXPECT_THROW(ParamList(), Exception);
}

TEST_F(ProcessParamList, ScopedListPutsThePreviousOneBack) {
  const char* argv[] = {"updater.exe", "/A"};
  InitParamList(2, argv);
  {
    // The scoped list replaces the process-wide one only until the end of this block.
    ScopedParamList scoped({"/B"});
    EXPECT_FALSE(ParamExists("/A"));
    EXPECT_TRUE(ParamExists("/B"));
  }
  EXPECT_TRUE(ParamExists("/A"));
}

// RemoveString compares case-sensitively and removes at most one element, returning whether it
// removed one.
TEST(RemoveString, RemovesTheFirstExactMatchOnly) {
  const struct {
    const char* trace;
    std::vector<std::string> names;
    bool removed;
    std::vector<std::string> left;
  } cases[] = {
      {"none", {"A", "updater"}, false, {"A", "updater"}},
      {"one", {"A", "UPDATER", "B"}, true, {"A", "B"}},
      {"two", {"UPDATER", "A", "UPDATER"}, true, {"A", "UPDATER"}},
      {"empty", {}, false, {}},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.trace);
    EXPECT_EQ(RemoveString(c.names, "UPDATER"), c.removed);
    EXPECT_EQ(c.names, c.left);
  }
}

}  // namespace
}  // namespace xel2
