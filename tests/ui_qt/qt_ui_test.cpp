// The Qt seam's promises to the rest of the program: the main-thread calls of the job workers,
// the watched descriptors, the event loop's end, the cursor, the clipboard and the main window.
#include "ui_qt/qt_ui.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <array>
#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/unique_fd.h"
#include "ui/application_exception.h"
#include "ui_qt/qt_pump.h"

namespace xel2 {
namespace {

using testing::PumpUntil;

// Catches what reaches the application's report for the length of a test.
class ReportedExceptions {
 public:
  // The handler stores e.what() as a copy; the destructor clears the handler, so a later test
  // never writes into this object once it is gone.
  ReportedExceptions() {
    SetApplicationExceptionHandler([this](const std::exception& e) { texts_.push_back(e.what()); });
  }
  ~ReportedExceptions() { SetApplicationExceptionHandler(nullptr); }
  const std::vector<std::string>& Texts() const { return texts_; }

 private:
  std::vector<std::string> texts_;
};

// ui_ is a shared_ptr so tests can drop the interface part-way through; guard_ is the context of
// GuardLoop's timer, so destroying it with the fixture cancels a guard that has not fired.
class QtUiTest : public ::testing::Test {
 protected:
  // A loop that does not end as it should fails the test instead of hanging it.
  void GuardLoop(ISettingsView& view) {
    // Fires only after kPumpLimitMs; closing the view is what ends RunMessageLoop, so a stuck loop
    // still returns and the failure gets reported.
    QTimer::singleShot(testing::kPumpLimitMs, &guard_, [&view] {
      ADD_FAILURE() << "the loop did not end";
      view.Close();
    });
  }

  std::shared_ptr<QtUi> ui_ = std::make_shared<QtUi>();
  QObject guard_;
};

TEST_F(QtUiTest, AWorkersRunBlocksUntilTheGuiThreadHasRunIt) {
  std::atomic<bool> returned{false};
  std::thread::id ranOn;
  // Starts true so that only a real run of the call can make it false, which it does only if
  // RunOnMainThread had not yet returned to the worker.
  bool returnedBeforeItRan = true;
  std::thread worker([&] {
    ui_->RunOnMainThread([&] {
      ranOn = std::this_thread::get_id();
      returnedBeforeItRan = returned;
    });
    returned = true;
  });
  // Only Qt's own loop runs here: the call reaches it through the queued wake.
  EXPECT_TRUE(PumpUntil([&] { return returned.load(); }));
  worker.join();
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  EXPECT_FALSE(returnedBeforeItRan);
}

// The queued call is posted before the blocking one, so its exception reaches the handler, while
// the one from RunOnMainThread is rethrown on the worker and caught there.
TEST_F(QtUiTest, AnExceptionOfARunGoesBackToTheWorkerOneOfAQueuedCallToTheReport) {
  const ReportedExceptions reports;
  std::string caught;
  std::atomic<bool> ended{false};
  std::thread worker([&] {
    ui_->QueueOnMainThread([] { throw std::runtime_error("queued"); });
    try {
      ui_->RunOnMainThread([] { throw std::runtime_error("synchronised"); });
    } catch (const std::runtime_error& e) {
      caught = e.what();
    }
    ended = true;
  });
  EXPECT_TRUE(PumpUntil([&] { return ended.load(); }));
  worker.join();
  EXPECT_EQ(caught, "synchronised");
  EXPECT_EQ(reports.Texts(), std::vector<std::string>{"queued"});
}

TEST_F(QtUiTest, QueuedCallsRunLaterInTheirOrderOnTheGuiThread) {
  std::vector<std::string> ran;
  std::vector<std::thread::id> threads;
  const auto record = [&](const std::string& name) {
    ran.push_back(name);
    threads.push_back(std::this_thread::get_id());
  };
  std::thread([&] {
    ui_->QueueOnMainThread([&] { record("1"); });
    ui_->QueueOnMainThread([&] {
      record("2");
      ui_->QueueOnMainThread([&] { record("queued by 2"); });
    });
    ui_->QueueOnMainThread([&] { record("3"); });
  }).join();
  ui_->QueueOnMainThread([&] { record("4 from the GUI thread"); });
  EXPECT_TRUE(ran.empty()) << "a queued call never runs at once";

  EXPECT_TRUE(PumpUntil([&] { return ran.size() == 5; }));
  // "queued by 2" comes last: it is queued while call 2 runs, when 3 and 4 are already waiting, so
  // the order of the queue is kept.
  EXPECT_EQ(ran, (std::vector<std::string>{"1", "2", "3", "4 from the GUI thread", "queued by 2"}));
  for (const std::thread::id& id : threads) EXPECT_EQ(id, std::this_thread::get_id());
}

TEST_F(QtUiTest, ProcessMainThreadCallsRunsTheCallsAndNoInput) {
  QLineEdit edit;
  edit.show();
  // The key event is posted, not sent, so it waits in Qt's queue until the events run.
  QCoreApplication::postEvent(&edit,
                              new QKeyEvent(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x"));
  bool ran = false;
  std::thread([&] { ui_->QueueOnMainThread([&] { ran = true; }); }).join();

  // Must run the waiting call yet leave the posted key in the queue; the pump after it shows the
  // key was delayed, not lost.
  ui_->ProcessMainThreadCalls();

  EXPECT_TRUE(ran);
  EXPECT_EQ(edit.text(), "") << "a key was taken while only the calls were to run";
  EXPECT_TRUE(PumpUntil([&] { return edit.text() == "x"; }));
}

TEST_F(QtUiTest, ProcessMessagesRunsInputAndTheCalls) {
  QLineEdit edit;
  edit.show();
  QCoreApplication::postEvent(&edit,
                              new QKeyEvent(QEvent::KeyPress, Qt::Key_Y, Qt::NoModifier, "y"));
  bool ran = false;
  std::thread([&] { ui_->QueueOnMainThread([&] { ran = true; }); }).join();
  // Events run at most every few milliseconds; the calls on every call.
  const QDeadlineTimer deadline(testing::kPumpLimitMs);
  while (edit.text().isEmpty() && !deadline.hasExpired()) ui_->ProcessMessages();
  EXPECT_TRUE(ran);
  EXPECT_EQ(edit.text(), "y");
}

TEST_F(QtUiTest, WithoutAWindowTheLoopRunsTheWaitingCallsAndReturns) {
  std::vector<std::string> ran;
  std::thread([&] {
    ui_->QueueOnMainThread([&] {
      ran.push_back("waiting");
      ui_->QueueOnMainThread([&] { ran.push_back("queued by it"); });
    });
  }).join();
  // No window is shown, so the loop drains the waiting calls, including the one a call queued
  // while it ran, and then returns.
  ui_->RunMessageLoop();
  EXPECT_EQ(ran, (std::vector<std::string>{"waiting", "queued by it"}));
  EXPECT_FALSE(QApplication::quitOnLastWindowClosed())
      << "the end of the progress window would end the program";
}

TEST_F(QtUiTest, TheLoopRunsWhileTheMainWindowIsShownAndEndsWhenItCloses) {
  const std::shared_ptr<ISettingsView> view = ui_->CreateSettingsView({});
  view->Show();
  bool ranInLoop = false;
  ui_->QueueOnMainThread([&] { ranInLoop = true; });
  // Posted with a zero timer so the close runs inside RunMessageLoop, after the queued call got
  // its turn.
  QTimer::singleShot(0, [&] { view->Close(); });
  GuardLoop(*view);
  ui_->RunMessageLoop();
  EXPECT_TRUE(ranInLoop);
}

TEST_F(QtUiTest, TerminateEndsTheLoopAndEveryLaterOne) {
  const std::shared_ptr<ISettingsView> view = ui_->CreateSettingsView({});
  view->Show();
  // Terminate is called from inside the running loop; the second RunMessageLoop must return even
  // though the view is still shown, having run only the waiting call.
  QTimer::singleShot(0, [&] { ui_->Terminate(); });
  GuardLoop(*view);
  ui_->RunMessageLoop();
  bool ran = false;
  ui_->QueueOnMainThread([&] { ran = true; });
  // Still shown, but the program is ending: the loop only delivers what waits.
  ui_->RunMessageLoop();
  EXPECT_TRUE(ran);
}

TEST_F(QtUiTest, ActivatingRestoresAMinimisedMainWindowAndLeavesAClosedOneClosed) {
  ui_->ActivateMainWindow();  // no main window yet: nothing
  const std::shared_ptr<ISettingsView> view = ui_->CreateSettingsView({});
  auto& window = dynamic_cast<QWidget&>(*view);
  view->Show();
  window.showMinimized();
  ui_->ActivateMainWindow();
  EXPECT_FALSE(window.isMinimized());
  EXPECT_TRUE(window.isVisible());
  view->Close();
  ui_->ActivateMainWindow();
  EXPECT_FALSE(window.isVisible()) << "a closed dialog came back";
}

TEST_F(QtUiTest, TheBusyCursorNestsAndAnUnmatchedEndDoesNothing) {
  // A false with nothing set must not pop anything; two trues then one false leave the wait cursor
  // set, so the count is kept per call.
  ui_->SetBusyCursor(false);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  ui_->SetBusyCursor(true);
  ui_->SetBusyCursor(true);
  ui_->SetBusyCursor(false);
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  ui_->SetBusyCursor(false);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(QtUiTest, AnInterfaceGoneWithItsCursorBusyRestoresIt) {
  // Dropping the last reference destroys the QtUi, which has to undo its own override cursor.
  ui_->SetBusyCursor(true);
  ui_.reset();
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(QtUiTest, TheClipboardGetsTheTextAsUnicode) {
  // Both the CR LF and the non-ASCII text must come through unchanged.
  ui_->SetClipboardText("Ошибка: «нет связи»\r\nкод 5");
  EXPECT_EQ(QGuiApplication::clipboard()->text(),
            QString::fromUtf8("Ошибка: «нет связи»\r\nкод 5"));
}

// A pipe whose read end is watched.
class WatchTest : public QtUiTest {
 protected:
  WatchTest() {
    std::array<int, 2> ends{};
    // A failed pipe throws from the constructor, which fails the test before it runs; both ends
    // are then owned by UniqueFd.
    if (pipe(ends.data()) != 0) throw std::runtime_error("pipe");
    read_ = platform::UniqueFd(ends[0]);
    write_ = platform::UniqueFd(ends[1]);
  }

  // Writes one byte; the read end stays readable until Consume reads that byte back.
  void Knock() { ASSERT_EQ(write(write_.Get(), "k", 1), 1); }
  void Consume() {
    char byte = 0;
    ASSERT_EQ(read(read_.Get(), &byte, 1), 1);
  }
  // Knocks and has a watch of its own see it: the knock was there for an ended watch to miss.
  void ExpectAKnockSeenOnlyByANewWatch() {
    Knock();
    bool seen = false;
    // A second watch on the same descriptor; with its own seen flag, it proves the knock was
    // really there.
    ReadableWatch other = ui_->WatchReadable(read_.Get(), [&] {
      Consume();
      seen = true;
    });
    EXPECT_TRUE(PumpUntil([&] { return seen; }));
  }

  platform::UniqueFd read_;
  platform::UniqueFd write_;
};

TEST_F(WatchTest, AReadableDescriptorRunsItsHandlerUntilTheWatchEnds) {
  int runs = 0;
  ReadableWatch watch = ui_->WatchReadable(read_.Get(), [&] {
    Consume();
    ++runs;
  });
  Knock();
  EXPECT_TRUE(PumpUntil([&] { return runs == 1; }));
  Knock();
  EXPECT_TRUE(PumpUntil([&] { return runs == 2; }));

  // After Reset the old handler must miss the knock, so runs stays at 2.
  watch.Reset();
  ExpectAKnockSeenOnlyByANewWatch();
  EXPECT_EQ(runs, 2);
}

TEST_F(WatchTest, AHandlerThatLetsEventsRunIsNotEnteredAgain) {
  int entered = 0;
  int deepest = 0;
  int depth = 0;
  // The handler pumps events while the byte is still unread; deepest staying at 1 shows the watch
  // is held off while its handler runs, and the second knock shows it comes back afterwards.
  ReadableWatch watch = ui_->WatchReadable(read_.Get(), [&] {
    ++entered;
    deepest = std::max(deepest, ++depth);
    // Still readable while the nested events run.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    Consume();
    --depth;
  });
  Knock();
  EXPECT_TRUE(PumpUntil([&] { return entered == 1 && depth == 0; }));
  EXPECT_EQ(deepest, 1);
  Knock();
  EXPECT_TRUE(PumpUntil([&] { return entered == 2; })) << "the watch did not come back";
}

TEST_F(WatchTest, AHandlerMayEndItsOwnWatch) {
  int runs = 0;
  ReadableWatch watch;
  // The handler does not consume the byte, so the descriptor stays readable; only the Reset inside
  // the handler keeps it from running again.
  watch = ui_->WatchReadable(read_.Get(), [&] {
    ++runs;
    watch.Reset();
  });
  Knock();
  EXPECT_TRUE(PumpUntil([&] { return runs == 1; }));
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(runs, 1) << "the byte was not consumed, yet the ended watch ran again";
}

TEST_F(WatchTest, AnExceptionOfAHandlerGoesToTheReport) {
  const ReportedExceptions reports;
  ReadableWatch watch = ui_->WatchReadable(read_.Get(), [&] {
    Consume();
    throw std::runtime_error("handler failed");
  });
  Knock();
  EXPECT_TRUE(PumpUntil([&] { return !reports.Texts().empty(); }));
  EXPECT_EQ(reports.Texts(), std::vector<std::string>{"handler failed"});
}

TEST_F(WatchTest, AWatchEndedOnAWorkerNeverRunsAgain) {
  int runs = 0;
  ReadableWatch watch = ui_->WatchReadable(read_.Get(), [&] {
    Consume();
    ++runs;
  });
  // Reset on another thread; the join makes it finish before the knock, so the handler must never
  // run.
  std::thread([&] { watch.Reset(); }).join();
  ExpectAKnockSeenOnlyByANewWatch();
  EXPECT_EQ(runs, 0);
}

TEST_F(WatchTest, AWatchMayEndAfterTheInterfaceIsGone) {
  ReadableWatch watch = ui_->WatchReadable(read_.Get(), [] {});
  // The interface is destroyed first; the knock and the events after it must not reach the
  // handler, and Reset must still leave the watch inactive.
  ui_.reset();
  Knock();
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  watch.Reset();
  EXPECT_FALSE(watch.Active());
}

}  // namespace
}  // namespace xel2
