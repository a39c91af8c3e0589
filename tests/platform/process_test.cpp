#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <system_error>
#include <vector>

#include "support/current_folder.h"
#include "support/temp_dir.h"

namespace xel2::platform {
namespace {

const WaitMethod kMethods[] = {WaitMethod::kAuto, WaitMethod::kPolling};

const char* MethodName(WaitMethod method) {
  return method == WaitMethod::kAuto ? "pidfd" : "polling";
}

// A forked child that ends when told to (or after its delay); reaped by the destructor.
class Child {
 public:
  // delay_us < 0: the child waits until Release().
  explicit Child(int delay_us) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[1]);
      if (delay_us >= 0) {
        usleep(static_cast<useconds_t>(delay_us));
      } else {
        char byte;
        [[maybe_unused]] const ssize_t ignored = read(fds[0], &byte, 1);
      }
      _exit(0);
    }
    close(fds[0]);
    release_fd_ = fds[1];
  }
  ~Child() {
    Release();
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  pid_t Pid() const { return pid_; }
  void Release() {
    if (release_fd_ >= 0) close(release_fd_);
    release_fd_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int release_fd_ = -1;
};

// A pid that belonged to a process which has ended and been reaped.
pid_t GonePid() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

TEST(ProcessHandleTest, OpeningAProcessThatDoesNotExistFails) {
  const pid_t gone = GonePid();
  for (const WaitMethod method : kMethods) {
    SCOPED_TRACE(MethodName(method));
    EXPECT_FALSE(ProcessHandle::Open(gone, method));
    EXPECT_FALSE(ProcessHandle::Open(0, method));
    EXPECT_FALSE(ProcessHandle::Open(-1, method));
  }
}

TEST(ProcessHandleTest, AutoUsesPidfdAndPollingForcesTheFallback) {
  Child child(-1);
  const auto with_pidfd = ProcessHandle::Open(child.Pid(), WaitMethod::kAuto);
  const auto polling = ProcessHandle::Open(child.Pid(), WaitMethod::kPolling);
  ASSERT_TRUE(with_pidfd && polling);
  EXPECT_TRUE(with_pidfd->UsesPidfd());
  EXPECT_FALSE(polling->UsesPidfd());
  EXPECT_EQ(polling->Pid(), child.Pid());
}

TEST(ProcessHandleTest, WaitReportsAProcessThatEnds) {
  for (const WaitMethod method : kMethods) {
    SCOPED_TRACE(MethodName(method));
    Child child(100'000);
    auto handle = ProcessHandle::Open(child.Pid(), method);
    ASSERT_TRUE(handle);
    // Not reaped yet: the ended child is a zombie and still counts as ended.
    EXPECT_EQ(handle->Wait(30'000), WaitResult::kEnded);
    EXPECT_EQ(handle->Wait(0), WaitResult::kEnded);
  }
}

TEST(ProcessHandleTest, WaitTimesOutWhileTheProcessRuns) {
  for (const WaitMethod method : kMethods) {
    SCOPED_TRACE(MethodName(method));
    Child child(-1);
    auto handle = ProcessHandle::Open(child.Pid(), method);
    ASSERT_TRUE(handle);
    EXPECT_EQ(handle->Wait(0), WaitResult::kTimedOut);
    EXPECT_EQ(handle->Wait(30), WaitResult::kTimedOut);
    child.Release();
    EXPECT_EQ(handle->Wait(30'000), WaitResult::kEnded);
  }
}

TEST(ProcessHandleTest, MovedHandleKeepsWaiting) {
  Child child(-1);
  auto opened = ProcessHandle::Open(child.Pid());
  ASSERT_TRUE(opened);
  ProcessHandle moved = std::move(*opened);
  EXPECT_FALSE(opened->UsesPidfd());
  EXPECT_TRUE(moved.UsesPidfd());
  child.Release();
  EXPECT_EQ(moved.Wait(30'000), WaitResult::kEnded);
}

// Waits for a started program: it may already have been reaped, which also means it ended.
void WaitForStarted(pid_t pid) {
  if (auto handle = ProcessHandle::Open(pid)) {
    ASSERT_EQ(handle->Wait(30'000), WaitResult::kEnded);
  }
}

TEST(StartProcessTest, ArgumentsArriveWholeAndTheCurrentFolderIsInherited) {
  const testing::TempDir dir;
  const testing::CurrentFolder current(dir.Path());
  const std::vector<std::string> arguments = {"-c", "printf '%s|%s' \"$1\" \"$2\" > out.txt", "sh",
                                              "a b\"c", "/UPDATESHAREPATH:\\\\srv\\my share"};
  WaitForStarted(StartProcess("/bin/sh", arguments));
  EXPECT_EQ(dir.ReadFile("out.txt"), "a b\"c|/UPDATESHAREPATH:\\\\srv\\my share");
}

TEST(StartProcessTest, ProgramPathIsResolvedIgnoringCase) {
  const testing::TempDir dir;
  const testing::CurrentFolder current(dir.Path());
  WaitForStarted(StartProcess("/BIN/TOUCH", {"touched"}));
  EXPECT_EQ(access((dir / "touched").c_str(), F_OK), 0);
}

TEST(StartProcessTest, MissingProgramThrowsNamingIt) {
  const testing::TempDir dir;
  const std::string missing = dir / "MainController.exe";
  try {
    StartProcess(missing, {});
    FAIL() << "no exception";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
    EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
  }
}

// The updater holds descriptors the client must not keep alive (its mutex's lock file among
// them); one opened without close-on-exec must not reach the started program either.
TEST(StartProcessTest, NoDescriptorButTheStandardOnesReachesTheProgram) {
  const testing::TempDir dir;
  const testing::CurrentFolder current(dir.Path());
  const int leaky = open("/dev/null", O_RDONLY);
  ASSERT_GE(leaky, 3);
  const pid_t pid = StartProcess(
      "/bin/sh", {"-c", "if [ -e /proc/$$/fd/$1 ]; then echo leaked; else echo closed; fi > out",
                  "sh", std::to_string(leaky)});
  close(leaky);
  WaitForStarted(pid);
  EXPECT_EQ(dir.ReadFile("out"), "closed\n");
}

TEST(StartProcessTest, SignalsStartAtTheirDefaults) {
  const testing::TempDir dir;
  const testing::CurrentFolder current(dir.Path());
  sigset_t blocked;
  sigset_t previous_mask;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &blocked, &previous_mask), 0);
  struct sigaction ignore = {};
  struct sigaction previous_action = {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGUSR2, &ignore, &previous_action), 0);

  const pid_t pid =
      StartProcess("/bin/sh", {"-c", "exec grep -E '^Sig(Blk|Ign)' /proc/self/status > out"});
  sigaction(SIGUSR2, &previous_action, nullptr);
  pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
  WaitForStarted(pid);
  // Lines "SigBlk:\t<hex>" and "SigIgn:\t<hex>", bit n-1 for signal n. Only the standard
  // signals count: glibc keeps its own internal real-time ones (32, 33) ignored in the child.
  const std::string status = dir.ReadFile("out");
  const auto mask_of = [&](const std::string& key) {
    const size_t at = status.find(key + ":\t");
    return at == std::string::npos ? ~0ull
                                   : std::stoull(status.substr(at + key.size() + 2), nullptr, 16);
  };
  constexpr unsigned long long kStandardSignals = 0x7FFFFFFF;
  EXPECT_EQ(mask_of("SigBlk") & kStandardSignals, 0u) << status;
  EXPECT_EQ(mask_of("SigIgn") & kStandardSignals, 0u) << status;
}

TEST(StartProcessTest, EndedProgramIsReapedAndLeavesNoZombie) {
  const pid_t pid = StartProcess("/bin/true", {});
  WaitForStarted(pid);
  // Reaping happens on our background thread soon after the end; allow it plenty of time.
  bool gone = false;
  for (int i = 0; i < 3000 && !gone; ++i) {
    gone = kill(pid, 0) != 0 && errno == ESRCH;
    if (!gone) usleep(10'000);
  }
  EXPECT_TRUE(gone);
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1) << "no longer our child to reap";
}

}  // namespace
}  // namespace xel2::platform
