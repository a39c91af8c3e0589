/*
 * Tests BuiltInResourceList, which builds the default resource list as one line of XML for a given
 * client executable, and ResourceNames, which lists entry names from such a tree. Entries reads a
 * parsed list back into plain structs holding the entry attributes and their ITEM paths. The cases
 * pin down how the container is found, which REQUIRED values count and when a missing NAME throws.
 */
#include "settings/resource_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/exceptions.h"
#include "util/xml.h"

namespace xel2 {
namespace {

// Attributes kept as raw text, so tests compare them exactly, for example Required "0" against
// "1".
struct Entry {
  std::string Name;
  std::string Caption;
  std::string Required;
  std::vector<std::string> Paths;
};

// Takes the first RESOURCE child of root. For each of its child elements it reads NAME, CAPTION,
// REQUIRED and the PATH of every element inside that entry's ITEM child.
std::vector<Entry> Entries(const XmlNode& root) {
  std::vector<Entry> entries;
  for (const XmlNode& resource : ChildElements(GetChildNode(root, "RESOURCE"))) {
    Entry entry{GetAttr(resource, "NAME").ToString(),
                GetAttr(resource, "CAPTION").ToString(),
                GetAttr(resource, "REQUIRED").ToString(),
                {}};
    for (const XmlNode& item : ChildElements(GetChildNode(resource, "ITEM"))) {
      entry.Paths.push_back(GetAttr(item, "PATH").ToString());
    }
    entries.push_back(entry);
  }
  return entries;
}

TEST(BuiltInResourceListTest, IsOneLineWithTheThreeResourcesInOrder) {
  const std::string text = BuiltInResourceList("MainController.exe");
  // The whole list must contain no CR or LF.
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);

  const XmlNode root = LoadXMLRoot(text);
  EXPECT_EQ(root.Name(), "RESOURCELIST");
  EXPECT_EQ(GetAttr(root, "CAPTION").ToString(), "Список ресурсов");

  const std::vector<Entry> entries = Entries(root);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].Name, "INI");
  EXPECT_EQ(entries[0].Caption, "Конфигурация подключения");
  EXPECT_EQ(entries[0].Required, "0");
  EXPECT_EQ(entries[0].Paths, std::vector<std::string>{"*.INI"});
  EXPECT_EQ(entries[1].Name, "UPDATER");
  EXPECT_EQ(entries[1].Caption, "Обновление клиентской части");
  EXPECT_EQ(entries[1].Required, "1");
  EXPECT_EQ(entries[1].Paths, std::vector<std::string>{"UPDATER.EXE"});
  EXPECT_EQ(entries[2].Name, "CLIENT");
  EXPECT_EQ(entries[2].Caption, "Клиентское приложение");
  EXPECT_EQ(entries[2].Required, "1");
  EXPECT_EQ(entries[2].Paths,
            (std::vector<std::string>{"MAINCONTROLLER.EXE", "*.OCX", "KILLCACHE.BAT", "*.BPL"}));
}

// The CLIENT entry's first path is the executable name in upper case, Cyrillic letters included.
// An empty name gives an empty path.
TEST(BuiltInResourceListTest, ClientItemIsTheExecutableInCapitals) {
  const struct {
    std::string exe;
    std::string item;
  } cases[] = {
      {"MainController.exe", "MAINCONTROLLER.EXE"},
      {"клиент.exe", "КЛИЕНТ.EXE"},
      // Characters that mean something to XML reach the item unchanged.
      {"a&b\"<c>'.exe", "A&B\"<C>'.EXE"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exe);
    const std::vector<Entry> entries = Entries(LoadXMLRoot(BuiltInResourceList(c.exe)));
    ASSERT_EQ(entries.size(), 3u);
    ASSERT_FALSE(entries[2].Paths.empty());
    EXPECT_EQ(entries[2].Paths[0], c.item);
  }
}

// With true only entries marked required are named, in list order; with false every entry is
// named.
TEST(ResourceNamesTest, BuiltInListNamesUpdaterThenClientAsRequired) {
  const XmlNode root = LoadXMLRoot(BuiltInResourceList("MainController.exe"));
  EXPECT_EQ(ResourceNames(root, true), (std::vector<std::string>{"UPDATER", "CLIENT"}));
  EXPECT_EQ(ResourceNames(root, false), (std::vector<std::string>{"INI", "UPDATER", "CLIENT"}));
}

// REQUIRED counts only when it is exactly "1"; " 1", "01", "yes", empty or absent all leave the
// entry out. An empty list, a missing container, or a root that is itself named RESOURCE all give
// no names.
TEST(ResourceNamesTest, OnlyRequiredExactlyOneMarksAnEntryRequired) {
  const struct {
    std::string list;
    std::vector<std::string> required;
    std::vector<std::string> all;
  } cases[] = {
      {R"(<L><RESOURCE><RESOURCE NAME="A" REQUIRED="yes"/><RESOURCE NAME="B" REQUIRED="1"/>)"
       R"(<RESOURCE NAME="C" REQUIRED=" 1"/><RESOURCE NAME="D" REQUIRED="01"/>)"
       R"(<RESOURCE NAME="E"/><RESOURCE NAME="F" REQUIRED=""/></RESOURCE></L>)",
       {"B"},
       {"A", "B", "C", "D", "E", "F"}},
      // The container is found ignoring the case of A to Z, its entries whatever their names;
      // text, comments and a second container do not count.
      {R"(<L><resource> <X NAME="A" REQUIRED="1"/><!-- c --><RESOURCE NAME="B" REQUIRED="1"/>)"
       R"(</resource><RESOURCE><RESOURCE NAME="C" REQUIRED="1"/></RESOURCE></L>)",
       {"A", "B"},
       {"A", "B"}},
      // Attribute names are exact: a lower-case "required" marks nothing.
      {R"(<L><RESOURCE><RESOURCE NAME="A" required="1"/></RESOURCE></L>)", {}, {"A"}},
      {R"(<L><RESOURCE><RESOURCE NAME="" REQUIRED="1"/></RESOURCE></L>)", {""}, {""}},
      {R"(<L><RESOURCE/></L>)", {}, {}},
      {R"(<L><ITEM/></L>)", {}, {}},
      {R"(<RESOURCE/>)", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    const XmlNode root = LoadXMLRoot(c.list);
    EXPECT_EQ(ResourceNames(root, true), c.required);
    EXPECT_EQ(ResourceNames(root, false), c.all);
  }
}

// NAME is read only from entries that are counted. With the filter on, an unnamed REQUIRED="0"
// entry is skipped without error; without the filter it throws, as does a required entry with no
// NAME.
TEST(ResourceNamesTest, AnEntryThatCountsNeedsAName) {
  const XmlNode required =
      LoadXMLRoot(R"(<L><RESOURCE><RESOURCE NAME="A"/><RESOURCE REQUIRED="1"/></RESOURCE></L>)");
  try {
    ResourceNames(required, true);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), R"(XMLPr: XML node "RESOURCE" has no attribute "NAME")");
  }

  const XmlNode optional =
      LoadXMLRoot(R"(<L><RESOURCE><RESOURCE REQUIRED="0"/><RESOURCE NAME="B" REQUIRED="1"/>)"
                  R"(</RESOURCE></L>)");
  EXPECT_EQ(ResourceNames(optional, true), std::vector<std::string>{"B"});
  EXPECT_THROW(ResourceNames(optional, false), Exception);
}

}  // namespace
}  // namespace xel2
