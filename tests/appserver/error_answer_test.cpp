/*
 * Builds error answers from EServerError and reads them back with ENError::CreateFromServerResult,
 * checking that code, message, info and the ignorable mark survive the trip, including markup in
 * the message. It also checks the XEL text format, which pads codes to four digits. It then pins
 * which answer prefixes ErrorAnswerCode and IsErrorAnswer accept.
 */
#include "appserver/error_answer.h"

#include <gtest/gtest.h>

#include "util/exceptions.h"

namespace xel2::appserver {
namespace {

TEST(ErrorAnswer, TheClientReadsBackCodeAndTexts) {
  EServerError error(kErrFileRefused, "Доступ к файлу запрещен: ..\\x", "outside");
  const std::string answer = ErrorAnswer(error);
  ASSERT_TRUE(answer.starts_with("error:<ERROR code=\"1006\">"));
  // substr(6) removes the six characters of "error:" before parsing.
  const ENError read = ENError::CreateFromServerResult(answer.substr(6));
  EXPECT_EQ(read.Code(), kErrFileRefused);
  EXPECT_EQ(read.Msg(), "Доступ к файлу запрещен: ..\\x");
  EXPECT_EQ(read.Info(), "outside");
  EXPECT_FALSE(read.Ignorable());
  EXPECT_EQ(ErrorAnswerCode(answer), kErrFileRefused);
}

TEST(ErrorAnswer, MessagesSurviveCDataTerminatorsAndMarkup) {
  const std::string message = "a]]>b <c> & \"d\"";
  const std::string answer = ErrorAnswer(EServerError(kErrBadTask, message));
  const ENError read = ENError::CreateFromServerResult(answer.substr(6));
  EXPECT_EQ(read.Msg(), message);
}

TEST(ErrorAnswer, IgnorableErrorsNameTheirOwnCode) {
  EServerError error(1234, "x");
  error.SetIgnorable(true);
  // ErrorDocument returns the document with no "error:" prefix, so it is parsed as it is.
  const ENError read = ENError::CreateFromServerResult(ErrorDocument(error));
  EXPECT_TRUE(read.Ignorable());
  ASSERT_NE(read.IgnoreParams(), nullptr);
  ASSERT_EQ(read.IgnoreParams()->size(), 1u);
  EXPECT_EQ((*read.IgnoreParams())[0].Code, "1234");
  EXPECT_EQ((*read.IgnoreParams())[0].Param, "");
}

TEST(ErrorAnswer, XelTextCarriesFourCodeDigits) {
  struct Case {
    int code;
    const char* answer;
    int readBack;
  };
  // Code 8 is padded to "0008". A negative code is still written out, but reading it back gives
  // -1.
  const Case cases[] = {
      {1234, "XEL-1234 сбой", 1234},
      {8, "XEL-0008 сбой", 8},
      {-2147467260, "XEL--2147467260 сбой", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const std::string answer = ErrorAnswer(EServerError(c.code, "сбой"), TErrorFormat::kXelText);
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(ErrorAnswerCode(answer), c.readBack);
  }
}

TEST(ErrorAnswer, OnlyTheThreePrefixesAreErrors) {
  struct Case {
    const char* answer;
    std::optional<int> code;
  };
  // "exception:" and an "error:" with no readable code still count as errors, reporting -1. The
  // prefix is case-sensitive, so "Error:" is not an error.
  const Case cases[] = {
      {"error:<ERROR code=\"7\"/>", 7},
      {"exception:<ERROR><MESSAGE/></ERROR>", -1},
      {"error:not xml", -1},
      {"XEL-12ab x", -1},
      {"<CLIENTUPDATE/>", std::nullopt},
      {"Error:<ERROR code=\"7\"/>", std::nullopt},
      {"job started:5", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    EXPECT_EQ(IsErrorAnswer(c.answer), c.code.has_value());
    EXPECT_EQ(ErrorAnswerCode(c.answer), c.code);
  }
}

}  // namespace
}  // namespace xel2::appserver
