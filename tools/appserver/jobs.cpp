/*
 * Keeps server jobs whose answers are computed before they start and whose progress is measured
 * only in status polls, and writes the XML and text answers for them. TJobTable holds each job
 * under its number, with the session that started it, its task name, its answer and the polls seen
 * so far, all guarded by one mutex. Start stores a job. Each Poll moves it one step toward steps_.
 * Fetch hands the answer over once the polls have reached steps_ and then drops the job, and
 * Cancel drops it at any point.
 */
#include "appserver/jobs.h"

#include <algorithm>
#include <limits>

#include "appserver/error_answer.h"
#include "util/convert.h"
#include "util/xml.h"

namespace xel2::appserver {

std::string JobStatusAnswer(int32_t jobId, const TJobStatus& status) {
  const XmlNode root = NewXMLRoot("JOB");
  root.SetAttribute("job_id", IntToStr(jobId));
  const XmlNode node = root.AppendElement("status");
  node.SetAttribute("global_work_amount", IntToStr(status.WorkAmount));
  node.SetAttribute("global_completion_status", IntToStr(status.CompletionStatus));
  node.SetAttribute("global_task_name", status.TaskName);
  // Both the local and the global attributes come from the same fields, so the two pairs always
  // report equal numbers.
  node.SetAttribute("local_work_amount", IntToStr(status.WorkAmount));
  node.SetAttribute("local_completion_status", IntToStr(status.CompletionStatus));
  node.SetAttribute("local_task_name", status.TaskName);
  return root.Xml();
}

std::string JobStartAnswer(int32_t jobId) {
  const XmlNode root = NewXMLRoot("JOB");
  root.SetAttribute("job_id", IntToStr(jobId));
  return root.Xml();
}

std::string JobCancelAnswer(bool cancelled) {
  const XmlNode root = NewXMLRoot("JOB");
  root.SetAttribute("ok", cancelled ? "1" : "0");
  return root.Xml();
}

std::string JobStartedText(int32_t jobId) {
  return "job started:" + IntToStr(jobId);
}

// A negative step count is clamped to 0, so jobs are complete before any poll. A maxJobs of 0 is
// clamped to 1, so at least the newest job is always kept.
TJobTable::TJobTable(int steps, size_t maxJobs)
    : steps_(std::max(steps, 0)), maxJobs_(std::max<size_t>(maxJobs, 1)) {}

int32_t TJobTable::Start(int64_t session, std::string taskName, TJobResult result) {
  std::lock_guard lock(mutex_);
  while (jobs_.size() >= maxJobs_) jobs_.erase(jobs_.begin());
  const int32_t id = nextId_;
  // Numbers wrap from INT32_MAX back to 1, so they stay positive. Assigning to jobs_[id] replaces
  // any job still kept under a reused number.
  nextId_ = nextId_ == std::numeric_limits<int32_t>::max() ? 1 : nextId_ + 1;
  jobs_[id] = {session, std::move(taskName), std::move(result), 0};
  return id;
}

// Must be called with mutex_ held. A job started by another session is reported as unknown,
// exactly like a job that does not exist.
TJobTable::TJob& TJobTable::FindLocked(int64_t session, int32_t jobId) {
  const auto found = jobs_.find(jobId);
  if (found == jobs_.end() || found->second.Session != session) {
    throw EServerError(kErrJobUnknown, "Задание сервера не найдено: " + IntToStr(jobId));
  }
  return found->second;
}

TJobStatus TJobTable::Poll(int64_t session, int32_t jobId) {
  std::lock_guard lock(mutex_);
  TJob& job = FindLocked(session, jobId);
  // Polls stops at steps_. With steps_ 2, the polls report 1/2, then 2/2, then 2/2 again. With
  // steps_ 0, each poll reports 0/0, which is already complete.
  job.Polls = std::min(job.Polls + 1, steps_);
  return {steps_, job.Polls, job.TaskName};
}

TJobResult TJobTable::Fetch(int64_t session, int32_t jobId) {
  std::lock_guard lock(mutex_);
  TJob& job = FindLocked(session, jobId);
  // With steps_ 0, a job can be fetched without ever being polled. Otherwise it needs at least
  // steps_ polls.
  if (job.Polls < steps_) {
    throw EServerError(kErrJobNotComplete, "Задание сервера еще не завершено: " + IntToStr(jobId));
  }
  // The answer is moved out before erase, so a second Fetch of the same job fails as unknown.
  TJobResult result = std::move(job.Result);
  jobs_.erase(jobId);
  return result;
}

bool TJobTable::Cancel(int64_t session, int32_t jobId) {
  std::lock_guard lock(mutex_);
  const auto found = jobs_.find(jobId);
  // Unlike Poll and Fetch, an unknown or foreign job gives false here and does not throw.
  if (found == jobs_.end() || found->second.Session != session) return false;
  jobs_.erase(found);
  return true;
}

size_t TJobTable::Count() const {
  std::lock_guard lock(mutex_);
  return jobs_.size();
}

}  // namespace xel2::appserver
