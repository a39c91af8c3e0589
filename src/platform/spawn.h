// Starting programs: the one place that creates processes. A program is always a path (PATH
// is never searched) and never runs through a shell: each argument reaches it as one argv
// entry exactly as given, whatever blanks or quotes it holds.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/process.h"
#include "platform/unique_fd.h"

namespace xel2::platform {

// Where one standard stream of a started program goes.
struct StreamTarget {
  enum class Kind {
    kInherit,       // the caller's own descriptor
    kFile,          // the file Path: read for input; for output created (0644 before the
                    // umask) or truncated; "/dev/null" reads nothing and discards everything
    kPipe,          // a new pipe; the caller gets the other end from ChildProcess
    kSameAsOutput,  // standard error only: the same open file as standard output
  };
  Kind How = Kind::kInherit;
  std::string Path = {};

  static StreamTarget Inherit() { return {}; }
  static StreamTarget File(std::string path) { return {Kind::kFile, std::move(path)}; }
  static StreamTarget Pipe() { return {Kind::kPipe, {}}; }
  static StreamTarget SameAsOutput() { return {Kind::kSameAsOutput, {}}; }
};

// What the started program gets besides its arguments. The defaults inherit everything.
// Always, whatever the options: signal dispositions and the signal mask start at their
// defaults, and no descriptor but the three standard ones reaches the program (the others
// are closed in the child before the program runs, close-on-exec or not).
struct SpawnOptions {
  // The program's whole environment, "NAME=value" entries; nullopt: the caller's.
  std::optional<std::vector<std::string>> Environment = std::nullopt;
  // The program's current folder; empty: the caller's.
  std::string WorkingFolder = {};
  // Makes the program the leader of a process group of its own, so that SignalGroup reaches
  // it together with everything it starts (that does not leave the group).
  bool OwnProcessGroup = false;
  StreamTarget Input = {};
  StreamTarget Output = {};
  StreamTarget Error = {};
};

// A started program, owned by this object until it is reaped (Wait) or detached (Detach).
// When the object dies still owning a program that runs, the program is killed (its group
// when it has one of its own) and reaped, so a child never outlives its owner by accident
// and never stays a zombie. Movable, not copyable; one thread at a time.
class ChildProcess {
 public:
  ~ChildProcess();
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t Pid() const { return pid_; }

  // The caller's ends of the pipes asked for (close-on-exec): the write end for standard
  // input, the read ends for output and error. Empty for a stream that is no pipe, and on
  // every call after the first.
  UniqueFd TakeInput() { return std::move(input_); }
  UniqueFd TakeOutput() { return std::move(output_); }
  UniqueFd TakeError() { return std::move(error_); }

  // Waits up to timeout for the program to end, then reaps it and answers its exit status:
  // the exit code, or 128 + the signal that ended it. nullopt while it still runs. Once
  // reaped, answers the same status at once. Throws std::system_error when the wait fails.
  std::optional<int> Wait(std::chrono::milliseconds timeout);
  // Waits however long it takes; otherwise as above.
  int Wait();

  // Whether the program has ended. Does not reap it: an ended program stays a zombie until
  // Wait, so its pid is not given to another process while a caller still names it.
  bool HasEnded();

  // Sends signal to the program; nothing once it is reaped (its pid may belong to another
  // process by then). A program that is gone already is no error.
  void Signal(int signal);
  // Sends signal to the program's own process group (OwnProcessGroup), also after the
  // program was reaped: whatever it started and left running in the group still gets it.
  void SignalGroup(int signal);

  // Hands the program to a reaper thread of ours and answers its pid, which is informative
  // only from then on (never to be waited for). The object owns no process afterwards; pipe
  // ends not taken yet stay with it. After Wait it only answers the pid.
  pid_t Detach();

 private:
  friend ChildProcess Spawn(std::string_view, const std::vector<std::string>&, const SpawnOptions&);
  ChildProcess(pid_t pid, bool ownGroup);
  int Reap();

  pid_t pid_ = -1;
  bool ownGroup_ = false;
  bool owned_ = true;  // false once detached
  std::optional<ProcessHandle> handle_;
  std::optional<int> status_;
  UniqueFd input_;
  UniqueFd output_;
  UniqueFd error_;
};

// Starts program with arguments and options, without waiting. program is a path found as
// ResolvePath finds it (either separator, any letter case of an existing name); a relative
// one is taken against the caller's current folder, also with a WorkingFolder set. argv[0] is
// that path. Throws std::system_error naming the program when it cannot be started, naming
// the file or folder when a stream file or the working folder cannot be opened;
// std::invalid_argument for kSameAsOutput on another stream than standard error.
ChildProcess Spawn(std::string_view program, const std::vector<std::string>& arguments,
                   const SpawnOptions& options = {});

}  // namespace xel2::platform
