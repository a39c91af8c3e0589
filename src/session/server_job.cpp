#include "session/server_job.h"

#include <openssl/evp.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <stdexcept>
#include <thread>
#include <utility>

#include "com/com_error.h"
#include "session/nserver.h"
#include "ui/application_exception.h"
#include "ui/ui.h"
#include "util/boot_log.h"
#include "util/convert.h"
#include "util/exceptions.h"
#include "util/text_utils.h"

namespace xel2 {

const int kJobPollWaits[kJobPollWaitCount] = {
    100,  200,  300,  400,  500,  600,  700,  800,  900,  1000, 1250, 1500, 1750, 2000,
    2500, 3000, 3500, 4000, 4500, 5000, 5500, 6000, 6500, 7000, 7500, 8000, 10000};

namespace {

// How often a waiting main thread lets main-thread calls run.
constexpr std::chrono::milliseconds kServeInterval{10};

// The running workers of the process, so that the end of the program can stop and await
// them, and the sleep between polls.
struct WorkerRegistry {
  std::mutex Lock;
  std::condition_variable Changed;
  int Running = 0;
  bool Stopping = false;
  TNServerJobSleep Sleep;
};

WorkerRegistry& Workers() {
  static WorkerRegistry registry;
  return registry;
}

void DefaultSleep(int AMilliseconds) {
  WorkerRegistry& workers = Workers();
  std::unique_lock<std::mutex> guard(workers.Lock);
  workers.Changed.wait_for(guard, std::chrono::milliseconds(AMilliseconds),
                           [&] { return workers.Stopping; });
}

void SleepBetweenPolls(int AMilliseconds) {
  WorkerRegistry& workers = Workers();
  TNServerJobSleep sleep;
  {
    std::lock_guard<std::mutex> guard(workers.Lock);
    sleep = workers.Sleep;
  }
  if (sleep) {
    sleep(AMilliseconds);
  } else {
    DefaultSleep(AMilliseconds);
  }
  std::lock_guard<std::mutex> guard(workers.Lock);
  if (workers.Stopping) throw Exception("Server job polling stopped: the program is ending");
}

void WorkerStarted() {
  WorkerRegistry& workers = Workers();
  std::lock_guard<std::mutex> guard(workers.Lock);
  ++workers.Running;
}

void WorkerEnded() {
  WorkerRegistry& workers = Workers();
  std::lock_guard<std::mutex> guard(workers.Lock);
  --workers.Running;
  workers.Changed.notify_all();
}

// Null when no UI is installed: then nobody can be waiting for a main-thread call either.
std::shared_ptr<IUi> InstalledUi() {
  try {
    return Ui();
  } catch (const std::logic_error&) {
    return nullptr;
  }
}

// Lets the main-thread calls waiting now run, and nothing else: no user input reaches the
// program while the GUI thread waits for a worker.
void ServeMainThreadCalls() {
  if (const std::shared_ptr<IUi> ui = InstalledUi()) ui->ProcessMainThreadCalls();
}

// Blocks the GUI thread until AEnded answers true, serving main-thread calls between its waits
// of at most kServeInterval, so that a worker's synchronised call never waits for the GUI
// thread that waits for the worker.
void WaitServingMainThread(const std::function<bool(std::chrono::milliseconds)>& AEnded) {
  while (!AEnded(kServeInterval)) ServeMainThreadCalls();
}

bool AllWorkersEnded(std::chrono::milliseconds ATimeout) {
  WorkerRegistry& workers = Workers();
  std::unique_lock<std::mutex> guard(workers.Lock);
  return workers.Changed.wait_for(guard, ATimeout, [&] { return workers.Running == 0; });
}

std::string ErrorAnswer(const std::string& AMessage, const int* ACode) {
  if (AMessage.starts_with("XEL-")) return AMessage;
  const XmlNode root = NewXMLRoot("ERROR");
  if (ACode) root.SetAttribute("code", IntToStr(*ACode));
  root.AppendElement("MESSAGE").AppendCData(AMessage);
  return "exception:" + root.Xml();
}

}  // namespace

TNServerJobSleep SetServerJobSleep(TNServerJobSleep ASleep) {
  WorkerRegistry& workers = Workers();
  std::lock_guard<std::mutex> guard(workers.Lock);
  return std::exchange(workers.Sleep, std::move(ASleep));
}

void StopServerJobWorkers() {
  WorkerRegistry& workers = Workers();
  {
    std::lock_guard<std::mutex> guard(workers.Lock);
    workers.Stopping = true;
  }
  workers.Changed.notify_all();
  do {
    WaitServingMainThread(AllWorkersEnded);
    // The completions the last workers queued; one may run a job again.
    ServeMainThreadCalls();
  } while (!AllWorkersEnded(std::chrono::milliseconds(0)));
}

void ResumeServerJobWorkers() {
  WorkerRegistry& workers = Workers();
  std::lock_guard<std::mutex> guard(workers.Lock);
  workers.Stopping = false;
}

std::string ExceptionToAnswer(std::exception_ptr AError) {
  try {
    std::rethrow_exception(AError);
  } catch (const ENError& e) {
    const int code = e.Code();
    return ErrorAnswer(e.Message(), &code);
  } catch (const com::EOleSysError& e) {
    // Its result code, so that E_ABORT of the CORBA library reads as a lost connection.
    const int code = e.ErrorCode();
    return ErrorAnswer(e.Message(), &code);
  } catch (const std::exception& e) {
    return ErrorAnswer(e.what(), nullptr);
  } catch (...) {
    return ErrorAnswer("unknown exception", nullptr);
  }
}

std::string TrustCode(const XmlNode& ATaskElement) {
  std::string text = ATaskElement.Name();
  for (const char* name :
       {"action", "ID", "VERSION", "DOCUMENT_ID", "DOCUMENTCLASS_ID", "ref_name"}) {
    text += ATaskElement.Attribute(name).value_or("");
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &size, EVP_md5(), nullptr) != 1) {
    throw std::runtime_error("MD5 digest failed");
  }
  return HexText(digest, size, false);
}

// The worker of one job start: a thread of its own that submits (when asked), polls and
// fetches, then hands the completion to the main thread.
class TNServerJobThreadTask {
 public:
  TNServerJobThreadTask(std::shared_ptr<TNServerJob> AJob, int32_t AJob_ID, bool AWait)
      : FJob(std::move(AJob)), FJob_ID(AJob_ID), FWait(AWait) {}

  static void Start(const std::shared_ptr<TNServerJobThreadTask>& ATask) {
    WorkerStarted();
    try {
      std::thread([ATask] {
        ATask->Execute();
        WorkerEnded();
      }).detach();
    } catch (...) {
      WorkerEnded();
      throw;
    }
  }

  int32_t JobID() const { return FJob_ID; }
  bool Running() const { return FRunning; }

  // True once the procedure has ended; waits up to ATimeout for it.
  bool WaitEnded(std::chrono::milliseconds ATimeout) {
    std::unique_lock<std::mutex> guard(FEndLock);
    return FEnded.wait_for(guard, ATimeout, [&] { return !FRunning; });
  }

 private:
  void Execute() {
    std::exception_ptr escaped;
    try {
      Procedure();
    } catch (...) {
      escaped = std::current_exception();
    }
    {
      std::lock_guard<std::mutex> guard(FEndLock);
      FRunning = false;
    }
    FEnded.notify_all();
    try {
      Complete(escaped);
    } catch (...) {
      // Nobody waits on this thread for an answer: the report is the last place to go.
      HandleApplicationException(std::current_exception());
    }
    FJob.reset();
  }

  void Procedure() {
    int32_t n = FJob_ID;
    if (n < 0) {
      FJob->SetResultData("");
      std::string answer;
      FJob->Submit(n, answer);
      FJob->SetResultData(std::move(answer));
    }
    if (n < 0) return;
    FJob_ID = n;
    try {
      Poll(n);
    } catch (...) {
      FJob->SetResultData(ExceptionToAnswer(std::current_exception()));
    }
  }

  void Poll(int32_t N) {
    TNServer& server = *FJob->GetServer();
    int k = 0;
    for (;;) {
      TNServerJobStatus status;
      server.GetJobStatus(N, status);
      if (const TNServerJobStatusProc proc = FJob->GetStatusProc()) {
        Ui()->RunOnMainThread([&] { proc(status); });
      }
      if (status.globalCompletionStatus >= status.globalWorkAmount) {
        std::string answer;
        server.FetchJob(N, answer);
        FJob->SetResultData(std::move(answer));
        return;
      }
      if (k < kJobPollWaitCount - 1) ++k;
      SleepBetweenPolls(kJobPollWaits[k]);
    }
  }

  // Hands what the main thread must still do to it: an escaped exception is raised there;
  // the result of a starter that does not wait is delivered there.
  void Complete(std::exception_ptr AEscaped) {
    const std::shared_ptr<IUi> ui = InstalledUi();
    if (AEscaped) {
      if (ui) {
        ui->QueueOnMainThread([AEscaped] { std::rethrow_exception(AEscaped); });
      } else {
        BootLog("Server job worker failed without a user interface to report it");
        HandleApplicationException(AEscaped);
      }
      return;
    }
    if (FWait || !ui) return;
    ui->QueueOnMainThread([job = FJob, self = this] { job->DeliverQueuedResult(self); });
  }

  std::shared_ptr<TNServerJob> FJob;
  std::atomic<int32_t> FJob_ID;
  const bool FWait;
  std::mutex FEndLock;
  std::condition_variable FEnded;
  bool FRunning = true;
};

TNServerJob::TNServerJob(TNServer* AServer, XmlNode ATaskDoc, int32_t AFlags)
    : FServer(AServer), FTaskDoc(std::move(ATaskDoc)), FFlags(AFlags) {}

TNServerJob::~TNServerJob() = default;

bool TNServerJob::GetActive() const {
  return FThreadTask && FThreadTask->Running();
}

std::string TNServerJob::GetResultData() const {
  std::lock_guard<std::mutex> guard(FLock);
  return FResultData;
}

void TNServerJob::SetResultData(std::string AData) {
  std::lock_guard<std::mutex> guard(FLock);
  FResultData = std::move(AData);
}

TNServerJobStatusProc TNServerJob::GetStatusProc() const {
  std::lock_guard<std::mutex> guard(FLock);
  return FStatusProc;
}

void TNServerJob::SetStatusProc(TNServerJobStatusProc AProc) {
  std::lock_guard<std::mutex> guard(FLock);
  FStatusProc = std::move(AProc);
}

void TNServerJob::Run(bool AWait, TNServerJobResultProc AResultProc) {
  FResultProc = std::move(AResultProc);
  if (!AWait && !FTaskDoc.Attribute("timeout")) FTaskDoc.SetAttribute("timeout", "1000");
  FTaskDoc.SetAttribute("TRUST_CODE", TrustCode(FTaskDoc));
  FTaskDoc.SetAttribute("zip_result", FServer->ServerCompression() ? "1" : "0");
  RunLoop(AWait);
}

void TNServerJob::RunLoop(bool AWait) {
  bool Redo = false;
  do {
    Redo = false;
    if (Start(AWait)) return;
    if (FResultProc) FResultProc(shared_from_this(), Redo);
  } while (Redo);
}

bool TNServerJob::Start(bool AWait) {
  FServer->CheckInit();
  if (AWait || (FFlags & kJobSubmitOnCaller) != 0) {
    SetResultData("");
    int32_t n = -1;
    std::string answer;
    Submit(n, answer);
    SetResultData(std::move(answer));
    if (n < 0) return false;
    StartWorker(n, AWait);
  } else {
    StartWorker(-1, AWait);
  }
  if (!AWait) return true;
  WaitFor();
  return false;
}

void TNServerJob::Submit(int32_t& N, std::string& AAnswer) {
  N = -1;
  try {
    FServer->ProcessJob(FTaskDoc.Xml(), AAnswer);
    if (AAnswer.starts_with(kJobStartedPrefix)) {
      N = StrToInt(std::string_view(AAnswer).substr(kJobStartedPrefix.size()));
    }
  } catch (...) {
    N = -1;
    AAnswer = ExceptionToAnswer(std::current_exception());
  }
}

void TNServerJob::StartWorker(int32_t N, bool AWait) {
  FThreadTask = std::make_shared<TNServerJobThreadTask>(shared_from_this(), N, AWait);
  TNServerJobThreadTask::Start(FThreadTask);
}

void TNServerJob::WaitFor() {
  const std::shared_ptr<TNServerJobThreadTask> task = FThreadTask;
  if (!task) return;
  WaitServingMainThread(
      [&](std::chrono::milliseconds ATimeout) { return task->WaitEnded(ATimeout); });
  if (FThreadTask == task) FThreadTask.reset();
}

void TNServerJob::Cancel() {
  const std::shared_ptr<TNServerJobThreadTask> task = FThreadTask;
  if (!task) return;
  // Before the worker has submitted there is no server job to cancel yet.
  if (task->JobID() >= 0) FServer->CancelJob(task->JobID());
}

int32_t TNServerJob::GetJob_ID() const {
  return FThreadTask ? FThreadTask->JobID() : -1;
}

void TNServerJob::DeliverQueuedResult(const TNServerJobThreadTask* ATask) {
  if (FThreadTask.get() == ATask) FThreadTask.reset();
  bool Redo = false;
  if (FResultProc) FResultProc(shared_from_this(), Redo);
  if (Redo) RunLoop(false);
}

}  // namespace xel2
