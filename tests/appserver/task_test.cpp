/*
 * Tests task parsing and the checks applied to a parsed task: the envelope's tag, action and zip
 * flag; refusal of texts that are not one XML element; the TRUST_CODE digest and its check;
 * ignore_exception lookups; and how values are shortened for the log. CodeOf runs a callable and
 * gives the error code it raised, or 0 when nothing was raised.
 */
#include "appserver/task.h"

#include <gtest/gtest.h>

#include "appserver/error_answer.h"
#include "appserver_env.h"

namespace xel2::appserver {
namespace {

using testing::CodeOf;

TEST(Task, ParseReadsTheEnvelope) {
  const TTask task = ParseTask(
      "<CLIENTUPDATE action=\"get_file\" file_name=\"a\" zip_result=\"1\" TRUST_CODE=\"x\"/>");
  EXPECT_EQ(task.Tag, "CLIENTUPDATE");
  EXPECT_EQ(task.Action, "get_file");
  EXPECT_TRUE(task.ZipResult);
  // zip_result="0" reads as false, and a task with no action gives an empty action rather than an
  // error.
  EXPECT_FALSE(ParseTask("<TASK zip_result=\"0\"/>").ZipResult);
  EXPECT_EQ(ParseTask("<TASK/>").Action, "");
}

TEST(Task, TextsThatAreNoTaskAreRefused) {
  // Empty text, a bare word, an unclosed tag and a bare XML declaration are all refused with
  // kErrBadTask.
  for (const char* text : {"", "job_process", "<CLIENTUPDATE", "<?xml version=\"1.0\"?>"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(CodeOf([&] { ParseTask(text); }), kErrBadTask);
  }
}

TEST(Task, TrustCodeCoversTheTagAndTheIdentifyingAttributes) {
  const TTask plain = ParseTask("<CLIENTUPDATE action=\"get_file\" file_name=\"a\"/>");
  EXPECT_EQ(TrustCode(plain.Root), "37fde5416bfe6a2cf432584efbecb111");  // MD5 of the texts
  // A second shape, with an ID attribute and a child element, pins a second expected value.
  const TTask withId = ParseTask("<CLIENTUPDATE ID=\"7\" action=\"get_file\"><P/></CLIENTUPDATE>");
  EXPECT_EQ(TrustCode(withId.Root), "7d97db96e126e0ead33214c7078378aa");
}

TEST(Task, CheckTrustCodeAcceptsOnlyTheMatchingCode) {
  struct Case {
    const char* trustCode;  // nullptr: none sent
    bool accepted;
  };
  // Only the exact code passes, in either letter case. A changed last digit, an empty value or a
  // missing attribute all give kErrTrustCode.
  const Case cases[] = {
      {"37fde5416bfe6a2cf432584efbecb111", true},
      {"37FDE5416BFE6A2CF432584EFBECB111", true},
      {"37fde5416bfe6a2cf432584efbecb112", false},
      {"", false},
      {nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trustCode ? c.trustCode : "(none)");
    const TTask task = ParseTask("<CLIENTUPDATE action=\"get_file\" file_name=\"a\"/>");
    if (c.trustCode) task.Root.SetAttribute("TRUST_CODE", c.trustCode);
    EXPECT_EQ(CodeOf([&] { CheckTrustCode(task.Root); }), c.accepted ? 0 : kErrTrustCode);
  }
}

TEST(Task, IgnoresErrorLooksForItsCode) {
  // ignore_exception elements are found by id among the task's children, and other elements in
  // between are skipped.
  const TTask task = ParseTask(
      "<TASK><ignore_exception id=\"10\" param=\"A\"/><X/><ignore_exception id=\"11\"/></TASK>");
  EXPECT_TRUE(IgnoresError(task.Root, 10));
  EXPECT_TRUE(IgnoresError(task.Root, 11));
  EXPECT_FALSE(IgnoresError(task.Root, 1));
}

TEST(Task, LogSafeKeepsOneLineAndABoundedLength) {
  EXPECT_EQ(LogSafe("get_file"), "get_file");
  // Each newline, carriage return and DEL is replaced by one '?'.
  EXPECT_EQ(LogSafe("a\nb\rc\x7F"), "a?b?c?");
  // 40 single-byte characters plus 12 two-byte ones make exactly 64 bytes, which is kept whole.
  const std::string fits = std::string(40, 'x') + "ЖЖЖЖЖЖЖЖЖЖЖЖ";  // 64 bytes
  EXPECT_EQ(LogSafe(fits), fits);
  // One more character exceeds the bound, so the text is cut back and "..." appended.
  EXPECT_EQ(LogSafe(fits + "Ж"), fits + "...");
  // 63 bytes plus a two-byte letter make 65; a cut at 64 would leave half a letter, so the cut
  // falls at 63.
  const std::string odd = LogSafe(std::string(63, 'x') + "Ж");  // the cut would split Ж
  EXPECT_EQ(odd, std::string(63, 'x') + "...");
}

}  // namespace
}  // namespace xel2::appserver
