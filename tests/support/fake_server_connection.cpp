/*
 * Stands in for the server transport. Each transport call defined here first records its operation
 * and argument, and calls that return data then take the front of their operation's own queue, or
 * a fixed default when that queue is empty. A reply carries text, a Variant or an exception; the
 * exception is rethrown where the result would be handed back. The scripts, the call log, the
 * session ID and the last compress flag share one mutex. Record takes that mutex itself, so each
 * method records before it locks for its reply.
 */
#include "support/fake_server_connection.h"

namespace xel2::testing {

namespace {

std::string Unpack(const FakeReply& reply) {
  // An error takes precedence over any text stored with it.
  if (reply.Error) std::rethrow_exception(reply.Error);
  return reply.Text;
}

Variant UnpackValue(const FakeReply& reply) {
  if (reply.Error) std::rethrow_exception(reply.Error);
  return reply.Value;
}

}  // namespace

FakeReply ReplyText(std::string text) {
  return {std::move(text), {}, nullptr};
}

FakeReply ReplyValue(Variant value) {
  return {{}, std::move(value), nullptr};
}

Variant StatusArray(int globalWorkAmount, int globalCompletionStatus,
                    const std::string& globalTaskName) {
  // Put fills indexes 0 through 5, the six values of a status; the last three are always 0, 0 and
  // an empty text.
  VariantArray values(0, 5);
  values.Put(0, globalWorkAmount);
  values.Put(1, globalCompletionStatus);
  values.Put(2, globalTaskName);
  values.Put(3, 0);
  values.Put(4, 0);
  values.Put(5, "");
  return values;
}

void FakeServerConnection::ScriptProcessJob(FakeReply reply) {
  std::lock_guard<std::mutex> guard(lock_);
  processJob_.push_back(std::move(reply));
}

void FakeServerConnection::SetProcessJobResponder(Responder responder) {
  std::lock_guard<std::mutex> guard(lock_);
  responder_ = std::move(responder);
}

void FakeServerConnection::ScriptJobStatus(FakeReply reply) {
  std::lock_guard<std::mutex> guard(lock_);
  jobStatus_.push_back(std::move(reply));
}

void FakeServerConnection::ScriptFetchJob(FakeReply reply) {
  std::lock_guard<std::mutex> guard(lock_);
  fetchJob_.push_back(std::move(reply));
}

void FakeServerConnection::ScriptMetadata(FakeReply reply) {
  std::lock_guard<std::mutex> guard(lock_);
  metadata_.push_back(std::move(reply));
}

void FakeServerConnection::ScriptCancelJob(bool answer) {
  std::lock_guard<std::mutex> guard(lock_);
  cancelJob_.push_back(answer);
}

std::vector<FakeServerConnection::Call> FakeServerConnection::Calls() const {
  std::lock_guard<std::mutex> guard(lock_);
  return calls_;
}

std::vector<std::string> FakeServerConnection::Operations() const {
  std::vector<std::string> operations;
  // Works on a copy from Calls, so the lock is not held while the list is built.
  for (const Call& call : Calls()) operations.push_back(call.Operation);
  return operations;
}

std::vector<std::string> FakeServerConnection::Tasks() const {
  std::vector<std::string> tasks;
  for (const Call& call : Calls()) {
    if (call.Operation == "ProcessJob") tasks.push_back(call.Argument);
  }
  return tasks;
}

int64_t FakeServerConnection::SessionID() const {
  std::lock_guard<std::mutex> guard(lock_);
  return sessionID_;
}

bool FakeServerConnection::LastCompress() const {
  std::lock_guard<std::mutex> guard(lock_);
  return lastCompress_;
}

void FakeServerConnection::Connect(const std::string& AUserName, bool ACertLogin) {
  // A certificate login is logged with a suffix; for example, user "u" gives "u (certificate)".
  Record("Connect", AUserName + (ACertLogin ? " (certificate)" : ""));
}

void FakeServerConnection::Disconnect() {
  Record("Disconnect", "");
  std::lock_guard<std::mutex> guard(lock_);
  // Cleared after the record, so SessionID reads 0 until SetSessionID runs again.
  sessionID_ = 0;
}

void FakeServerConnection::SetSessionID(int64_t ASessionID) {
  Record("SetSessionID", std::to_string(ASessionID));
  std::lock_guard<std::mutex> guard(lock_);
  sessionID_ = ASessionID;
}

void FakeServerConnection::BeginClose() {
  Record("BeginClose", "");
}

void FakeServerConnection::ProcessJob(const std::string& ATask, bool ACompress,
                                      std::string& AData) {
  Record("ProcessJob", ATask);
  FakeReply reply;
  Responder responder;
  bool scripted = false;
  {
    std::lock_guard<std::mutex> guard(lock_);
    lastCompress_ = ACompress;
    // A scripted reply takes precedence; the responder is only copied out under the lock.
    scripted = Next(processJob_, reply);
    responder = responder_;
  }
  // The responder runs outside the lock, so it may script further replies or read the call log
  // without deadlocking on the mutex.
  if (!scripted) reply = responder ? responder(ATask) : ReplyText(kFakeDefaultAnswer);
  AData = Unpack(reply);
}

int32_t FakeServerConnection::StartJob(const std::string& ATask) {
  Record("StartJob", ATask);
  // Always -1, whatever the task; the call is still logged.
  return -1;
}

bool FakeServerConnection::CancelJob(int32_t AJob_ID) {
  Record("CancelJob", std::to_string(AJob_ID));
  std::lock_guard<std::mutex> guard(lock_);
  // An empty script accepts every cancel.
  if (cancelJob_.empty()) return true;
  const bool answer = cancelJob_.front();
  cancelJob_.pop_front();
  return answer;
}

void FakeServerConnection::GetJobStatus(int32_t AJob_ID, Variant& AStatus) {
  Record("GetJobStatus", std::to_string(AJob_ID));
  FakeReply reply;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // StatusArray(1, 1), one unit of work with completion 1, is what an unscripted status reports.
    if (!Next(jobStatus_, reply)) reply = ReplyValue(StatusArray(1, 1));
  }
  AStatus = UnpackValue(reply);
}

void FakeServerConnection::FetchJob(int32_t AJob_ID, std::string& AData) {
  Record("FetchJob", std::to_string(AJob_ID));
  FakeReply reply;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (!Next(fetchJob_, reply)) reply = ReplyText(kFakeDefaultAnswer);
  }
  AData = Unpack(reply);
}

void FakeServerConnection::GetMetadata(const std::string& AProviderName, Variant& AData) {
  Record("GetMetadata", AProviderName);
  FakeReply reply;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // An unscripted request yields an empty Variant.
    if (!Next(metadata_, reply)) reply = ReplyValue(Variant());
  }
  AData = UnpackValue(reply);
}

void FakeServerConnection::Record(std::string operation, std::string argument) {
  std::lock_guard<std::mutex> guard(lock_);
  calls_.push_back({std::move(operation), std::move(argument)});
}

// Takes no lock: every caller already holds lock_, and a second lock on this non-recursive mutex
// would deadlock.
bool FakeServerConnection::Next(std::deque<FakeReply>& queue, FakeReply& reply) {
  if (queue.empty()) return false;
  reply = std::move(queue.front());
  queue.pop_front();
  return true;
}

}  // namespace xel2::testing
