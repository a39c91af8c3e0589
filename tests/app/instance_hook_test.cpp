/*
 * Tests TInstanceHook, which watches for session-end signals and listens on an activation socket
 * under a name while it lives. The tests raise SIGTERM or SIGHUP or send activations, then let the
 * fake UI process messages. Afterwards they check the callback count, loop termination, the
 * activation count and the boot log lines. Effects are expected only after such a processing turn,
 * not when the signal is raised. The boot log goes to the test's own user folders with a fixed
 * clock, so lines can be compared exactly.
 */
#include "app/instance_hook.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/user_env.h"
#include "platform/activation_socket.h"
#include "support/fake_ui.h"
#include "util/boot_log.h"
#include "util/client_env.h"
#include "util/exceptions.h"

namespace xel2 {
namespace {

// The activation socket's address is global to the machine, and ctest runs tests of other
// executables at the same time: the process id keeps this name to this test.
const std::string kName = "Brelvo Soft Mutex: ClientUpdater_" + std::to_string(getpid());

// If encoding fails, the value stays 0; either way every log line gets the same timestamp.
TDateTime FixedNow() {
  TDateTime value = 0;
  TryEncodeDateTime({2026, 12, 14}, {13, 42, 35, 0}, value);
  return value;
}

// The boot log of the updater, in the test's own user folders, with a fixed clock.
class InstanceHookTest : public ::testing::Test {
 protected:
  // Passing nullptr in the destructor hands the log back its normal clock.
  InstanceHookTest() {
    InitBootLog();
    SetBootLogClock(FixedNow);
  }
  ~InstanceHookTest() override { SetBootLogClock(nullptr); }

  // A missing log file yields no lines. Text after the last newline is not returned.
  std::vector<std::string> LogLines() const {
    std::vector<std::string> lines;
    std::string all;
    try {
      all = env_.Dir().ReadFile("data/ClientUpdater/ClientLog/XelBoot.log");
    } catch (const std::exception&) {
      return lines;
    }
    size_t begin = 0;
    for (size_t end; (end = all.find('\n', begin)) != std::string::npos; begin = end + 1) {
      lines.push_back(all.substr(begin, end - begin));
    }
    return lines;
  }

  testing::ScopedUserEnv env_;
  testing::ScopedFakeUi ui_;
};

// Both signals count as session end. Each round removes the log and uses its own fake UI, so lines
// and termination do not carry over. The callback's own line comes between the signal line and the
// farewell.
TEST_F(InstanceHookTest, SessionEndLogsCallsBackAndEndsTheLoop) {
  for (const int signal_number : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    std::filesystem::remove(env_.Dir() / "data/ClientUpdater/ClientLog/XelBoot.log");
    testing::ScopedFakeUi ui;
    int calls = 0;
    TInstanceHook hook(kName, [&calls] {
      ++calls;
      BootLog("saving");
    });
    ui->RunMessageLoop();
    EXPECT_FALSE(ui->Terminated()) << "nothing happens before the signal";

    ASSERT_EQ(raise(signal_number), 0);
    ui->RunMessageLoop();

    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(ui->Terminated());
    EXPECT_EQ(LogLines(),
              (std::vector<std::string>{
                  "14.12.2026 13:42:35 System shutdown signal received.",
                  "14.12.2026 13:42:35 saving",
                  "14.12.2026 13:42:35 ClientUpdater Client 1.0.0.0 successfully quitted.",
              }));
    // A further turn must not call the callback again for the same signal.
    ui->ProcessMessages();
    EXPECT_EQ(calls, 1) << "one signal, one end";
  }
}

TEST_F(InstanceHookTest, SessionEndWithoutCallbackLogsTheTwoLines) {
  TInstanceHook hook(kName, {});
  ASSERT_EQ(raise(SIGTERM), 0);
  ui_->ProcessMessages();
  EXPECT_TRUE(ui_->Terminated());
  EXPECT_EQ(LogLines(),
            (std::vector<std::string>{
                "14.12.2026 13:42:35 System shutdown signal received.",
                "14.12.2026 13:42:35 ClientUpdater Client 1.0.0.0 successfully quitted.",
            }));
}

// The exception is logged as "Exception: " plus its message. The loop still ends, but no farewell
// line is written.
TEST_F(InstanceHookTest, AFailingCallbackIsLoggedAndTheLoopEndsWithoutClaimingSuccess) {
  TInstanceHook hook(kName, [] { throw Exception("cannot save"); });
  ASSERT_EQ(raise(SIGTERM), 0);
  ui_->ProcessMessages();
  EXPECT_TRUE(ui_->Terminated());
  EXPECT_EQ(LogLines(), (std::vector<std::string>{
                            "14.12.2026 13:42:35 System shutdown signal received.",
                            "14.12.2026 13:42:35 Exception: cannot save",
                        }));
}

// The SIGHUP raised inside the callback is not handled by the nested processing turn. It is
// handled on the next turn, so the count goes from 1 to 2.
TEST_F(InstanceHookTest, ACallbackThatLetsEventsRunIsNotEnteredAgain) {
  int calls = 0;
  TInstanceHook hook(kName, [&] {
    ++calls;
    ASSERT_EQ(raise(SIGHUP), 0);
    ui_->ProcessMessages();
  });
  ASSERT_EQ(raise(SIGTERM), 0);
  ui_->ProcessMessages();
  EXPECT_EQ(calls, 1);
  ui_->ProcessMessages();
  EXPECT_EQ(calls, 2) << "the signal that came meanwhile is handled on the next turn";
}

// Two activations waiting in one turn bring the window forward once, and all waiting messages are
// taken. Activation neither logs nor ends the loop.
TEST_F(InstanceHookTest, ActivationBringsTheMainWindowToTheFrontOncePerTurn) {
  TInstanceHook hook(kName, {});
  ASSERT_TRUE(hook.HearsActivation());
  ui_->ProcessMessages();
  EXPECT_EQ(ui_->ActivationCount(), 0);

  EXPECT_TRUE(platform::SendActivation(kName));
  EXPECT_TRUE(platform::SendActivation(kName, "second"));
  ui_->ProcessMessages();
  EXPECT_EQ(ui_->ActivationCount(), 1);
  ui_->ProcessMessages();
  EXPECT_EQ(ui_->ActivationCount(), 1) << "every waiting message was taken";
  EXPECT_FALSE(ui_->Terminated());
  EXPECT_EQ(LogLines(), std::vector<std::string>{});
}

// When another listener already owns the name, the hook does not hear activation and keeps only
// the session-end watch. The activation reaches the other listener.
TEST_F(InstanceHookTest, AnotherListenerKeepsTheActivationButTheSessionEndIsStillHeard) {
  const auto other = platform::ActivationListener::Listen(kName);
  ASSERT_TRUE(other);
  TInstanceHook hook(kName, {});
  EXPECT_FALSE(hook.HearsActivation());
  EXPECT_EQ(ui_->WatchCount(), 1u);
  EXPECT_TRUE(platform::SendActivation(kName));
  ui_->ProcessMessages();
  EXPECT_EQ(ui_->ActivationCount(), 0);
  EXPECT_TRUE(other->Receive());
}

// Destroying the hook removes both watches, closes the socket and puts back the earlier SIGTERM
// handler. A second hook while one lives throws logic_error, and after the first one is gone a new
// one can listen again.
TEST_F(InstanceHookTest, EverythingIsPutBackWhenTheHookGoes) {
  struct sigaction before {};
  ASSERT_EQ(sigaction(SIGTERM, nullptr, &before), 0);
  {
    TInstanceHook hook(kName, {});
    EXPECT_EQ(ui_->WatchCount(), 2u);
    EXPECT_THROW(TInstanceHook second(kName, {}), std::logic_error);
  }
  EXPECT_EQ(ui_->WatchCount(), 0u);
  EXPECT_FALSE(platform::SendActivation(kName)) << "the socket is closed";
  struct sigaction after {};
  ASSERT_EQ(sigaction(SIGTERM, nullptr, &after), 0);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
  TInstanceHook again(kName, {});
  EXPECT_TRUE(again.HearsActivation());
}

// The application name comes from the client environment: ClientUpdater after the updater
// environment is applied, XEL2 after a reset.
TEST(SessionEndFarewellTest, NamesTheApplicationAndTheRunningVersion) {
  ResetClientEnvironment();
  ApplyUpdaterEnvironment();
  EXPECT_EQ(SessionEndFarewell(), "ClientUpdater Client 1.0.0.0 successfully quitted.");
  ResetClientEnvironment();
  EXPECT_EQ(SessionEndFarewell(), "XEL2 Client 1.0.0.0 successfully quitted.");
}

}  // namespace
}  // namespace xel2
