// Server jobs: a task answered with "job started:" and a job number, whose progress the
// client polls with job_get_status until it is complete and whose answer it then takes with
// job_fetch. The answer is computed when the job starts; the progress is counted in polls,
// so a job's course never depends on timing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace xel2::appserver {

struct TJobStatus {
  int32_t WorkAmount = 0;
  int32_t CompletionStatus = 0;  // complete when >= WorkAmount
  std::string TaskName;
};

// The answer of job_get_status: root JOB with job_id and one child status with the attributes
// global_work_amount, global_completion_status, global_task_name, local_work_amount,
// local_completion_status and local_task_name (the local step is the whole job).
std::string JobStatusAnswer(int32_t jobId, const TJobStatus& status);

// The answer of job_start: root JOB with job_id; of job_cancel: root JOB with ok "1" or "0".
std::string JobStartAnswer(int32_t jobId);
std::string JobCancelAnswer(bool cancelled);

// The job_process answer that starts polling: "job started:" + the job number.
std::string JobStartedText(int32_t jobId);

struct TJobResult {
  std::string Answer;
  bool ZipResult = false;  // the task asked for a packed answer
};

// Thread-safe. Jobs belong to the HTTP session number that started them (0 before a login);
// a request of any other number finds no job, so one client never sees another's results.
class TJobTable {
 public:
  // steps: the polls until a job reports completion; maxJobs bounds the memory: starting one
  // more drops the oldest job.
  explicit TJobTable(int steps, size_t maxJobs = 1000);

  // Keeps the answer and gives the new job's number (positive, increasing).
  int32_t Start(int64_t session, std::string taskName, TJobResult result);

  // One poll: advances the job by one step (up to its amount) and gives its status. Throws
  // EServerError(kErrJobUnknown) for a job that this session does not have.
  TJobStatus Poll(int64_t session, int32_t jobId);

  // The answer of a complete job, which is then forgotten. Throws EServerError
  // (kErrJobUnknown) as Poll, EServerError(kErrJobNotComplete) before the job has reported
  // completion.
  TJobResult Fetch(int64_t session, int32_t jobId);

  // Forgets the job; false when this session has no such job.
  bool Cancel(int64_t session, int32_t jobId);

  size_t Count() const;

 private:
  struct TJob {
    int64_t Session = 0;
    std::string TaskName;
    TJobResult Result;
    int32_t Polls = 0;
  };

  TJob& FindLocked(int64_t session, int32_t jobId);

  mutable std::mutex mutex_;
  std::map<int32_t, TJob> jobs_;
  int32_t steps_;
  size_t maxJobs_;
  int32_t nextId_ = 1;
};

}  // namespace xel2::appserver
