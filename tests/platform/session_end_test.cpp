/*
 * Checks SessionEndSignals, which while it lives catches SIGTERM and SIGHUP. A caught signal makes
 * Pending true and makes Fd readable. Consume drains what was caught and answers the last signal.
 * In this single-threaded test, raise runs the handler before it returns, so each check can follow
 * the raise directly. Only one watcher may exist at a time, and destroying it gives back the
 * handlers installed before it.
 */
#include "platform/session_end.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include <stdexcept>

namespace xel2::platform {
namespace {

// Polls with a zero timeout, so it answers at once whether fd has data and never blocks the test.
bool Readable(int fd) {
  pollfd entry{fd, POLLIN, 0};
  return poll(&entry, 1, 0) == 1 && (entry.revents & POLLIN);
}

TEST(SessionEndSignalsTest, SignalsReachThePipeUntilConsumed) {
  SessionEndSignals signals;
  EXPECT_FALSE(signals.Pending());
  // With nothing caught, Consume answers 0 rather than waiting.
  EXPECT_EQ(signals.Consume(), 0);

  for (const int signal_number : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    ASSERT_EQ(raise(signal_number), 0);
    EXPECT_TRUE(signals.Pending());
    EXPECT_TRUE(Readable(signals.Fd()));
    EXPECT_EQ(signals.Consume(), signal_number);
    // Consume empties the record, so Pending and readability both turn false again and the next
    // signal starts from a clean state.
    EXPECT_FALSE(signals.Pending());
    EXPECT_FALSE(Readable(signals.Fd()));
  }
}

TEST(SessionEndSignalsTest, ConsumeDrainsEverySignalAndAnswersTheLast) {
  SessionEndSignals signals;
  // Many signals arrive before any Consume; it must read until nothing is left and answer only the
  // most recent, SIGTERM here.
  for (int i = 0; i < 200; ++i) ASSERT_EQ(raise(SIGHUP), 0);
  ASSERT_EQ(raise(SIGTERM), 0);
  EXPECT_EQ(signals.Consume(), SIGTERM);
  EXPECT_FALSE(signals.Pending());
}

TEST(SessionEndSignalsTest, OnlyOneWatcherAtATime) {
  {
    const SessionEndSignals first;
    // The second construction throws while the first is alive; once the first is destroyed at the
    // closing brace a new one is allowed.
    EXPECT_THROW(SessionEndSignals second, std::logic_error);
  }
  EXPECT_NO_THROW(SessionEndSignals again);
}

// A handler may only update a volatile sig_atomic_t; the test reads it after raise returns.
volatile sig_atomic_t g_previous_handler_calls = 0;
void PreviousHandler(int) {
  g_previous_handler_calls = g_previous_handler_calls + 1;
}

TEST(SessionEndSignalsTest, PreviousHandlersComeBackAfterwards) {
  g_previous_handler_calls = 0;
  struct sigaction mine = {};
  struct sigaction saved_term = {};
  struct sigaction saved_hup = {};
  mine.sa_handler = PreviousHandler;
  // The handlers in place are saved so they can be put back at the end and later tests see them
  // unchanged.
  ASSERT_EQ(sigaction(SIGTERM, &mine, &saved_term), 0);
  ASSERT_EQ(sigaction(SIGHUP, &mine, &saved_hup), 0);
  {
    SessionEndSignals signals;
    ASSERT_EQ(raise(SIGTERM), 0);
    // While the watcher lives, its handler replaces the previous one instead of passing the signal
    // on, so the count stays 0.
    EXPECT_EQ(g_previous_handler_calls, 0);
    EXPECT_EQ(signals.Consume(), SIGTERM);
  }
  // After the watcher's destructor both signals reach PreviousHandler again, one call each, giving
  // 2.
  ASSERT_EQ(raise(SIGTERM), 0);
  ASSERT_EQ(raise(SIGHUP), 0);
  EXPECT_EQ(g_previous_handler_calls, 2);
  sigaction(SIGTERM, &saved_term, nullptr);
  sigaction(SIGHUP, &saved_hup, nullptr);
}

}  // namespace
}  // namespace xel2::platform
