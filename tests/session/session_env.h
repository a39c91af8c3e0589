// What the tests of the session, its tasks and jobs share: a session over the scripted
// transport, the fake user, the standard error handlers, and the sleeps between status polls
// recorded instead of waited.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "session/error_handlers.h"
#include "session/nserver.h"
#include "session/server_job.h"
#include "support/fake_server_connection.h"
#include "support/fake_ui.h"
#include "util/xml.h"

namespace xel2::testing {

// The action attribute of a task text.
inline std::string ActionOf(const std::string& task) {
  return LoadXMLRoot(task).Attribute("action").value_or("");
}

// The attribute names of a task text's root, in document order.
inline std::vector<std::string> AttributeNamesOf(const std::string& task) {
  std::vector<std::string> names;
  for (const auto& [name, value] : LoadXMLRoot(task).Attributes()) names.push_back(name);
  return names;
}

inline std::string AttributeOf(const std::string& task, const std::string& name) {
  return LoadXMLRoot(task).Attribute(name).value_or("<missing>");
}

inline constexpr const char* kNoSessionConflict =
    R"(<SESSIONPROVIDER session_already_exists="0"/>)";

inline std::string LoginAnswer(const std::string& userName, const std::string& sessionID = "77") {
  return R"(<SESSIONPROVIDER SESSION_ID=")" + sessionID + R"(" USER_NAME=")" + userName +
         R"(" IS_LOCAL="1" BUDGET_YEAR="2026" BUDGET_CAPTION="Бюджет"/>)";
}

// Lets main-thread calls run until done() holds; fails the test after five seconds.
inline void PumpUntil(FakeUi& ui, const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the awaited state was not reached";
      return;
    }
    ui.ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// A fake user whose synchronised main-thread calls really run on the main thread (the one
// that made it): a worker's RunOnMainThread waits until the main thread lets main-thread calls
// run, as with the console UI and the windows.
class PostingUi : public FakeUi {
 public:
  void RunOnMainThread(const std::function<void()>& call) override { MainThreadQueue().Run(call); }
};

class SessionTest : public ::testing::Test {
 protected:
  SessionTest() {
    CreateNServerErrorHandlers();
    RegisterStandardErrorHandlers();
    previousSleep_ = SetServerJobSleep([this](int ms) {
      std::unique_lock<std::mutex> guard(sleepLock_);
      sleeps_.push_back(ms);
      released_.wait(guard, [this] { return !held_; });
    });
    server_.Init(connection_);
  }
  ~SessionTest() override {
    ReleasePolls();
    server_.Done();
    SetServerJobSleep(previousSleep_);
    FreeNServerErrorHandlers();
  }

  std::vector<int> Sleeps() const {
    std::lock_guard<std::mutex> guard(sleepLock_);
    return sleeps_;
  }

  // While held, a worker's sleep between polls lasts until ReleasePolls, so that a test
  // knows the job is still running.
  void HoldPolls() {
    std::lock_guard<std::mutex> guard(sleepLock_);
    held_ = true;
  }
  void ReleasePolls() {
    {
      std::lock_guard<std::mutex> guard(sleepLock_);
      held_ = false;
    }
    released_.notify_all();
  }

  // Answers the login of "nobody" (or another user) and opens the session.
  void LogIn(const std::string& userName = "nobody", const std::string& reportedName = "NoBody") {
    connection_->ScriptProcessJob(ReplyText(kNoSessionConflict));
    connection_->ScriptProcessJob(ReplyText(LoginAnswer(reportedName)));
    server_.Open(userName, "", 0, 45000);
    ASSERT_TRUE(server_.Active());
  }

  ScopedFakeUi ui_;
  std::shared_ptr<FakeServerConnection> connection_ = std::make_shared<FakeServerConnection>();
  TNServer server_;

 private:
  TNServerJobSleep previousSleep_;
  mutable std::mutex sleepLock_;
  std::condition_variable released_;
  bool held_ = false;
  std::vector<int> sleeps_;
};

}  // namespace xel2::testing
