// One execution of a server task: the interface the task layer, the error handlers and the
// session share. TNServerJob (server_job.h) is the implementation.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "session/server_connection.h"
#include "util/xml.h"

namespace xel2 {

class TNServer;
class INServerError;
class INServerJob;
using INServerErrorPtr = std::shared_ptr<INServerError>;
using INServerJobPtr = std::shared_ptr<INServerJob>;

// Called on the main thread once the job has finished; setting Redo runs the same job again.
using TNServerJobResultProc = std::function<void(const INServerJobPtr& AJob, bool& Redo)>;
// Called on the main thread after each status poll.
using TNServerJobStatusProc = std::function<void(const TNServerJobStatus& AStatus)>;

// Main thread, except where a worker is named. While a worker runs, only GetActive,
// GetJob_ID, WaitFor and Cancel are meant for the main thread; the answer text belongs to the
// worker until it has ended.
class INServerJob {
 public:
  virtual ~INServerJob() = default;

  // The session; not owned, it outlives the job.
  virtual TNServer* GetServer() const = 0;
  // The task element, shared with the task: the job and the error handling change it.
  virtual XmlNode GetTaskDoc() const = 0;
  virtual void SetTaskDoc(const XmlNode& ADoc) = 0;
  // A worker is polling the server for this job.
  virtual bool GetActive() const = 0;
  // The answer text: the result, or an error text ("error:", "exception:", "XEL-").
  virtual std::string GetResultData() const = 0;
  virtual void SetResultData(std::string AData) = 0;
  // Empty when no progress is reported.
  virtual TNServerJobStatusProc GetStatusProc() const = 0;
  virtual void SetStatusProc(TNServerJobStatusProc AProc) = 0;
  // Errors collected for a dialog that shows several; empty unless someone fills it.
  virtual std::vector<INServerErrorPtr>& GetErrorList() = 0;
  // Sends the task. With AWait the call returns after the job has ended and AResultProc
  // (may be empty) has run; without, AResultProc runs later on the main thread.
  virtual void Run(bool AWait, TNServerJobResultProc AResultProc) = 0;
  // Blocks until the worker has ended, letting main-thread calls run meanwhile; nothing
  // without a worker.
  virtual void WaitFor() = 0;
  // Asks the server to cancel the running job; nothing without a worker.
  virtual void Cancel() = 0;
  // The server's number of the job being polled; -1 without a worker.
  virtual int32_t GetJob_ID() const = 0;
};

}  // namespace xel2
