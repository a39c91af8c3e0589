/*
 * Tests the server job: the trust code of a task, the attributes a run adds to the task it sends,
 * and how each reply becomes a result. A scripted fake connection answers ProcessJob,
 * GetJobStatus, FetchJob and CancelJob in the order the replies were queued, and recorded sleeps
 * show the waits between polls. A reply of "job started:N" makes the job poll the status of job N
 * until the work is done and then fetch the answer, while a reply such as "<RESULT/>" is the
 * answer itself. Later tests cover delivery on the main thread, redo, cancelling, waiting on the
 * GUI thread and stopping the workers.
 */
#include "session/server_job.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "com/com_error.h"
#include "session/nserver.h"
#include "session/server_task.h"
#include "session/session_env.h"
#include "util/exceptions.h"
#include "util/xml.h"

namespace xel2 {
namespace {

using testing::ReplyText;
using testing::ReplyThrow;
using testing::ReplyValue;
using testing::StatusArray;

// Runs one job of ATask on the test's session and keeps what the result callback saw.
class ServerJobTest : public testing::SessionTest {
 protected:
  // Default task for tests where the task's content does not matter; any XML text passed in is
  // parsed into its root element.
  XmlNode Task(const std::string& xml = "<CLIENTUPDATE action=\"get_file\"/>") {
    return LoadXMLRoot(xml);
  }

  // ExecJob fills job through its out parameter, and the callback appends each result to answers_
  // and leaves the redo flag as given. With wait true the answer is there when this returns; with
  // wait false it comes only once the main thread runs the queued completion.
  INServerJobPtr RunJob(const XmlNode& task, bool wait) {
    INServerJobPtr job;
    server_.ExecJob(
        task, wait,
        [this](const INServerJobPtr& done, bool&) { answers_.push_back(done->GetResultData()); },
        job);
    return job;
  }

  // Every result text the callback received, in order; a failed job shows up here as its error
  // text, not as a thrown exception.
  std::vector<std::string> answers_;
};

// The cases show that child content, unrelated attributes and an existing TRUST_CODE leave the
// code unchanged, while a different tag, ID or an added VERSION changes it.
TEST(TrustCodeTest, DependsOnTheTagAndTheIdentifyingAttributesOnly) {
  const std::string base = TrustCode(LoadXMLRoot("<DOC action=\"save\" ID=\"1\"/>"));
  // The code is 32 lowercase hexadecimal characters.
  EXPECT_EQ(base.size(), 32u);
  EXPECT_EQ(base.find_first_not_of("0123456789abcdef"), std::string::npos);
  // MD5 of "DOCsave1".
  EXPECT_EQ(base, "108a50c730645addc208d8aaa8327b0e");
  // Each pair is a task and whether its code must equal base.
  const std::pair<const char*, bool> cases[] = {
      {"<DOC action=\"save\" ID=\"1\"><P><![CDATA[x]]></P></DOC>", true},
      {"<DOC action=\"save\" ID=\"1\" other=\"y\" TRUST_CODE=\"old\"/>", true},
      {"<DOC action=\"save\" ID=\"2\"/>", false},
      {"<DOC2 action=\"save\" ID=\"1\"/>", false},
      {"<DOC action=\"save\" ID=\"1\" VERSION=\"3\"/>", false},
  };
  for (const auto& [xml, same] : cases) {
    SCOPED_TRACE(xml);
    EXPECT_EQ(TrustCode(LoadXMLRoot(xml)) == base, same);
  }
}

TEST_F(ServerJobTest, RunSetsTheEnvelopeAttributes) {
  struct Case {
    const char* name;
    std::string task;
    bool wait;
    std::string timeout;
  };
  // A waiting run gets no timeout attribute ("<missing>"), a run that does not wait gets 1000, and
  // a timeout the task already has is kept.
  const Case cases[] = {
      {"waiting adds no timeout", "<T action=\"a\"/>", true, "<missing>"},
      {"not waiting adds 1000", "<T action=\"a\"/>", false, "1000"},
      {"the caller's timeout stays", "<T action=\"a\" timeout=\"5\"/>", false, "5"},
  };
  // The same node runs twice, so the second run must not add the envelope attributes again.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const XmlNode task = Task(c.task);
    RunJob(task, c.wait);
    RunJob(task, c.wait);
    const std::vector<std::string> sent = connection_->Tasks();
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(testing::AttributeOf(sent.back(), "timeout"), c.timeout);
    EXPECT_EQ(testing::AttributeOf(sent.back(), "zip_result"), "1");
    EXPECT_EQ(testing::AttributeOf(sent.back(), "TRUST_CODE"), TrustCode(task));
    // Run twice, the attributes are set once.
    EXPECT_EQ(task.Attributes().size(), LoadXMLRoot(sent[sent.size() - 2]).Attributes().size());
  }
  // Three cases with two runs each, and every run calls back once, give 6 answers.
  EXPECT_EQ(answers_.size(), 6u);
}

// A reply that is not a "job started" notice is the answer: no status or fetch call follows, the
// job ends inactive and its job ID stays -1.
TEST_F(ServerJobTest, FinalAnswerNeedsNoWorker) {
  connection_->ScriptProcessJob(ReplyText("<RESULT/>"));
  const INServerJobPtr job = RunJob(Task(), true);
  EXPECT_EQ(answers_, std::vector<std::string>{"<RESULT/>"});
  EXPECT_EQ(connection_->Operations(), std::vector<std::string>{"ProcessJob"});
  EXPECT_FALSE(job->GetActive());
  EXPECT_EQ(job->GetJob_ID(), -1);
}

// The three statuses queued first report unfinished work, so each is followed by a sleep; the
// fourth reports all 10 units done, so the job fetches without sleeping. The calls are ProcessJob,
// four GetJobStatus and one FetchJob, six in all, and each of the last five carries job number 42.
TEST_F(ServerJobTest, StartedJobIsPolledWithRisingWaits) {
  connection_->ScriptProcessJob(ReplyText("job started:42"));
  for (int i = 0; i < 3; ++i) connection_->ScriptJobStatus(ReplyValue(StatusArray(10, i)));
  connection_->ScriptJobStatus(
      ReplyValue("<JOB><status global_work_amount=\"10\" global_completion_status=\"10\" "
                 "global_task_name=\"g\" local_work_amount=\"0\" local_completion_status=\"0\" "
                 "local_task_name=\"l\"/></JOB>"));
  connection_->ScriptFetchJob(ReplyText("<DONE/>"));
  const INServerJobPtr job = RunJob(Task(), true);
  EXPECT_EQ(answers_, std::vector<std::string>{"<DONE/>"});
  EXPECT_EQ(Sleeps(), (std::vector<int>{200, 300, 400}));
  const auto calls = connection_->Calls();
  ASSERT_EQ(calls.size(), 6u);
  EXPECT_EQ(calls[1].Operation, "GetJobStatus");
  EXPECT_EQ(calls[1].Argument, "42");
  EXPECT_EQ(calls[5].Operation, "FetchJob");
  EXPECT_EQ(calls[5].Argument, "42");
  EXPECT_FALSE(job->GetActive());
}

// Thirty unfinished statuses give thirty sleeps: the first is 200 ms, the 25th is 8000 ms, and
// every later one stays at the 10000 ms ceiling.
TEST_F(ServerJobTest, WaitsReachTenSecondsAfterTwentyFivePolls) {
  connection_->ScriptProcessJob(ReplyText("job started:7"));
  for (int i = 0; i < 30; ++i) connection_->ScriptJobStatus(ReplyValue(StatusArray(2, 1)));
  RunJob(Task(), true);
  const std::vector<int> sleeps = Sleeps();
  ASSERT_EQ(sleeps.size(), 30u);
  EXPECT_EQ(sleeps[0], 200);
  EXPECT_EQ(sleeps[24], 8000);
  for (size_t i = 25; i < sleeps.size(); ++i) EXPECT_EQ(sleeps[i], 10000) << i;
}

// These statuses lack the task name attributes; that is no error. The first one, 1 of 2 done,
// costs one sleep, and the second, 2 of 2, leads straight to the fetch.
TEST_F(ServerJobTest, AStatusWithoutTaskNamesKeepsTheJobGoing) {
  connection_->ScriptProcessJob(ReplyText("job started:8"));
  for (const char* done : {"1", "2"}) {
    connection_->ScriptJobStatus(ReplyValue(
        std::string(R"(<JOB><status global_work_amount="2" global_completion_status=")") + done +
        R"(" local_work_amount="0" local_completion_status="0"/></JOB>)"));
  }
  connection_->ScriptFetchJob(ReplyText("<DONE/>"));
  RunJob(Task(), true);
  EXPECT_EQ(answers_, std::vector<std::string>{"<DONE/>"});
  EXPECT_EQ(Sleeps(), std::vector<int>{200});
}

// A work amount of 0 counts as finished, so the job fetches at once with no sleep.
TEST_F(ServerJobTest, NoWorkCountsAsComplete) {
  connection_->ScriptProcessJob(ReplyText("job started:1"));
  connection_->ScriptJobStatus(ReplyValue(StatusArray(0, 0)));
  connection_->ScriptFetchJob(ReplyText("<EMPTY/>"));
  RunJob(Task(), true);
  EXPECT_TRUE(Sleeps().empty());
  EXPECT_EQ(answers_, std::vector<std::string>{"<EMPTY/>"});
}

// A failure at any step becomes an answer starting with "exception:" and carrying an ERROR
// element, with a code attribute only when the error has a code. A message starting with "XEL-" is
// passed on unchanged, and a job number that is not an integer fails while it is parsed.
TEST_F(ServerJobTest, FailuresBecomeErrorAnswers) {
  // Transport text shared by both lost-connection cases.
  const std::string lost = "Нет соединения с сервером приложений.\r\rConnection refused";
  struct Case {
    const char* name;
    std::function<void(testing::FakeServerConnection&)> script;
    std::string expected;
  };
  const Case cases[] = {
      {"lost connection while polling",
       [&](auto& c) {
         c.ScriptProcessJob(ReplyText("job started:5"));
         c.ScriptJobStatus(ReplyThrow(ENError(lost, kConnectionLostCode)));
       },
       "exception:<ERROR code=\"-2147467260\"><MESSAGE><![CDATA[" + lost + "]]></MESSAGE></ERROR>"},
      {"lost connection while fetching",
       [&](auto& c) {
         c.ScriptProcessJob(ReplyText("job started:5"));
         c.ScriptFetchJob(ReplyThrow(ENError(lost, kConnectionLostCode)));
       },
       "exception:<ERROR code=\"-2147467260\"><MESSAGE><![CDATA[" + lost + "]]></MESSAGE></ERROR>"},
      {"a COM system error gives its result code",
       [](auto& c) {
         c.ScriptProcessJob(ReplyThrow(com::EOleSysError("Операция прервана", com::E_ABORT)));
       },
       "exception:<ERROR code=\"-2147467260\"><MESSAGE><![CDATA[Операция прервана]]></MESSAGE>"
       "</ERROR>"},
      {"a plain exception has no code",
       [](auto& c) { c.ScriptProcessJob(ReplyThrow(Exception("boom"))); },
       "exception:<ERROR><MESSAGE><![CDATA[boom]]></MESSAGE></ERROR>"},
      {"XEL- passes unchanged",
       [](auto& c) { c.ScriptProcessJob(ReplyThrow(Exception("XEL-0042 denied"))); },
       "XEL-0042 denied"},
      {"a job number that is none", [](auto& c) { c.ScriptProcessJob(ReplyText("job started:x")); },
       "exception:<ERROR><MESSAGE><![CDATA['x' is not a valid integer value]]></MESSAGE></ERROR>"},
  };
  // answers_ is cleared for each case so that each case checks only its own answer; the script
  // queues replies that the job then uses in order.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    answers_.clear();
    c.script(*connection_);
    RunJob(Task(), true);
    EXPECT_EQ(answers_, std::vector<std::string>{c.expected});
  }
}

// A TNServer that was never initialised makes ExecJob throw, yet the out parameter is already set
// when it does.
TEST_F(ServerJobTest, StartOnAnUninitialisedSessionRaises) {
  TNServer fresh;
  INServerJobPtr job;
  EXPECT_THROW(fresh.ExecJob(Task(), true, nullptr, job), Exception);
  EXPECT_TRUE(job);
}

// The callback asks for a redo on its first call only, so the task is sent twice. The second
// ProcessJob reply is final, so the second run needs no worker.
TEST_F(ServerJobTest, NotWaitingDeliversOnTheMainThreadAndRedoRunsAgain) {
  connection_->ScriptProcessJob(ReplyText("job started:3"));
  connection_->ScriptFetchJob(ReplyText("<FIRST/>"));
  connection_->ScriptProcessJob(ReplyText("<SECOND/>"));
  int calls = 0;
  INServerJobPtr job;
  server_.ExecJob(
      Task(), false,
      [&](const INServerJobPtr& done, bool& redo) {
        answers_.push_back(done->GetResultData());
        redo = ++calls == 1;
      },
      job);
  // Nothing is delivered before the main thread lets the queued completion run.
  EXPECT_TRUE(answers_.empty());
  // Runs queued main-thread work until both answers have arrived.
  testing::PumpUntil(*ui_, [&] { return answers_.size() == 2; });
  EXPECT_EQ(answers_, (std::vector<std::string>{"<FIRST/>", "<SECOND/>"}));
  EXPECT_EQ(connection_->Tasks().size(), 2u);
  EXPECT_FALSE(job->GetActive());
}

// The job number is known as soon as a non-waiting RunJob returns, so ProcessJob ran on the
// calling thread. Cancel must send CancelJob with that number; WaitFor blocks until the worker
// ends, and pumping then delivers the answer.
TEST_F(ServerJobTest, CancelAsksTheServerForTheRunningJob) {
  connection_->ScriptProcessJob(ReplyText("job started:9"));
  const INServerJobPtr job = RunJob(Task(), false);
  EXPECT_EQ(job->GetJob_ID(), 9);
  job->Cancel();
  job->WaitFor();
  testing::PumpUntil(*ui_, [&] { return answers_.size() == 1; });
  const auto calls = connection_->Calls();
  EXPECT_NE(std::find_if(calls.begin(), calls.end(),
                         [](const auto& call) {
                           return call.Operation == "CancelJob" && call.Argument == "9";
                         }),
            calls.end());
}

// With a posting UI, the status callback must run on the test's own thread for every status the
// worker polls, because the waiting Run serves the worker's main-thread calls. SetUi returns the
// previous UI, which is restored afterwards.
TEST_F(ServerJobTest, WaitingMainThreadRunsTheWorkersStatusCalls) {
  auto ui = std::make_shared<testing::PostingUi>();
  const std::shared_ptr<IUi> previous = SetUi(ui);
  connection_->ScriptProcessJob(ReplyText("job started:4"));
  connection_->ScriptJobStatus(ReplyValue(StatusArray(3, 1, "step 1")));
  connection_->ScriptJobStatus(ReplyValue(StatusArray(3, 3, "step 3")));
  const std::thread::id mainThread = std::this_thread::get_id();
  std::vector<std::string> steps;
  // Built directly rather than through ExecJob so that the status callback is attached before Run.
  auto job = std::make_shared<TNServerJob>(&server_, Task(), kJobSubmitOnCaller);
  job->SetStatusProc([&](const TNServerJobStatus& status) {
    EXPECT_EQ(std::this_thread::get_id(), mainThread);
    steps.push_back(status.globalTaskName);
  });
  job->Run(true, nullptr);
  SetUi(previous);
  EXPECT_EQ(steps, (std::vector<std::string>{"step 1", "step 3"}));
}

// User input reaches the program as window events and watched descriptors; a GUI thread that
// waits for a job serves the worker's main-thread calls but none of that input, so no second
// OK or Cancel runs in the middle of the task.
TEST_F(ServerJobTest, WaitingServesMainThreadCallsButNoInput) {
  // One byte is written and never read, so the read end stays readable the whole time.
  int fds[2] = {-1, -1};
  ASSERT_EQ(pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
  ASSERT_EQ(write(fds[1], "x", 1), 1);  // stays unread: the "input" is pending throughout
  int inputs = 0;
  ReadableWatch watch = Ui()->WatchReadable(fds[0], [&] { ++inputs; });
  connection_->ScriptProcessJob(ReplyText("job started:6"));
  connection_->ScriptJobStatus(ReplyValue(StatusArray(2, 1)));
  connection_->ScriptJobStatus(ReplyValue(StatusArray(2, 2)));
  connection_->ScriptFetchJob(ReplyText("<DONE/>"));
  // The worker's wait between its polls queues a call and lasts until the GUI thread ran it.
  std::promise<std::thread::id> ranOn;
  std::future<std::thread::id> ran = ranOn.get_future();
  // The sleep is replaced by queuing a main-thread call and blocking for up to 5 s until it has
  // run; the previous sleep function is kept so it can be restored.
  const TNServerJobSleep recorder = SetServerJobSleep([&](int) {
    Ui()->QueueOnMainThread([&] { ranOn.set_value(std::this_thread::get_id()); });
    ran.wait_for(std::chrono::seconds(5));
  });
  RunJob(Task(), true);
  SetServerJobSleep(recorder);
  // A ready future proves the queued call ran, and the thread ID proves it ran on the waiting test
  // thread.
  ASSERT_EQ(ran.wait_for(std::chrono::seconds(0)), std::future_status::ready)
      << "the queued call did not run while the GUI thread waited";
  EXPECT_EQ(ran.get(), std::this_thread::get_id());
  EXPECT_EQ(answers_, std::vector<std::string>{"<DONE/>"});
  EXPECT_EQ(inputs, 0);
  // Once the job is over, normal message processing delivers the pending input exactly once.
  Ui()->ProcessMessages();
  EXPECT_EQ(inputs, 1) << "the watch was live all along";
  // The watch is dropped before its descriptor is closed.
  watch.Reset();
  close(fds[0]);
  close(fds[1]);
}

// The end of the program stops a worker that is waiting for the GUI thread to run its status
// call, rather than the two waiting for each other.
TEST_F(ServerJobTest, StoppingTheWorkersServesTheirMainThreadCalls) {
  auto ui = std::make_shared<testing::PostingUi>();
  const std::shared_ptr<IUi> previous = SetUi(ui);
  connection_->ScriptProcessJob(ReplyText("job started:5"));
  // A hundred unfinished statuses keep the job polling when the stop comes.
  for (int i = 0; i < 100; ++i) connection_->ScriptJobStatus(ReplyValue(StatusArray(2, 1)));
  std::atomic<int> reports{0};
  auto job = std::make_shared<TNServerJob>(&server_, Task(), kJobSubmitOnCaller);
  job->SetStatusProc([&](const TNServerJobStatus&) { ++reports; });
  std::string answer;
  job->Run(false, [&](const INServerJobPtr& done, bool&) { answer = done->GetResultData(); });
  // The stop must serve the worker's pending status calls and deliver the completion before it
  // returns; resuming lets later tests start workers again.
  StopServerJobWorkers();
  ResumeServerJobWorkers();
  SetUi(previous);
  EXPECT_FALSE(job->GetActive());
  EXPECT_GE(reports, 1);
  // rfind at position 0 checks that the answer starts with the stop error.
  EXPECT_EQ(answer.rfind("exception:<ERROR><MESSAGE><![CDATA[Server job polling stopped", 0), 0u)
      << "the completion is delivered before the stop returns: " << answer;
}

}  // namespace
}  // namespace xel2
