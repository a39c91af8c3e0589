/*
 * Tests how a task answer becomes text and dialogs. TaskResultText removes the WARNINGS and HINTS
 * parts from the returned text, then shows the warnings as a Warning dialog before the hints as an
 * Information dialog. JoinResultMessages numbers entries only when there are several.
 * LoadTaskResult gives an empty document for empty text and throws on XML it cannot parse. Each
 * test installs its own ScopedFakeUi, so the dialogs shown can be read back in order.
 */
#include "session/task_result.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_ui.h"
#include "util/exceptions.h"

namespace xel2 {
namespace {

using testing::ScopedFakeUi;
using testing::ShownKind;

// The expected texts end with an added dot, except after a text that already ends in "!".
// Identical entries collapse into one unnumbered line.
TEST(TaskResultTest, WarningsAreNumberedAndDeduplicated) {
  struct Case {
    const char* name;
    std::string answer;
    std::string warning;  // "" when none is shown
    std::string hint;
  };
  // In the batch case, the warnings of every child of the root, here A and then B, are gathered
  // into one numbered list.
  const Case cases[] = {
      {"two warnings", "<R><WARNINGS><W>a</W><W>b</W></WARNINGS></R>", "1. a\r\n2. b.", ""},
      {"the same text twice is one line without a number",
       "<R><WARNINGS><W>same</W><W>same</W></WARNINGS></R>", "same.", ""},
      {"hints apart from warnings",
       "<R><HINTS><H>look</H></HINTS><WARNINGS><W>w!</W></WARNINGS></R>", "w!", "look."},
      {"a batch answer is read from its first child on",
       "<TASK><A><WARNINGS><W>one</W></WARNINGS></A><B><WARNINGS><W>two</W></WARNINGS></B></TASK>",
       "1. one\r\n2. two.", ""},
      {"nothing to show", "<R><DATA/></R>", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh fake user for each case keeps the dialogs of one case out of the next.
    ScopedFakeUi ui;
    const std::string text = TaskResultText(c.answer);
    EXPECT_EQ(text.find("WARNINGS"), std::string::npos);
    EXPECT_EQ(text.find("HINTS"), std::string::npos);
    std::vector<MessageDialogRequest> shown = ui->MessageDialogs();
    // next walks the shown dialogs in their required order: the warning first, then the hint. The
    // ASSERT_LT checks stop before indexing past the end.
    size_t next = 0;
    if (!c.warning.empty()) {
      ASSERT_LT(next, shown.size());
      EXPECT_EQ(shown[next].Type, TMsgDlgType::Warning);
      EXPECT_EQ(shown[next].Message, c.warning);
      ++next;
    }
    if (!c.hint.empty()) {
      ASSERT_LT(next, shown.size());
      EXPECT_EQ(shown[next].Type, TMsgDlgType::Information);
      EXPECT_EQ(shown[next].Message, c.hint);
      ++next;
    }
    // Matching next also proves that no extra dialog appeared. In the "nothing to show" case, this
    // means none at all.
    EXPECT_EQ(shown.size(), next);
  }
}

// A single entry gets no number but still ends with CRLF. With two entries, each line is prefixed
// "1. ", "2. " and so on.
TEST(TaskResultTest, JoinNumbersOnlySeveralEntries) {
  EXPECT_EQ(JoinResultMessages({}), "");
  EXPECT_EQ(JoinResultMessages({"a"}), "a\r\n");
  EXPECT_EQ(JoinResultMessages({"a", "b"}), "1. a\r\n2. b\r\n");
}

// A warning dialog carries exactly one button, whose result is mrOk.
TEST(TaskResultTest, MessagesOfferOneOkButton) {
  ScopedFakeUi ui;
  TaskResultText("<R><WARNINGS><W>w</W></WARNINGS></R>");
  const MessageDialogRequest shown = ui->MessageDialogs().at(0);
  ASSERT_EQ(shown.Buttons.size(), 1u);
  EXPECT_EQ(shown.Buttons[0].Caption, "\xD0\x9EK");
  EXPECT_EQ(shown.Buttons[0].Result, mrOk);
}

// An empty answer yields a bare Document node and shows nothing. The unclosed "<R>" must throw an
// Exception whose message starts with "Error loading XML". rfind with position 0 is a starts-with
// test.
TEST(TaskResultTest, EmptyAndBrokenAnswers) {
  ScopedFakeUi ui;
  XmlNode document;
  LoadTaskResult("", document);
  EXPECT_EQ(document.Type(), XmlNodeType::Document);
  EXPECT_FALSE(document.HasChildNodes());
  EXPECT_TRUE(ui->ShownItems().empty());
  try {
    LoadTaskResult("<R>", document);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message().rfind("Error loading XML", 0), 0u) << e.Message();
  }
}

}  // namespace
}  // namespace xel2
