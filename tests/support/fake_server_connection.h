// A scripted transport for tests of the session, its tasks and jobs: FakeServerConnection
// records every call and answers from per-operation scripts.
//
//   auto connection = std::make_shared<FakeServerConnection>();
//   connection->ScriptProcessJob(ReplyText("job started:42"));
//   connection->ScriptJobStatus(ReplyValue(StatusArray(1, 1)));
//   connection->ScriptFetchJob(ReplyText("<ANSWER/>"));
//   server.Init(connection);
//
// A ProcessJob that no script answers asks the responder, and without one answers
// kFakeDefaultAnswer; an unscripted status is complete; an unscripted fetch answers
// kFakeDefaultAnswer. Any thread may call it (the job worker does).
#pragma once

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "session/server_connection.h"
#include "util/variant.h"

namespace xel2::testing {

inline constexpr const char* kFakeDefaultAnswer = "<ANSWER/>";

// One answer: a text, a value, or an exception thrown instead.
struct FakeReply {
  std::string Text;
  Variant Value;
  std::exception_ptr Error;
};

FakeReply ReplyText(std::string text);
FakeReply ReplyValue(Variant value);
template <typename E>
FakeReply ReplyThrow(E error) {
  return {{}, {}, std::make_exception_ptr(std::move(error))};
}

// A job status as the array form of the transport (six values).
Variant StatusArray(int globalWorkAmount, int globalCompletionStatus,
                    const std::string& globalTaskName = "");

class FakeServerConnection : public INServerConnection {
 public:
  struct Call {
    std::string Operation;  // "Connect", "ProcessJob", "GetJobStatus", ...
    std::string Argument;   // the task text, the job number, the user name...
  };
  using Responder = std::function<FakeReply(const std::string& ATask)>;

  void ScriptProcessJob(FakeReply reply);
  void SetProcessJobResponder(Responder responder);
  void ScriptJobStatus(FakeReply reply);
  void ScriptFetchJob(FakeReply reply);
  void ScriptMetadata(FakeReply reply);
  void ScriptCancelJob(bool answer);

  std::vector<Call> Calls() const;
  // The operations of Calls() in order.
  std::vector<std::string> Operations() const;
  // The task texts of every ProcessJob in order.
  std::vector<std::string> Tasks() const;
  int64_t SessionID() const;
  // ACompress of the last ProcessJob.
  bool LastCompress() const;

  std::string GetConnectionMode() override { return "HTTP"; }
  void Connect(const std::string& AUserName, bool ACertLogin) override;
  void Disconnect() override;
  void SetSessionID(int64_t ASessionID) override;
  void BeginClose() override;
  void ProcessJob(const std::string& ATask, bool ACompress, std::string& AData) override;
  int32_t StartJob(const std::string& ATask) override;
  bool CancelJob(int32_t AJob_ID) override;
  void GetJobStatus(int32_t AJob_ID, Variant& AStatus) override;
  void FetchJob(int32_t AJob_ID, std::string& AData) override;
  void GetMetadata(const std::string& AProviderName, Variant& AData) override;

 private:
  void Record(std::string operation, std::string argument);
  // The next scripted reply of queue; false when there is none.
  bool Next(std::deque<FakeReply>& queue, FakeReply& reply);

  mutable std::mutex lock_;
  std::vector<Call> calls_;
  std::deque<FakeReply> processJob_;
  std::deque<FakeReply> jobStatus_;
  std::deque<FakeReply> fetchJob_;
  std::deque<FakeReply> metadata_;
  std::deque<bool> cancelJob_;
  Responder responder_;
  int64_t sessionID_ = 0;
  bool lastCompress_ = false;
};

}  // namespace xel2::testing
