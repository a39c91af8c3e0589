/*
 * Exercises TJobTable. It keeps each started job under its session and a rising id, moves it one
 * step per Poll, hands its answer out once through Fetch and then forgets it, and evicts the
 * oldest job when it is full. The last test checks the text and XML answers the client parses.
 */
#include "appserver/jobs.h"

#include <gtest/gtest.h>

#include "appserver/error_answer.h"
#include "appserver_env.h"
#include "util/xml.h"

namespace xel2::appserver {
namespace {

using testing::CodeOf;

TEST(Jobs, AJobCompletesAfterItsStepsAndIsFetchedOnce) {
  // The constructor argument is the step count. With 2, the first Poll reports 1 of 2, the second
  // reports 2 of 2, and only after that does Fetch succeed.
  TJobTable jobs(2);
  const int32_t id = jobs.Start(7, "CLIENTUPDATE/compare_files", {"<RESULT/>", true});
  // Fetching before the steps are done throws kErrJobNotComplete; it does not wait.
  EXPECT_EQ(CodeOf([&] { jobs.Fetch(7, id); }), kErrJobNotComplete);
  const TJobStatus first = jobs.Poll(7, id);
  EXPECT_EQ(first.WorkAmount, 2);
  EXPECT_EQ(first.CompletionStatus, 1);
  EXPECT_EQ(first.TaskName, "CLIENTUPDATE/compare_files");
  EXPECT_EQ(jobs.Poll(7, id).CompletionStatus, 2);
  EXPECT_EQ(jobs.Poll(7, id).CompletionStatus, 2);
  // Further polls stay at 2 of 2. Fetch removes the job, so a second Fetch finds nothing and Count
  // drops to 0.
  const TJobResult result = jobs.Fetch(7, id);
  EXPECT_EQ(result.Answer, "<RESULT/>");
  EXPECT_TRUE(result.ZipResult);
  EXPECT_EQ(CodeOf([&] { jobs.Fetch(7, id); }), kErrJobUnknown);
  EXPECT_EQ(jobs.Count(), 0u);
}

TEST(Jobs, NoStepsMeansCompleteOnTheFirstPoll) {
  // With zero steps, the first Poll already reports 0 of 0, and that counts as complete.
  TJobTable jobs(0);
  const int32_t id = jobs.Start(0, "x", {"a", false});
  const TJobStatus status = jobs.Poll(0, id);
  EXPECT_EQ(status.WorkAmount, 0);
  EXPECT_EQ(status.CompletionStatus, 0);
  EXPECT_EQ(jobs.Fetch(0, id).Answer, "a");
}

TEST(Jobs, AnotherSessionFindsNoJob) {
  TJobTable jobs(1);
  const int32_t id = jobs.Start(7, "x", {"a", false});
  // A job is found only by its own session and its exact id; another session or the next id finds
  // nothing.
  EXPECT_EQ(CodeOf([&] { jobs.Poll(8, id); }), kErrJobUnknown);
  EXPECT_EQ(CodeOf([&] { jobs.Poll(7, id + 1); }), kErrJobUnknown);
  EXPECT_FALSE(jobs.Cancel(8, id));
  EXPECT_TRUE(jobs.Cancel(7, id));
  // Cancel removes the job, so a second cancel reports false.
  EXPECT_FALSE(jobs.Cancel(7, id));
}

TEST(Jobs, TheOldestJobMakesRoom) {
  // The second argument caps the table at two jobs. The third Start evicts a, the oldest, while
  // ids keep rising.
  TJobTable jobs(0, 2);
  const int32_t a = jobs.Start(1, "a", {});
  const int32_t b = jobs.Start(1, "b", {});
  const int32_t c = jobs.Start(1, "c", {});
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  EXPECT_EQ(jobs.Count(), 2u);
  EXPECT_EQ(CodeOf([&] { jobs.Poll(1, a); }), kErrJobUnknown);
  EXPECT_EQ(CodeOf([&] { jobs.Poll(1, c); }), 0);
}

TEST(Jobs, AnswersReadAsTheClientReadsThem) {
  EXPECT_EQ(JobStartedText(42), "job started:42");
  EXPECT_EQ(JobStartAnswer(17), "<JOB job_id=\"17\"/>");
  EXPECT_EQ(JobCancelAnswer(false), "<JOB ok=\"0\"/>");
  EXPECT_EQ(JobCancelAnswer(true), "<JOB ok=\"1\"/>");
  // The status answer carries the same amount, progress and non-ASCII task name in both its global
  // and local attributes.
  const XmlNode status = GetChildNode(LoadXMLRoot(JobStatusAnswer(3, {5, 2, "шаг"})), "STATUS");
  EXPECT_EQ(status.Attribute("global_work_amount"), "5");
  EXPECT_EQ(status.Attribute("global_completion_status"), "2");
  EXPECT_EQ(status.Attribute("global_task_name"), "шаг");
  EXPECT_EQ(status.Attribute("local_work_amount"), "5");
  EXPECT_EQ(status.Attribute("local_completion_status"), "2");
  EXPECT_EQ(status.Attribute("local_task_name"), "шаг");
}

}  // namespace
}  // namespace xel2::appserver
