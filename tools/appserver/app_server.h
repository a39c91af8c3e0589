// The server's core without the network: one decoded wire request in, the answer bytes out.
// It checks the task envelope, runs the providers (SESSIONPROVIDER, CLIENTUPDATE, batches
// under TASK), runs chosen tasks as jobs, injects the faults a test asked for and packs the
// answers a task allows to be packed.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "appserver/client_update.h"
#include "appserver/error_answer.h"
#include "appserver/jobs.h"
#include "appserver/release_folder.h"
#include "appserver/request_log.h"
#include "appserver/session_store.h"
#include "appserver/task.h"
#include "appserver/wire_request.h"
#include "util/memory_stream.h"

namespace xel2::appserver {

// Tasks whose action is in Actions answer an error (see the --fail-* options).
struct TFailPlan {
  std::vector<std::string> Actions;
  int Code = kErrInjected;
  TErrorFormat Format = TErrorFormat::kErrorXml;
  bool Ignorable = false;  // a task that carries ignore_exception with Code passes
  int Times = 0;           // 0: every time; N: only the first N
};

struct TAppServerSetup {
  std::vector<TUser> Users;
  TBudgetInfo Budget;
  TClientUpdateConfig ClientUpdate;
  std::string ReleaseDir;
  size_t MaxPiece = 4 * 1024 * 1024;
  TClientUpdateFaults FileFaults;
  TFailPlan Fail;
  std::vector<std::string> JobActions;  // job_process answers these as jobs
  bool AllJobs = false;
  int JobSteps = 2;
  int PackLevel = 1;  // zlib level of packed answers
};

// The answer to one request, and what the request log says about it.
struct TWireAnswer {
  TBytes Body;  // as it goes on the wire: plain or "gzipv2"-packed
  bool Packed = false;
  std::string TaskTag;  // "" when the request carried no readable task
  std::string Action;
  std::string Status;  // "ok", "job <N>" (a job was started), "error <code>"
};

// The answer for a request that could not even be decoded.
TWireAnswer RefusedRequest(const EServerError& error);

// What the request log says of an answer: its task tag and action, status, packing and size.
void DescribeAnswer(const TWireAnswer& answer, TLogEntry& entry);

// Thread-safe: Handle may run on any number of threads at once.
class TAppServer {
 public:
  // Throws std::runtime_error for a release folder that does not exist, and the XML helpers'
  // exceptions for a resource list that is not one.
  explicit TAppServer(TAppServerSetup setup);

  TWireAnswer Handle(const TWireRequest& request);

  TSessionStore& Sessions() noexcept { return sessions_; }
  TJobTable& Jobs() noexcept { return jobs_; }

 private:
  struct TReply {
    TReply(std::string text = {}, bool zip = false, std::string status = {})
        : Text(std::move(text)), Zip(zip), Status(std::move(status)) {}
    std::string Text;
    bool Zip;
    std::string Status;  // "" when the text tells it (ok or its error code)
  };

  TReply Dispatch(const TWireRequest& request, TWireAnswer& answer);
  TReply ProcessJob(const TWireRequest& request, int64_t session, TWireAnswer& answer);
  TReply StartJob(const TWireRequest& request, int64_t session, TWireAnswer& answer);
  TTask ReceiveTask(const TWireRequest& request, TWireAnswer& answer) const;
  // The answer text of a task, result or error; never throws.
  std::string Execute(const TTask& task, int64_t session);
  std::string RunSingle(const TTask& task, int64_t session);
  std::string RunBatch(const TTask& batch, int64_t session);
  // The injected error for task (ignore_exception looked up on ignoreScope), if any.
  std::optional<EServerError> InjectedError(const TTask& task, const XmlNode& ignoreScope);
  void RequireSession(int64_t session);
  bool IsJobAction(const std::string& action) const;
  std::string MetadataAnswer(const TWireRequest& request, int64_t session);

  TAppServerSetup setup_;
  TSessionStore sessions_;
  TJobTable jobs_;
  std::unique_ptr<TReleaseFolder> release_;
  std::unique_ptr<TClientUpdateService> clientUpdate_;
  std::atomic<int> injected_{0};
};

}  // namespace xel2::appserver
