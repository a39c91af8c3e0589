// TNServerJob: one execution of a task on the application server. It submits the task, and
// when the server answers "job started:" with a number, a worker thread polls the job's
// status (waits rising from 200 ms to 10 s), fetches its result and hands the answer to the
// result callback, which may ask for the whole job to be run again. Every exception on the
// way to and from the server becomes an error answer ("exception:" + error XML) that the task
// layer handles like a server error.
//
// Waiting: the GUI thread blocks until the job ends, but it keeps letting main-thread calls
// run (Ui()->ProcessMainThreadCalls, not ProcessMessages), so a worker that reports through
// Ui()->RunOnMainThread never waits for a GUI thread that waits for it, while no user input
// (a second OK, a Cancel) runs in the middle of the task.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "session/server_job_intf.h"

namespace xel2 {

inline constexpr std::string_view kJobStartedPrefix = "job started:";

// Start the task on the calling thread also when the starter does not wait.
inline constexpr int32_t kJobSubmitOnCaller = 1;

// The waits between status polls, in milliseconds; the k-th wait is kJobPollWaits[k] for
// k = 1..26, and every later one the last.
inline constexpr int kJobPollWaitCount = 27;
extern const int kJobPollWaits[kJobPollWaitCount];

// How a worker sleeps between polls; the default waits on the clock and wakes early when
// StopServerJobWorkers is called. Set only while no worker runs (tests install a recorder so
// that nobody waits). An empty function restores the default. Answers the one before.
using TNServerJobSleep = std::function<void(int AMilliseconds)>;
TNServerJobSleep SetServerJobSleep(TNServerJobSleep ASleep);

// Makes running workers stop polling (their answer becomes an error answer) and waits until
// every worker has ended, serving their main-thread calls meanwhile as WaitFor does; the
// completions they queue are delivered before it returns. For the end of the program on the
// GUI thread, after the last task; new workers started afterwards stop at their first wait.
void StopServerJobWorkers();
// Lets workers poll again after StopServerJobWorkers (a new start of the module; tests).
void ResumeServerJobWorkers();

// The error answer of an exception: a message beginning with "XEL-" as it is; else
// "exception:" + <ERROR code="..."><MESSAGE><![CDATA[message]]></MESSAGE></ERROR>, with code
// only for an ENError (its Code) and a COM system error (its result code, as a signed number).
std::string ExceptionToAnswer(std::exception_ptr AError);

// The lowercase MD5 of the element's tag followed by its attributes action, ID, VERSION,
// DOCUMENT_ID, DOCUMENTCLASS_ID and ref_name (missing ones add nothing).
std::string TrustCode(const XmlNode& ATaskElement);

class TNServerJobThreadTask;

class TNServerJob final : public INServerJob, public std::enable_shared_from_this<TNServerJob> {
 public:
  // AServer is not owned and must outlive the job; ATaskDoc is shared with the task.
  TNServerJob(TNServer* AServer, XmlNode ATaskDoc, int32_t AFlags);
  ~TNServerJob() override;

  TNServer* GetServer() const override { return FServer; }
  XmlNode GetTaskDoc() const override { return FTaskDoc; }
  void SetTaskDoc(const XmlNode& ADoc) override { FTaskDoc = ADoc; }
  bool GetActive() const override;
  std::string GetResultData() const override;
  void SetResultData(std::string AData) override;
  TNServerJobStatusProc GetStatusProc() const override;
  void SetStatusProc(TNServerJobStatusProc AProc) override;
  std::vector<INServerErrorPtr>& GetErrorList() override { return FErrorList; }
  // Sets timeout (1000, only without AWait and only when missing), TRUST_CODE and zip_result
  // on the task element, then starts the job until the result callback leaves Redo false.
  // Throws what CheckInit throws, and what the result callback throws.
  void Run(bool AWait, TNServerJobResultProc AResultProc) override;
  void WaitFor() override;
  void Cancel() override;
  int32_t GetJob_ID() const override;

  int32_t Flags() const { return FFlags; }

 private:
  friend class TNServerJobThreadTask;

  void RunLoop(bool AWait);
  // True when a worker was started that will deliver the result itself (the starter does not
  // wait for it).
  bool Start(bool AWait);
  // Sends the task; N is the server's job number, or -1 when the answer is final.
  void Submit(int32_t& N, std::string& AAnswer);
  void StartWorker(int32_t N, bool AWait);
  // The queued completion of a worker the starter did not wait for.
  void DeliverQueuedResult(const TNServerJobThreadTask* ATask);

  TNServer* FServer;
  XmlNode FTaskDoc;
  mutable std::mutex FLock;  // guards FResultData and FStatusProc, which the worker uses
  std::string FResultData;
  TNServerJobStatusProc FStatusProc;
  TNServerJobResultProc FResultProc;
  std::shared_ptr<TNServerJobThreadTask> FThreadTask;
  int32_t FFlags;
  std::vector<INServerErrorPtr> FErrorList;
};

}  // namespace xel2
