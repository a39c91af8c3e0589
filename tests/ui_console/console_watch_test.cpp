/*
 * Tests the console UI's descriptor watches and the progress form, with a ConsoleUi installed as
 * the process UI and printing into a string. A non-blocking pipe gives a descriptor to watch:
 * Knock writes one byte and Drain empties the pipe. A watch's handler runs from ProcessMessages or
 * RunMessageLoop only while data is ready, and never after Reset. Activation and Terminate print
 * nothing.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>
#include <string>

#include "ui/prog_form.h"
#include "ui_console/console_ui.h"

namespace xel2 {
namespace {

// The console UI installed for one test, writing into a string.
class ConsoleWatchTest : public ::testing::Test {
 protected:
  // previous_ is built after ui_, by member order, and is put back in the destructor.
  ConsoleWatchTest() : ui_(std::make_shared<ConsoleUi>(out_)), previous_(SetUi(ui_)) {
    // Non-blocking, so Drain's loop ends once the pipe is empty instead of waiting.
    if (pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) ADD_FAILURE() << "pipe";
  }
  ~ConsoleWatchTest() override {
    SetUi(previous_);
    close(fds_[0]);
    close(fds_[1]);
  }

  void Knock() { ASSERT_EQ(write(fds_[1], "x", 1), 1); }
  void Drain() {
    char buffer[16];
    // Reads until read returns 0 or fails, which on this pipe means empty.
    while (read(fds_[0], buffer, sizeof buffer) > 0) {
    }
  }

  std::ostringstream out_;
  std::shared_ptr<ConsoleUi> ui_;
  std::shared_ptr<IUi> previous_;
  int fds_[2] = {-1, -1};
};

TEST_F(ConsoleWatchTest, ProcessMessagesAndTheLoopRunTheHandlersOfReadyDescriptors) {
  int calls = 0;
  ReadableWatch watch = ui_->WatchReadable(fds_[0], [&] {
    ++calls;
    Drain();
  });
  ui_->ProcessMessages();
  ui_->RunMessageLoop();
  // With nothing ready, neither call runs the handler, and the loop does not wait for data.
  EXPECT_EQ(calls, 0) << "nothing to read, nothing runs, nothing waits";

  Knock();
  ui_->ProcessMessages();
  // The handler drains the pipe, so the same byte cannot run it a second time.
  EXPECT_EQ(calls, 1);
  Knock();
  ui_->RunMessageLoop();
  EXPECT_EQ(calls, 2);

  // After Reset the handler is not called, even with data waiting.
  watch.Reset();
  Knock();
  ui_->ProcessMessages();
  EXPECT_EQ(calls, 2);
}

TEST_F(ConsoleWatchTest, ActivationAndTerminateShowNothing) {
  ui_->ActivateMainWindow();
  ui_->Terminate();
  EXPECT_EQ(out_.str(), "");
}

TEST_F(ConsoleWatchTest, TheProgressFormPrintsItsCaptionAndEveryStatusLine) {
  {
    TProgForm form("Обновление файлов программы", "Ожидание завершения клиента");
    form.SetStatus("before shown");
    form.Show();
    form.SetStatus("Ожидание завершения клиента");
    form.SetStatus("Копирование: a.dll");
  }
  // The form printed its caption as the header, then every status line, including the one set
  // before Show.
  EXPECT_EQ(out_.str(),
            "--- Обновление файлов программы ---\n"
            "before shown\n"
            "Ожидание завершения клиента\n"
            "Копирование: a.dll\n");
}

}  // namespace
}  // namespace xel2
