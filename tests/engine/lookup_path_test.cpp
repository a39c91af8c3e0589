/*
 * Tests SplitDelimitedText and TrimBlanks, which break a path list into items, and
 * TUpdateEngine::LookupPath, which walks those items and answers the first one that is an existing
 * folder. LookupPath probes folders through the IFileSystem it is given. ProbeRecorder sits in
 * front of the real file system and notes each probed path and whether the fake UI showed the busy
 * cursor at that moment. EngineEnv supplies that UI and the log lines the tests read back after
 * each call.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/delimited_text.h"
#include "engine/update_engine.h"
#include "engine_env.h"
#include "support/faulty_file_system.h"
#include "support/forwarding_file_system.h"
#include "util/exceptions.h"
#include "util/text_utils.h"

namespace xel2 {
namespace {

using testing::EngineEnv;
using testing::TempDir;

TEST(SplitDelimitedTextTest, ReadsItemsAsAStringListDoes) {
  struct Case {
    const char* Text;
    std::vector<std::string> Items;
  };
  // Semicolons and any blank or control character separate items, and blanks around an item go.
  // Empty items between semicolons are kept, but a last item of blanks only is dropped: "a;" gives
  // two items, "a; " one. A quote groups up to the closing quote, and a doubled quote inside
  // stands for one quote. Text right after a closing quote starts a new item, and an unclosed
  // quote runs to the end. A blank splits a non-ASCII name too.
  const Case cases[] = {
      {"", {}},
      {"   ", {}},
      {"a;b", {"a", "b"}},
      {"a b", {"a", "b"}},
      {"a\tb\nc", {"a", "b", "c"}},
      {"  a  ;  b  ", {"a", "b"}},
      {";;x", {"", "", "x"}},
      {"a;", {"a", ""}},
      {"a; ", {"a"}},
      {"a;;b", {"a", "", "b"}},
      {"\"a b\";c", {"a b", "c"}},
      {"\" a b \"", {" a b "}},
      {"\"a;b\"", {"a;b"}},
      {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
      {"\"a\"b", {"a", "b"}},
      {"\"unclosed x;y", {"unclosed x;y"}},
      {"\"\";x", {"", "x"}},
      {"папка 1;папка2", {"папка", "1", "папка2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(SplitDelimitedText(c.Text), c.Items);
  }
}

TEST(SplitDelimitedTextTest, TrimBlanksDropsBlanksAndControlsAtBothEnds) {
  EXPECT_EQ(TrimBlanks(" \t a b \r\n"), "a b");
  EXPECT_EQ(TrimBlanks("  "), "");
  // Bytes of a non-ASCII name are not taken for blanks, so the name comes back whole.
  EXPECT_EQ(TrimBlanks("путь"), "путь");
}

// Records which folders were asked for and whether the hourglass was on at that moment.
class ProbeRecorder final : public testing::ForwardingFileSystem {
 public:
  explicit ProbeRecorder(testing::FakeUi& ui) : ui_(ui) {}

  std::vector<std::string> Probes;
  // Starts true and is only ever ANDed, so one probe without the busy cursor leaves it false for
  // good.
  bool BusyWhileProbing = true;

  bool DirectoryExists(std::string_view path) override {
    Probes.emplace_back(path);
    BusyWhileProbing = BusyWhileProbing && ui_.BusyCursor();
    // Forwards to the wrapped file system, so the answer still comes from disk.
    return Inner().DirectoryExists(path);
  }

 private:
  testing::FakeUi& ui_;
};

class LookupPathTest : public ::testing::Test {
 protected:
  std::string Folder(const std::string& relative) {
    std::filesystem::create_directories(dir_ / relative);
    return dir_ / relative;
  }
  static platform::IFileSystem& Disk() { return platform::RealFileSystem(); }

  EngineEnv env_;
  TempDir dir_;
};

TEST_F(LookupPathTest, AnswersTheFirstExistingFolderAsWrittenWithoutBlanks) {
  const std::string missing = dir_ / "missing";
  const std::string first = Folder("first");
  const std::string second = Folder("second");
  ProbeRecorder fs(env_.Ui());

  // The list holds two empty items, a missing folder, a folder padded with blanks and a second
  // folder. The search stops at the first hit, so second is never probed, and the answer comes
  // without the blanks.
  const std::string list = ";;" + missing + ";  " + first + "  ;" + second;
  EXPECT_EQ(TUpdateEngine::LookupPath(list, true, fs), first);
  EXPECT_EQ(fs.Probes, (std::vector<std::string>{missing, first}));
  EXPECT_TRUE(fs.BusyWhileProbing);
  // The busy cursor is on for every probe and off again once LookupPath returns.
  EXPECT_FALSE(env_.Ui().BusyCursor());
  EXPECT_TRUE(env_.LogLines().empty());
}

TEST_F(LookupPathTest, AnswersTheItemItselfNotItsNormalisedForm) {
  const std::string folder = Folder("Share");
  // Backslashes and a trailing one show that the probe uses the plain folder path while the answer
  // is the item as written.
  std::string backslashed = folder + "\\";
  for (char& c : backslashed)
    if (c == '/') c = '\\';
  ProbeRecorder fs(env_.Ui());

  EXPECT_EQ(TUpdateEngine::LookupPath(backslashed, false, fs), backslashed);
  EXPECT_EQ(fs.Probes, (std::vector<std::string>{folder}));
}

TEST_F(LookupPathTest, AnUnquotedNameWithABlankIsTestedAsItsTwoHalves) {
  Folder("my folder");
  const std::string half = Folder("my");
  ProbeRecorder fs(env_.Ui());

  // Unquoted, "my folder" splits at the blank into dir/my and folder, so the existing half my is
  // answered even though my folder exists too.
  EXPECT_EQ(TUpdateEngine::LookupPath(dir_ / "my folder", false, fs), half);

  std::filesystem::remove(half);
  fs.Probes.clear();
  // With my removed, both halves are probed in order, folder as bare relative text, and nothing is
  // found.
  EXPECT_EQ(TUpdateEngine::LookupPath(dir_ / "my folder", false, fs), "");
  EXPECT_EQ(fs.Probes, (std::vector<std::string>{half, "folder"}));
}

TEST_F(LookupPathTest, AQuotedNameWithABlankIsFound) {
  const std::string folder = Folder("my folder");
  EXPECT_EQ(TUpdateEngine::LookupPath("\"" + folder + "\"", true, Disk()), folder);
  // Inside quotes the blank stays part of the name, and blanks just inside the quotes are trimmed
  // before probing.
  EXPECT_EQ(TUpdateEngine::LookupPath(dir_ / "missing" + ";\" " + folder + " \"", true, Disk()),
            folder);
}

TEST_F(LookupPathTest, NoFolderLogsAndAnswersEmptyWithoutRaising) {
  const std::string list = dir_ / "missing";
  // With false, a failed search logs one line naming the list and answers the empty string.
  EXPECT_EQ(TUpdateEngine::LookupPath(list, false, Disk()), "");
  EXPECT_EQ(env_.LogLines(),
            (std::vector<std::string>{"Ни один путь из списка " + list + " не доступен. "}));
  EXPECT_FALSE(env_.Ui().BusyCursor());
}

TEST_F(LookupPathTest, NoFolderRaisesWhenAskedTo) {
  const std::string list = " ; " + (dir_ / "a") + ";" + (dir_ / "b");
  const std::string text = "Ни один путь из списка " + list + " не доступен. ";
  try {
    // With true, the same failure raises ENError carrying the logged text and code -1, and the
    // busy cursor is still turned off.
    TUpdateEngine::LookupPath(list, true, Disk());
    FAIL() << "no error";
  } catch (const ENError& e) {
    EXPECT_EQ(e.Msg(), text);
    EXPECT_EQ(e.Code(), -1);
  }
  EXPECT_TRUE(env_.Logged(text));
  EXPECT_FALSE(env_.Ui().BusyCursor());
}

TEST_F(LookupPathTest, AFileIsNotAFolder) {
  const std::string file = dir_.WriteFile("file", "x");
  const std::string folder = Folder("folder");
  // DirectoryExists answers false for a plain file, so the search moves on to folder.
  EXPECT_EQ(TUpdateEngine::LookupPath(file + ";" + folder, false, Disk()), folder);
}

}  // namespace
}  // namespace xel2
