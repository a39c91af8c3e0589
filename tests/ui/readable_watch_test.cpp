/*
 * Tests ReadableWatchList. Add registers a descriptor with a handler and returns a ReadableWatch,
 * whose Reset ends the registration. DispatchReady calls, in order of adding, the handler of each
 * watch whose descriptor is readable or hung up. It does so once per call, for as long as the
 * descriptor stays readable. Tests cover handlers that end or add watches mid-turn, re-entrant
 * dispatch, exceptions, watches outliving their list, and the fake UI's WatchReadable, which
 * dispatches from ProcessMessages and RunMessageLoop.
 */
#include "ui/readable_watch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/fake_ui.h"
#include "ui/application_exception.h"

namespace xel2 {
namespace {

// A pipe whose read end a test watches; Knock makes it readable, Drain empties it again.
class Pipe {
 public:
  Pipe() {
    // Non-blocking, so Drain's read loop ends when the pipe is empty instead of blocking.
    if (pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("pipe");
  }
  ~Pipe() {
    CloseWriteEnd();
    close(fds_[0]);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  int Fd() const { return fds_[0]; }
  void Knock() { ASSERT_EQ(write(fds_[1], "x", 1), 1); }
  void Drain() {
    char buffer[64];
    while (read(fds_[0], buffer, sizeof buffer) > 0) {
    }
  }
  void CloseWriteEnd() {
    if (fds_[1] >= 0) close(fds_[1]);
    // Marking the end closed lets the destructor call this again without closing twice.
    fds_[1] = -1;
  }

 private:
  int fds_[2] = {-1, -1};
};

TEST(ReadableWatchListTest, HandlersRunOncePerTurnWhileTheirDescriptorIsReadable) {
  ReadableWatchList list;
  Pipe a;
  Pipe b;
  std::vector<std::string> calls;
  ReadableWatch watchA = list.Add(a.Fd(), [&] { calls.push_back("a"); });
  ReadableWatch watchB = list.Add(b.Fd(), [&] {
    calls.push_back("b");
    b.Drain();
  });
  // Nothing has been written yet, so no handler may run.
  list.DispatchReady();
  EXPECT_TRUE(calls.empty());

  a.Knock();
  b.Knock();
  list.DispatchReady();
  EXPECT_EQ(calls, (std::vector<std::string>{"a", "b"}));
  list.DispatchReady();
  // Dispatch is level-triggered: the undrained pipe a fires again on the next turn.
  EXPECT_EQ(calls, (std::vector<std::string>{"a", "b", "a"})) << "a was not drained";
}

TEST(ReadableWatchListTest, AnEndedWatchNeverRunsAgain) {
  ReadableWatchList list;
  Pipe pipe;
  int calls = 0;
  ReadableWatch watch = list.Add(pipe.Fd(), [&] { ++calls; });
  EXPECT_TRUE(watch.Active());
  EXPECT_EQ(list.Size(), 1u);
  pipe.Knock();

  // The moved-from watch is empty, and resetting it leaves the registration owned by moved
  // untouched.
  ReadableWatch moved = std::move(watch);
  EXPECT_FALSE(watch.Active());
  watch.Reset();
  EXPECT_EQ(list.Size(), 1u) << "an emptied watch ends nothing";
  moved.Reset();
  EXPECT_EQ(list.Size(), 0u);
  list.DispatchReady();
  EXPECT_EQ(calls, 0);
}

TEST(ReadableWatchListTest, HandlersMayEndTheirOwnAndLaterWatches) {
  ReadableWatchList list;
  Pipe pipe;
  std::vector<std::string> calls;
  ReadableWatch second;
  // first ends itself and second before second's turn, so second never runs. The watch that third
  // adds waits for the next turn.
  ReadableWatch first = list.Add(pipe.Fd(), [&] {
    calls.push_back("first");
    // Ends itself while it runs: its state must outlive the call.
    first.Reset();
    second.Reset();
  });
  second = list.Add(pipe.Fd(), [&] { calls.push_back("second"); });
  ReadableWatch added;
  ReadableWatch third = list.Add(pipe.Fd(), [&] {
    calls.push_back("third");
    if (!added.Active()) added = list.Add(pipe.Fd(), [&] { calls.push_back("added"); });
  });
  pipe.Knock();
  list.DispatchReady();
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "third"}));
  list.DispatchReady();
  // In the second turn, third sees added active and adds nothing more, and added runs for the
  // first time.
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "third", "third", "added"}));
}

TEST(ReadableWatchListTest, AHandlerThatLetsEventsRunIsNotEnteredAgain) {
  ReadableWatchList list;
  Pipe pipe;
  int depth = 0;
  int deepest = 0;
  ReadableWatch watch = list.Add(pipe.Fd(), [&] {
    ++depth;
    deepest = std::max(deepest, depth);
    // The nested dispatch must skip this handler even though the pipe is still readable.
    list.DispatchReady();
    --depth;
  });
  pipe.Knock();
  list.DispatchReady();
  EXPECT_EQ(deepest, 1);
}

TEST(ReadableWatchListTest, AnEscapingExceptionIsReportedAndTheOthersStillRun) {
  std::vector<std::string> reports;
  SetApplicationExceptionHandler([&](const std::exception& e) { reports.push_back(e.what()); });
  ReadableWatchList list;
  Pipe pipe;
  bool laterRan = false;
  ReadableWatch failing = list.Add(pipe.Fd(), [] { throw std::runtime_error("handler failed"); });
  ReadableWatch later = list.Add(pipe.Fd(), [&] { laterRan = true; });
  pipe.Knock();
  list.DispatchReady();
  // The handler is cleared before the checks so it no longer points at reports.
  SetApplicationExceptionHandler(nullptr);
  EXPECT_EQ(reports, std::vector<std::string>{"handler failed"});
  EXPECT_TRUE(laterRan);
}

TEST(ReadableWatchListTest, AHangUpCountsAsReadable) {
  ReadableWatchList list;
  Pipe pipe;
  int calls = 0;
  ReadableWatch watch = list.Add(pipe.Fd(), [&] { ++calls; });
  // With the write end closed and nothing to read, the hang-up alone must trigger the handler.
  pipe.CloseWriteEnd();
  list.DispatchReady();
  EXPECT_EQ(calls, 1);
}

TEST(ReadableWatchListTest, AWatchMayOutliveItsList) {
  ReadableWatch watch;
  {
    ReadableWatchList list;
    Pipe pipe;
    watch = list.Add(pipe.Fd(), [] {});
  }
  EXPECT_TRUE(watch.Active());
  // Resetting after the list is gone is expected to just empty the watch.
  watch.Reset();
  EXPECT_FALSE(watch.Active());
}

TEST(FakeUiWatchTest, ProcessMessagesAndTheLoopRunReadyHandlers) {
  testing::ScopedFakeUi ui;
  Pipe pipe;
  int calls = 0;
  ReadableWatch watch = ui->WatchReadable(pipe.Fd(), [&] {
    ++calls;
    // Draining keeps the handler from firing again until the next Knock.
    pipe.Drain();
  });
  EXPECT_EQ(ui->WatchCount(), 1u);
  pipe.Knock();
  ui->ProcessMessages();
  EXPECT_EQ(calls, 1);
  pipe.Knock();
  ui->RunMessageLoop();
  EXPECT_EQ(calls, 2);
  watch.Reset();
  EXPECT_EQ(ui->WatchCount(), 0u);
}

}  // namespace
}  // namespace xel2
