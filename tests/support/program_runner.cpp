/*
 * Runs a program in its own process group with input from /dev/null, in one of two ways. It can
 * run to its end with both outputs collected (RunToEnd, RunTool), or keep running while a test
 * reads its output line by line (RunningProgram). RunToEnd alternates short polls of both pipes
 * with a non-blocking exit check, so a program that fills a pipe never stalls.
 */
#include "support/program_runner.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace xel2::testing {

namespace {

using Clock = std::chrono::steady_clock;
using platform::StreamTarget;
using platform::UniqueFd;

// How long one look at the outputs waits before the loop looks at the program's exit again;
// it bounds nothing but the delay between an exit and its notice.
constexpr auto kPollSlice = std::chrono::milliseconds(50);
// How long a stopped program gets to end on SIGTERM before its group is killed.
constexpr auto kStopGrace = std::chrono::seconds(5);

// Time left until the deadline, clamped to zero so that poll never receives a negative, endless
// timeout.
std::chrono::milliseconds Until(Clock::time_point deadline) {
  return std::max(std::chrono::milliseconds(0),
                  std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
}

platform::SpawnOptions OptionsOf(const Command& command) {
  platform::SpawnOptions options;
  options.Environment = command.Environment;
  options.WorkingFolder = command.WorkDir;
  options.OwnProcessGroup = true;
  options.Input = StreamTarget::File("/dev/null");
  return options;
}

platform::ChildProcess Start(const Command& command, StreamTarget output, StreamTarget error) {
  platform::SpawnOptions options = OptionsOf(command);
  options.Output = std::move(output);
  options.Error = std::move(error);
  return platform::Spawn(command.Program, command.Arguments, options);
}

// Appends what fd has to text; closes fd at its end.
void Drain(UniqueFd& fd, std::string& text) {
  char buffer[16384];
  const ssize_t count = read(fd.Get(), buffer, sizeof buffer);
  if (count > 0) {
    text.append(buffer, static_cast<size_t>(count));
  } else if (count == 0 || errno != EINTR) {
    fd.Reset();
  }
}

// Waits up to slice for either output to have something, and takes it.
void DrainOutputs(UniqueFd& out, UniqueFd& err, RunResult& result,
                  std::chrono::milliseconds slice) {
  std::array<pollfd, 2> fds{};
  nfds_t count = 0;
  for (const UniqueFd* fd : {&out, &err}) {
    if (fd->Valid()) fds[count++] = {fd->Get(), POLLIN, 0};
  }
  poll(fds.data(), count, static_cast<int>(slice.count()));
  for (nfds_t i = 0; i < count; ++i) {
    if (fds[i].revents == 0) continue;
    if (fds[i].fd == out.Get()) Drain(out, result.Out);
    if (fds[i].fd == err.Get()) Drain(err, result.Err);
  }
}

}  // namespace

std::string Describe(const RunResult& run) {
  std::string text = "exit code " + std::to_string(run.ExitCode);
  if (run.TimedOut) text += " (timed out and killed)";
  return text + "\n--- standard output:\n" + run.Out + "\n--- standard error:\n" + run.Err;
}

RunResult RunToEnd(const Command& command, std::chrono::milliseconds timeout) {
  platform::ChildProcess child = Start(command, StreamTarget::Pipe(), StreamTarget::Pipe());
  UniqueFd out = child.TakeOutput();
  UniqueFd err = child.TakeError();

  RunResult result;
  result.Pid = child.Pid();
  std::optional<int> exitCode;
  const Clock::time_point deadline = Clock::now() + timeout;
  // The loop ends only when both pipes have reached end of file and the exit is known, so output
  // still buffered in the pipes after the exit is not lost.
  while (out.Valid() || err.Valid() || !exitCode) {
    if (Clock::now() >= deadline) {
      result.TimedOut = true;
      break;
    }
    const std::chrono::milliseconds slice = std::min(kPollSlice, Until(deadline));
    if (out.Valid() || err.Valid()) {
      DrainOutputs(out, err, result, slice);
      // Waiting with zero time only checks for an exit, so reading keeps its turn in the loop.
      if (!exitCode) exitCode = child.Wait(std::chrono::milliseconds(0));
    } else {
      // Once both pipes are closed, waiting for the exit is the only work left, so the slice goes
      // to Wait instead of poll.
      exitCode = child.Wait(slice);
    }
  }
  if (result.TimedOut) {
    // Killing the whole group also ends any process that still held the pipes open after the
    // program itself had exited.
    child.SignalGroup(SIGKILL);
    if (!exitCode) exitCode = child.Wait();
  }
  result.ExitCode = *exitCode;
  return result;
}

void RunTool(const Command& command, std::chrono::milliseconds timeout) {
  const RunResult run = RunToEnd(command, timeout);
  if (run.TimedOut || run.ExitCode != 0) {
    throw std::runtime_error(command.Program + " failed: " + Describe(run));
  }
}

RunningProgram::RunningProgram(const Command& command, const std::string& logFile,
                               StandardOutput output)
    : child_(Start(
          command,
          output == StandardOutput::kToPipe ? StreamTarget::Pipe() : StreamTarget::File(logFile),
          output == StandardOutput::kToPipe ? StreamTarget::File(logFile)
                                            : StreamTarget::SameAsOutput())),
      output_(child_.TakeOutput()) {}

RunningProgram::~RunningProgram() {
  Stop();
}

std::string RunningProgram::ReadLine(std::chrono::milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    // A buffered line is returned before any new read, so one read that brought several lines
    // serves several calls. The newline is dropped and the rest stays in pending_.
    if (const size_t end = pending_.find('\n'); end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return line;
    }
    if (!output_.Valid()) throw std::runtime_error("the program's output is not read");
    pollfd fd{output_.Get(), POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(Until(deadline).count())) <= 0) {
      throw std::runtime_error("no line of output in time");
    }
    char buffer[4096];
    const ssize_t count = read(output_.Get(), buffer, sizeof buffer);
    if (count == 0) throw std::runtime_error("the output ended");
    if (count > 0) pending_.append(buffer, static_cast<size_t>(count));
  }
}

int RunningProgram::Wait(std::chrono::milliseconds timeout) {
  const std::optional<int> exitCode = child_.Wait(timeout);
  if (!exitCode) throw std::runtime_error("the program did not end in time");
  return *exitCode;
}

void RunningProgram::Stop() noexcept {
  try {
    if (child_.HasEnded()) {
      child_.Wait();
      return;
    }
    // SIGTERM goes to the program alone, giving it the chance to end its own children; the whole
    // group is killed only when the grace period runs out.
    child_.Signal(SIGTERM);
    if (!child_.Wait(kStopGrace)) {
      child_.SignalGroup(SIGKILL);
      child_.Wait();
    }
  } catch (const std::system_error&) {
    // Only a child that someone else reaped gets here; there is nothing left to stop.
  }
}

}  // namespace xel2::testing
