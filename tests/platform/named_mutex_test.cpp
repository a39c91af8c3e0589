/*
 * Tests NamedMutex and the functions that report who holds a named mutex, with lock files kept in
 * a temporary runtime folder that the fixture points XDG_RUNTIME_DIR at. Ownership is checked from
 * this process, from a second object in the same process, from a forked HoldingChild and across
 * exec. NamedMutexPath is checked for how it turns a mutex name into a file name. Each test gets a
 * fresh fixture, so a lock on kName left by one test cannot affect another.
 */
#include "platform/named_mutex.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "platform/paths.h"
#include "support/holding_child.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace xel2::platform {
namespace {

using testing::HoldingChild;

// The space and the colon make this name go through the character replacement in NamedMutexPath.
constexpr char kName[] = "Brelvo Soft Mutex: ClientUpdater_";

// Points RuntimeDir() at a fresh folder so tests never meet real lock files.
class NamedMutexTest : public ::testing::Test {
 protected:
  // Both members exist before the body runs, so the folder's path is ready. vars_ is destroyed
  // first, so it restores the variable before the folder is removed.
  NamedMutexTest() { vars_.Set("XDG_RUNTIME_DIR", dir_.Path()); }

  testing::TempDir dir_;
  testing::ScopedEnvVars vars_;
};

TEST_F(NamedMutexTest, LockFileIsNamedAfterTheMutex) {
  // The colon and the space after it each become one '_', giving "__". Letters, digits, '.', '-'
  // and '_' stay as they are.
  EXPECT_EQ(NamedMutexPath("Brelvo Soft Mutex: updater"), dir_ / "Brelvo_Soft_Mutex__updater.lock");
  EXPECT_EQ(NamedMutexPath("a.b-c_D9"), dir_ / "a.b-c_D9.lock");
  // One '_' per character, also for characters of several bytes, and none survives '/'.
  EXPECT_EQ(NamedMutexPath("Мьютекс\\x/../y"), dir_ / "________x_.._y.lock");
}

TEST_F(NamedMutexTest, FirstCreatorOwnsUntilItIsDestroyed) {
  EXPECT_EQ(FindNamedMutexHolder(kName), MutexHolder::kNobody);
  {
    const NamedMutex mutex(kName);
    EXPECT_TRUE(mutex.Owned());
    EXPECT_FALSE(mutex.AlreadyExisted());
    // The holder query tells this process apart from others: it reports kThisProcess here while
    // NamedMutexHeldElsewhere is false.
    EXPECT_EQ(FindNamedMutexHolder(kName), MutexHolder::kThisProcess);
    EXPECT_FALSE(NamedMutexHeldElsewhere(kName));
  }
  // Leaving the block destroyed the object and released ownership, so the same name can be owned
  // again.
  EXPECT_EQ(FindNamedMutexHolder(kName), MutexHolder::kNobody);
  const NamedMutex again(kName);
  EXPECT_TRUE(again.Owned());
}

TEST_F(NamedMutexTest, SecondCreationInTheSameProcessExistsButDoesNotBlockOrTakeOver) {
  std::optional<NamedMutex> first(std::in_place, kName);
  {
    const NamedMutex second(kName);
    EXPECT_TRUE(second.AlreadyExisted());
    // A second object for a name already held neither waits nor shares the ownership.
    EXPECT_FALSE(second.Owned());
  }
  // The second object's end does not release the first one's ownership.
  EXPECT_EQ(FindNamedMutexHolder(kName), MutexHolder::kThisProcess);
  first.reset();
  EXPECT_EQ(FindNamedMutexHolder(kName), MutexHolder::kNobody);
}

TEST_F(NamedMutexTest, AnotherProcessHoldsItUntilItIsKilled) {
  // HoldingChild takes the mutex in a forked process. ASSERT stops the test if the child could not
  // take it.
  HoldingChild child(kName);
  ASSERT_TRUE(child.Owned());
  EXPECT_EQ(FindNamedMutexHolder(kName), MutexHolder::kOtherProcess);
  EXPECT_TRUE(NamedMutexHeldElsewhere(kName));
  {
    const NamedMutex mine(kName);
    EXPECT_TRUE(mine.AlreadyExisted());
  }
  EXPECT_TRUE(NamedMutexHeldElsewhere(kName)) << "a failed creation takes nothing away";

  // Once the child is gone its hold goes with it, and no lock file is left behind to block the
  // name.
  child.Kill();
  EXPECT_EQ(FindNamedMutexHolder(kName), MutexHolder::kNobody);
  const NamedMutex mine(kName);
  EXPECT_TRUE(mine.Owned());
}

TEST_F(NamedMutexTest, ChildCannotTakeWhatThisProcessHolds) {
  const NamedMutex mine(kName);
  ASSERT_TRUE(mine.Owned());
  HoldingChild child(kName);
  // The exclusion works in both directions between processes.
  EXPECT_FALSE(child.Owned());
}

TEST_F(NamedMutexTest, ProgramsWeStartDoNotInheritTheLock) {
  std::optional<NamedMutex> mine(std::in_place, kName);
  // The pipe's write end closes on exec, so end of file tells that the program runs.
  int exec_done[2];
  // Both pipe ends are close-on-exec. The forked child inherits every descriptor, so if the
  // mutex's descriptor survived exec, sleep would still hold the lock after mine.reset().
  ASSERT_EQ(pipe2(exec_done, O_CLOEXEC), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  close(exec_done[1]);
  char byte;
  // read returns 0 only after every write end has closed: the parent's just above, and the child's
  // at exec or at _exit.
  EXPECT_EQ(read(exec_done[0], &byte, 1), 0);
  close(exec_done[0]);
  mine.reset();
  // sleep is still running here, so kNobody shows it did not keep the lock.
  EXPECT_EQ(FindNamedMutexHolder(kName), MutexHolder::kNobody);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

TEST_F(NamedMutexTest, QueryingNeverCreatesTheLockFile) {
  EXPECT_EQ(FindNamedMutexHolder("never created"), MutexHolder::kNobody);
  // Only querying must leave no file behind.
  EXPECT_NE(access(NamedMutexPath("never created").c_str(), F_OK), 0);
}

TEST_F(NamedMutexTest, NamesDifferingOnlyInLetterCaseAreDifferentMutexes) {
  const NamedMutex lower("instance_a");
  const NamedMutex upper("INSTANCE_A");
  EXPECT_TRUE(lower.Owned());
  // The file name keeps letter case, so the two names give two separate lock files.
  EXPECT_TRUE(upper.Owned());
}

TEST_F(NamedMutexTest, ALockFileThatCannotBeOpenedThrowsNamingIt) {
  // Root passes every permission bit; a folder in the lock file's place stops it too.
  ASSERT_EQ(mkdir(NamedMutexPath(kName).c_str(), 0700), 0);
  try {
    const NamedMutex mutex(kName);
    FAIL() << "no exception";
  } catch (const std::system_error& e) {
    // Opening the folder planted at the lock path fails with EISDIR, and the message carries the
    // file name.
    EXPECT_EQ(e.code(), std::errc::is_a_directory);
    EXPECT_NE(std::string(e.what()).find("Brelvo_Soft_Mutex"), std::string::npos) << e.what();
  }
}

TEST_F(NamedMutexTest, ARuntimeFolderThatIsNotThereLeavesTheMutexUsable) {
  // XDG_RUNTIME_DIR of another session after su: the private folder under /tmp takes over.
  vars_.Set("XDG_RUNTIME_DIR", dir_ / "missing");
  EXPECT_EQ(NamedMutexPath(kName).rfind(PrivateRuntimeDir("/tmp"), 0), 0u);
  // The pid in the name keeps parallel runs apart, since the folder under /tmp is shared by every
  // run of this user.
  const NamedMutex mutex("xel2 test " + std::to_string(getpid()));
  EXPECT_TRUE(mutex.Owned());
}

}  // namespace
}  // namespace xel2::platform
