/*
 * Checks the exception types and the helpers ExceptionClassName and ExceptionMessage, which name
 * and describe any std::exception, including standard ones from outside this hierarchy. Also
 * covers Abort and EAbort::After, the split of an ENError text into user text and details, and
 * that a caught copy of an ENError keeps its own list of ignore parameters.
 */
#include "util/exceptions.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <system_error>

namespace xel2 {
namespace {

TEST(Exceptions, ClassNamesAndMessages) {
  const Exception base("base text");
  const EAbort abort;
  const EConvertError convert("bad number");
  const EOSError os("cannot open", 2);
  const ENError error("Ошибка", -1);
  struct Case {
    const std::exception& e;
    const char* className;
    const char* message;
  } const cases[] = {
      {base, "Exception", "base text"},
      {abort, "EAbort", "Operation aborted"},
      {convert, "EConvertError", "bad number"},
      {os, "EOSError", "cannot open"},
      {error, "ENError", "Ошибка"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.className);
    // For these types the helper, Message and what() all give the same full text.
    EXPECT_EQ(ExceptionClassName(c.e), c.className);
    EXPECT_EQ(ExceptionMessage(c.e), c.message);
    EXPECT_STREQ(c.e.what(), c.message);
  }
  EXPECT_EQ(os.ErrorCode(), 2);
}

// Standard exceptions are mapped by kind: a std::system_error is named like the operating-system
// error and any other as the base Exception, with what() as the message in both cases.
TEST(Exceptions, ForeignExceptionsUseWhat) {
  const std::system_error system(std::error_code(2, std::generic_category()), "open x");
  const std::runtime_error runtime("plain");
  EXPECT_EQ(ExceptionClassName(system), "EOSError");
  EXPECT_EQ(ExceptionMessage(system), system.what());
  EXPECT_EQ(ExceptionClassName(runtime), "Exception");
  EXPECT_EQ(ExceptionMessage(runtime), "plain");
}

TEST(Exceptions, MessageOfENErrorIsItsUserText) {
  const ENError error("user<ALTERMSG>details", -1);
  // ExceptionMessage keeps only the text before the <ALTERMSG> marker, while Message() returns the
  // whole text.
  EXPECT_EQ(ExceptionMessage(error), "user");
  EXPECT_EQ(error.Message(), "user<ALTERMSG>details");
}

TEST(Exceptions, AbortThrowsTheSilentAbort) {
  EXPECT_THROW(Abort(), EAbort);
  try {
    Abort();
  } catch (const EAbort& e) {
    EXPECT_STREQ(e.ClassName(), "EAbort");
    EXPECT_EQ(e.Reason(), "") << "the user declined, no error before";
  }
}

TEST(Exceptions, AnAbortAfterAnErrorCarriesItsTextBesideTheMessage) {
  // After keeps the fixed abort message and stores the earlier error text separately as Reason.
  const EAbort abort = EAbort::After("Нет соединения с сервером приложений.\r\rrefused");
  EXPECT_EQ(abort.Message(), "Operation aborted");
  EXPECT_EQ(abort.Reason(), "Нет соединения с сервером приложений.\r\rrefused");
}

// The copy taken in the handler still holds one ignore parameter after the original gets a second,
// so copies do not share the list; Params returns the text after <EXINFO>.
TEST(Exceptions, SurviveCopiesOfThrownObjects) {
  ENError original("m<ALTERMSG>a<EXINFO>p", -1);
  original.AddIgnoreParam("10", "A");
  try {
    throw original;
  } catch (const ENError& caught) {
    const ENError copy = caught;
    original.AddIgnoreParam("11", "B");
    ASSERT_NE(copy.IgnoreParams(), nullptr);
    EXPECT_EQ(copy.IgnoreParams()->size(), 1u);
    EXPECT_EQ(copy.Params(), "p");
  }
  EXPECT_EQ(original.IgnoreParams()->size(), 2u);
}

}  // namespace
}  // namespace xel2
