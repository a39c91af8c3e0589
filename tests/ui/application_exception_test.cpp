/*
 * Checks HandleApplicationException. The fixture installs a handler that collects what() of each
 * reported exception. The tests cover which thrown values get reported, what reaches standard
 * error when no handler is set, and what is written when the handler itself throws.
 */
#include "ui/application_exception.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "util/exceptions.h"

namespace xel2 {
namespace {

class ApplicationExceptionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetApplicationExceptionHandler(
        [this](const std::exception& e) { reports_.push_back(e.what()); });
  }
  // Clearing the handler keeps the lambda, which captures this, from outliving the fixture.
  void TearDown() override { SetApplicationExceptionHandler(nullptr); }

  template <typename E>
  static std::exception_ptr Thrown(E e) {
    return std::make_exception_ptr(std::move(e));
  }

  std::vector<std::string> reports_;
};

TEST_F(ApplicationExceptionTest, ReportsErrorsButDropsTheSilentAbort) {
  HandleApplicationException(Thrown(ENError("Нет соединения", -1)));
  HandleApplicationException(Thrown(EAbort()));
  HandleApplicationException(Thrown(std::runtime_error("plain")));
  HandleApplicationException(Thrown(42));
  HandleApplicationException(nullptr);
  // Five calls give three reports, in call order. EAbort leaves none, and only one of the int and
  // the null pointer adds "unknown exception".
  EXPECT_EQ(reports_, (std::vector<std::string>{"Нет соединения", "plain", "unknown exception"}));
}

TEST_F(ApplicationExceptionTest, WithoutAHandlerTheReportGoesToStandardError) {
  SetApplicationExceptionHandler(nullptr);
  ::testing::internal::CaptureStderr();
  HandleApplicationException(Thrown(ENError("Ошибка", -1)));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "ENError: Ошибка\n");
}

TEST_F(ApplicationExceptionTest, AThrowingHandlerFallsBackToStandardError) {
  SetApplicationExceptionHandler([](const std::exception&) { throw std::runtime_error("x"); });
  ::testing::internal::CaptureStderr();
  HandleApplicationException(Thrown(std::runtime_error("lost?")));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Exception: lost?\n");
}

}  // namespace
}  // namespace xel2
