// The spawn under every caller. The child here is mostly /bin/sh, run on purpose to report
// what it was given; the spawn itself never uses a shell.
#include "platform/spawn.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "support/current_folder.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace xel2::platform {
namespace {

using namespace std::chrono_literals;

// Ample for a shell to end on a loaded machine; a child that hangs fails the test instead.
constexpr auto kEnd = 30s;

// Reads until end of file, retrying reads that a signal interrupted. Taking fd by value means it
// is closed when this returns. It returns only once every writer, here the child, has closed its
// end.
std::string ReadToEnd(UniqueFd fd) {
  std::string text;
  char buffer[4096];
  ssize_t count;
  while ((count = read(fd.Get(), buffer, sizeof buffer)) != 0) {
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) throw std::system_error(errno, std::generic_category(), "read");
    text.append(buffer, static_cast<size_t>(count));
  }
  return text;
}

// A stream not sent to a pipe gives an invalid descriptor, which reads as empty text.
std::string ReadIfPipe(UniqueFd fd) {
  return fd.Valid() ? ReadToEnd(std::move(fd)) : std::string();
}

void WriteAll(const UniqueFd& fd, const std::string& text) {
  // Makes a single write; the texts used here are short, and a partial write fails the test.
  ASSERT_EQ(write(fd.Get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

// The canonical form matches what pwd -P prints, which resolves symbolic links.
std::string RealPath(const std::string& path) {
  return std::filesystem::canonical(path).string();
}

// Runs script in /bin/sh with options, its standard output read through a pipe; answers the
// output once the shell has ended with status 0.
std::string ShellOutput(const std::string& script, SpawnOptions options,
                        const std::vector<std::string>& arguments = {}) {
  // Output is always a pipe here, whatever the caller passed.
  options.Output = StreamTarget::Pipe();
  // With -c, the word after the script becomes $0, so the caller's arguments arrive as $1 onward.
  std::vector<std::string> argv{"-c", script, "sh"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  ChildProcess child = Spawn("/bin/sh", argv, options);
  // The output is read to the end before Wait, so the child never blocks on a full pipe while the
  // test waits for it.
  std::string output = ReadToEnd(child.TakeOutput());
  EXPECT_EQ(child.Wait(kEnd), 0) << output;
  return output;
}

TEST(SpawnTest, TheProgramGetsWhatTheOptionsSay) {
  const testing::TempDir dir;
  testing::ScopedEnvVars env;
  env.Set("XEL2_SPAWN_MARK", "inherited");
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  // Prints the marker variable, ONLY and the physical working folder, with "unset" for an absent
  // variable; the default options give "inherited|unset|" followed by the current folder.
  const std::string report =
      "printf '%s|%s|%s' \"${XEL2_SPAWN_MARK-unset}\" \"${ONLY-unset}\" "
      "\"$(pwd -P)\"";
  struct Case {
    const char* name;
    SpawnOptions options;
    std::string expected;
  };
  // Setting Environment replaces it whole, so even the inherited marker disappears; an empty
  // vector gives an empty environment rather than the inherited one.
  const Case cases[] = {
      {"everything inherited", {}, "inherited|unset|" + RealPath(here)},
      {"environment replaced whole",
       {.Environment = std::vector<std::string>{"ONLY=one"}},
       "unset|one|" + RealPath(here)},
      {"empty environment",
       {.Environment = std::vector<std::string>{}},
       "unset|unset|" + RealPath(here)},
      {"working folder", {.WorkingFolder = dir.Path()}, "inherited|unset|" + RealPath(dir.Path())},
      {"working folder found ignoring case",
       {.WorkingFolder = dir.Path() + "/SUB"},
       "inherited|unset|" + RealPath(dir.Path()) + "/sub"},
  };
  // The cases hold only strings, so sub can be made after them; the SUB case expects Spawn to
  // reach sub despite the different case.
  std::filesystem::create_directory(dir / "sub");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ShellOutput(report, c.options), c.expected);
  }
}

TEST(SpawnTest, EachArgumentArrivesAsOneArgvEntryExactlyAsGiven) {
  // Spaces, quotes, an empty argument and shell characters must arrive untouched, which holds only
  // if no shell parses them on the way; the last case passes no arguments.
  const std::vector<std::vector<std::string>> cases = {
      {"a b", "say \"hi\"", "it's", "", "$HOME", "`true`;|&>"},
      {"/UPDATESHAREPATH:\\\\srv\\my share", "  leading and trailing  "},
      {},
  };
  for (const std::vector<std::string>& arguments : cases) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    // For example, {"a b", ""} expects "2|a b||": the count, then each argument followed by a bar.
    std::string expected = std::to_string(arguments.size()) + "|";
    for (const std::string& argument : arguments) expected += argument + "|";
    EXPECT_EQ(ShellOutput("printf '%s|' \"$#\" \"$@\"", {}, arguments), expected);
  }
}

// The standard streams of one child, read back from where each went.
TEST(SpawnTest, StandardStreamsGoWhereAsked) {
  const testing::TempDir dir;
  const std::string input = dir.WriteFile("input", "filed\n");
  const std::string out = dir / "out";
  const std::string err = dir / "err";
  const StreamTarget pipe = StreamTarget::Pipe();
  struct Case {
    const char* name;
    StreamTarget Input, Output, Error;
    std::string expectedOut, expectedErr;  // what the pipe or file of each stream got
  };
  // expectedErr is empty where the error goes with the output, because then no err file or error
  // pipe is used and got reads the empty errPiped.
  const Case cases[] = {
      {"pipes", pipe, pipe, pipe, "out:piped\n", "err\n"},
      {"files, the output files truncated", StreamTarget::File(input), StreamTarget::File(out),
       StreamTarget::File(err), "out:filed\n", "err\n"},
      {"/dev/null in, error with the output pipe", StreamTarget::File("/dev/null"), pipe,
       StreamTarget::SameAsOutput(), "out:\nerr\n", ""},
      {"error with the output file", pipe, StreamTarget::File(out), StreamTarget::SameAsOutput(),
       "out:piped\nerr\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both files start each round with a longer text, so an output file that was not truncated
    // would keep a tail and fail the comparison.
    dir.WriteFile("out", "a much longer earlier content\n");
    dir.WriteFile("err", "a much longer earlier content\n");
    // The shell reads one line, echoes it to the output after "out:", and writes "err" to the
    // error stream; with /dev/null as input the line is empty.
    ChildProcess child = Spawn("/bin/sh", {"-c", "read line; echo \"out:$line\"; echo err >&2"},
                               {.Input = c.Input, .Output = c.Output, .Error = c.Error});
    // The input descriptor lives only inside this if statement, so it closes right after the write
    // and the child then sees the end of its input.
    if (UniqueFd in = child.TakeInput(); in.Valid()) WriteAll(in, "piped\n");
    // Output is read before error; the child writes only a few bytes to each, so neither pipe
    // fills while the other is read.
    const std::string outPiped = ReadIfPipe(child.TakeOutput());
    const std::string errPiped = ReadIfPipe(child.TakeError());
    ASSERT_EQ(child.Wait(kEnd), 0);
    // A stream sent to a file is checked through that file; any other is checked through what its
    // pipe gave.
    const auto got = [&](const StreamTarget& target, const std::string& piped, const char* file) {
      return target.How == StreamTarget::Kind::kFile ? dir.ReadFile(file) : piped;
    };
    EXPECT_EQ(got(c.Output, outPiped, "out"), c.expectedOut);
    EXPECT_EQ(got(c.Error, errPiped, "err"), c.expectedErr);
  }
}

// The descriptors a running process has open, read from outside it, so no lister of its own
// adds one.
std::set<int> OpenDescriptors(pid_t pid) {
  // The /proc listing holds one entry per open descriptor, named by its number.
  std::set<int> fds;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    fds.insert(std::stoi(entry.path().filename().string()));
  }
  return fds;
}

// Bounded by kEnd.
bool WaitForFile(const std::string& path) {
  const auto deadline = std::chrono::steady_clock::now() + kEnd;
  // Checks every 10 ms until the file appears, and gives up once kEnd has passed.
  while (!std::filesystem::exists(path)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    usleep(10'000);
  }
  return true;
}

// While the child waits for its input to end: which descriptors and which process group it
// has. The test holds a descriptor without close-on-exec, which must not reach the child.
TEST(SpawnTest, OnlyTheStandardDescriptorsReachTheChildAndItsGroupIsOwnWhenAsked) {
  const testing::TempDir dir;
  const UniqueFd leaky(open("/dev/null", O_RDONLY));
  ASSERT_TRUE(leaky.Valid());
  // The descriptor lacks close-on-exec, so only Spawn's own closing can keep it away from the
  // child.
  ASSERT_EQ(fcntl(leaky.Get(), F_GETFD) & FD_CLOEXEC, 0);
  struct Case {
    const char* name;
    SpawnOptions options;
  };
  const Case cases[] = {
      {"output inherited", {.Output = StreamTarget::Inherit()}},
      {"own group, output to a pipe", {.OwnProcessGroup = true, .Output = StreamTarget::Pipe()}},
      {"output to a file, error with it, a working folder",
       {.WorkingFolder = dir.Path(),
        .Output = StreamTarget::File(dir / "out"),
        .Error = StreamTarget::SameAsOutput()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SpawnOptions options = c.options;
    // Input is always a pipe, so the shell blocks in read while the test inspects it.
    options.Input = StreamTarget::Pipe();
    // The shell is past its own start-up (the loader's descriptors are closed) once the
    // marker exists; then it waits in "read" until its input ends.
    const std::string marker = dir / "started";
    std::filesystem::remove(marker);
    ChildProcess child =
        Spawn("/bin/sh", {"-c", "/bin/touch \"$1\"; read line", "sh", marker}, options);
    UniqueFd in = child.TakeInput();
    ASSERT_TRUE(WaitForFile(marker));
    // Exactly 0, 1 and 2 whatever the options: the leaky descriptor and any pipe ends held by the
    // parent must be absent.
    EXPECT_EQ(OpenDescriptors(child.Pid()), (std::set<int>{0, 1, 2}));
    // With OwnProcessGroup the child leads a group numbered by its own pid; otherwise it stays in
    // the test's group.
    EXPECT_EQ(getpgid(child.Pid()), c.options.OwnProcessGroup ? child.Pid() : getpgrp());
    // Closing the input ends the blocked read, and the shell exits with the failed read's status.
    in.Reset();
    EXPECT_EQ(child.Wait(kEnd), 1) << "read met the end of the input";
  }
}

TEST(SpawnTest, FailuresNameWhatCouldNotBeUsed) {
  const testing::TempDir dir;
  const std::string notProgram = dir.WriteFile("plain.txt", "not a program\n");
  struct Case {
    const char* name;
    std::string program;
    SpawnOptions options;
    std::errc error;
    std::string named;
  };
  const Case cases[] = {
      {"missing program",
       dir / "MainController.exe",
       {},
       std::errc::no_such_file_or_directory,
       dir / "MainController.exe"},
      {"a bare name is not searched in PATH",
       "sh",
       {.WorkingFolder = dir.Path()},
       std::errc::no_such_file_or_directory,
       "sh"},
      {"not executable", notProgram, {}, std::errc::permission_denied, notProgram},
      {"missing working folder",
       "/bin/true",
       {.WorkingFolder = dir / "missing"},
       std::errc::no_such_file_or_directory,
       dir / "missing"},
      {"output file in a missing folder",
       "/bin/true",
       {.Output = StreamTarget::File(dir / "missing/out")},
       std::errc::no_such_file_or_directory,
       dir / "missing/out"},
  };
  // The test runs inside dir, which holds no file named sh, so a bare "sh" fails with ENOENT
  // unless something searches PATH.
  const testing::CurrentFolder current(dir.Path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      Spawn(c.program, {}, c.options);
      ADD_FAILURE() << "no exception";
    } catch (const std::system_error& e) {
      // Comparing with a std::errc checks the error as a condition, whichever category Spawn used.
      EXPECT_EQ(e.code(), c.error) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
    }
  }
  // Output cannot go with itself, so SameAsOutput there is a wrong argument rather than a system
  // error.
  EXPECT_THROW(Spawn("/bin/true", {}, {.Output = StreamTarget::SameAsOutput()}),
               std::invalid_argument);
}

TEST(SpawnTest, ARelativeProgramIsTakenAgainstTheCallersFolderNotTheChilds) {
  const testing::TempDir dir;
  std::filesystem::create_directory(dir / "elsewhere");
  std::filesystem::copy_file("/bin/true", dir / "tool");
  const testing::CurrentFolder current(dir.Path());
  // tool exists only in the caller's folder and elsewhere holds nothing, so status 0 shows the
  // program path was resolved before the folder changed.
  EXPECT_EQ(Spawn("tool", {}, {.WorkingFolder = dir / "elsewhere"}).Wait(kEnd), 0);
}

TEST(SpawnTest, WaitAnswersTheExitStatusOnceTheProgramHasEnded) {
  ChildProcess running =
      Spawn("/bin/sh", {"-c", "read line; exit 3"}, {.Input = StreamTarget::Pipe()});
  UniqueFd in = running.TakeInput();
  // A zero timeout answers at once: nullopt while the shell still waits for its input.
  EXPECT_EQ(running.Wait(0ms), std::nullopt);
  EXPECT_FALSE(running.HasEnded());
  in.Reset();
  EXPECT_EQ(running.Wait(kEnd), 3);
  EXPECT_TRUE(running.HasEnded());
  // Once reaped, the status is kept, so a later Wait without a timeout answers it again.
  EXPECT_EQ(running.Wait(), 3) << "the same status again";

  ChildProcess signalled = Spawn("/bin/sleep", {"60"});
  signalled.Signal(SIGTERM);
  // A child ended by a signal answers 128 plus the signal number, as shells report it.
  EXPECT_EQ(signalled.Wait(kEnd), 128 + SIGTERM);
}

TEST(SpawnTest, AChildNotWaitedForDiesWithItsGroupWhenTheObjectDies) {
  pid_t grandchild = -1;
  pid_t child_pid = -1;
  {
    // The shell starts sleep in the background, prints its pid through the pipe and waits for it,
    // so both are in the child's own group.
    ChildProcess child = Spawn("/bin/sh", {"-c", "/bin/sleep 60 & echo $!; wait"},
                               {.OwnProcessGroup = true, .Output = StreamTarget::Pipe()});
    child_pid = child.Pid();
    UniqueFd out = child.TakeOutput();
    char buffer[32] = {};
    // The buffer is zeroed and at most 31 bytes are read, so stoi always sees a terminated string.
    ASSERT_GT(read(out.Get(), buffer, sizeof buffer - 1), 0);
    grandchild = std::stoi(buffer);
    // After the move, child is empty, and the cleanup at the closing brace comes from moved.
    ChildProcess moved = std::move(child);
  }
  // waitpid fails because the child was already reaped; a child still running would answer 0
  // instead.
  EXPECT_EQ(waitpid(child_pid, nullptr, WNOHANG), -1) << "reaped";
  // The grandchild belongs to init now, which may be slow to reap it: a zombie has ended too.
  if (auto handle = ProcessHandle::Open(grandchild)) {
    EXPECT_EQ(handle->Wait(30'000), WaitResult::kEnded);
  }
}

}  // namespace
}  // namespace xel2::platform
