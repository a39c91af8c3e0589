/*
 * Checks TExceptionDialogs, which while alive turns exceptions reported to the application into
 * error dialogs through the current UI. A report from a worker thread is queued and shown only
 * when the GUI thread runs its queued calls. Without a UI the report goes to standard error.
 * Destroying the object brings back the handler that was set before it, and the fixture's
 * application title becomes the dialogs' caption.
 */
#include "ui/exception_dialogs.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_ui.h"
#include "support/scoped_title.h"
#include "ui/ui.h"
#include "util/exceptions.h"

namespace xel2 {
namespace {

using testing::ScopedFakeUi;

class ExceptionDialogsTest : public ::testing::Test {
 private:
  testing::ScopedApplicationTitle title_{"Обновление"};
};

// The Abort() call is expected to show nothing, so three queued calls give two dialogs. The
// message gets Windows line breaks and a closing period, and the Info becomes the detail.
TEST_F(ExceptionDialogsTest, AQueuedCallThatThrowsIsShownAsAnErrorDialog) {
  ScopedFakeUi ui;
  const TExceptionDialogs dialogs;
  ui->QueueOnMainThread([] { throw ENError::WithInfo("Сбой\nзадания", "стек"); });
  ui->QueueOnMainThread([] { Abort(); });
  ui->QueueOnMainThread([] { throw std::runtime_error("plain"); });
  ui->RunQueuedCalls();
  const std::vector<MessageDialogRequest> shown = ui->MessageDialogs();
  ASSERT_EQ(shown.size(), 2u) << "the silent abort shows nothing";
  EXPECT_EQ(shown[0].Type, TMsgDlgType::Error);
  EXPECT_EQ(shown[0].Caption, "Обновление");
  EXPECT_EQ(shown[0].Message, "Сбой\r\nзадания.");
  EXPECT_EQ(shown[0].Detail, "стек");
  EXPECT_TRUE(shown[0].SideButtons);
  EXPECT_EQ(shown[1].Message, "plain.");
}

TEST_F(ExceptionDialogsTest, AReportFromAnotherThreadIsShownOnTheGuiThread) {
  ScopedFakeUi ui;
  const TExceptionDialogs dialogs;
  std::thread worker([] {
    HandleApplicationException(std::make_exception_ptr(ENError::WithInfo("на потоке", "где")));
  });
  worker.join();
  EXPECT_TRUE(ui->MessageDialogs().empty()) << "not shown on the worker";
  EXPECT_EQ(ui->QueuedCallCount(), 1u);
  ui->RunQueuedCalls();
  ASSERT_EQ(ui->MessageDialogs().size(), 1u);
  EXPECT_EQ(ui->MessageDialogs()[0].Message, "на потоке.");
  EXPECT_EQ(ui->MessageDialogs()[0].Detail, "где");
}

TEST_F(ExceptionDialogsTest, WithoutAUserInterfaceTheReportGoesToStandardError) {
  // SetUi returns the UI it replaces, so the test can put that UI back at the end.
  const std::shared_ptr<IUi> previous = SetUi(nullptr);
  {
    const TExceptionDialogs dialogs;
    ::testing::internal::CaptureStderr();
    HandleApplicationException(std::make_exception_ptr(ENError("Нет окна", -1)));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "ENError: Нет окна\n");
  }
  SetUi(previous);
}

TEST_F(ExceptionDialogsTest, TheReportBeforeComesBackAfterwards) {
  ScopedFakeUi ui;
  std::vector<std::string> reports;
  SetApplicationExceptionHandler([&](const std::exception& e) { reports.push_back(e.what()); });
  { const TExceptionDialogs dialogs; }
  HandleApplicationException(std::make_exception_ptr(std::runtime_error("after")));
  SetApplicationExceptionHandler(nullptr);
  EXPECT_EQ(reports, std::vector<std::string>{"after"});
  EXPECT_TRUE(ui->MessageDialogs().empty());
}

}  // namespace
}  // namespace xel2
