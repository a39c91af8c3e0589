/*
 * Tests TStagingAhead, which copies each job's Source to its Staged path on a given number of
 * background threads while the caller goes on with its work. Wait(i) blocks until job i is
 * finished and reports whether its staged copy exists. Destroying the object stops the work early,
 * but only whole copies may be left behind. The fixture builds jobs over files of known sizes, and
 * Staged() lists the results while checking each one against its source.
 */
#include "engine/staging_ahead.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace xel2 {
namespace {

using testing::TempDir;

class StagingAheadTest : public ::testing::Test {
 protected:
  // count sources "src/f<i>" of i KiB; a missing source for every index in missing.
  std::vector<TStagingJob> Jobs(int count, const std::vector<int>& missing = {}) {
    // Source "f<i>" holds i KiB (i << 10 bytes), so f0 is empty and each size is distinct; a
    // missing index still gets a job, just no source file.
    std::vector<TStagingJob> jobs;
    for (int i = 0; i < count; ++i) {
      const std::string name = "f" + std::to_string(i);
      bool absent = false;
      for (const int m : missing) absent = absent || m == i;
      if (!absent) dir_.WriteFile("src/" + name, std::string(static_cast<size_t>(i) << 10, 'a'));
      jobs.push_back(
          {dir_ / ("src/" + name), dir_ / ("out/sub/" + name + ".~new"), dir_ / "out/sub"});
    }
    return jobs;
  }

  // Names in out/sub; a torn or temporary copy would show here.
  std::vector<std::string> Staged() const {
    std::vector<std::string> names;
    if (!std::filesystem::exists(dir_ / "out/sub")) return names;
    // The stem drops ".~new" to give the source name, so a copy of the wrong size, or a stray file
    // without a matching source, fails here.
    for (const auto& entry : std::filesystem::directory_iterator(dir_ / "out/sub")) {
      names.push_back(entry.path().filename().string());
      EXPECT_EQ(entry.file_size(),
                std::filesystem::file_size(dir_ / ("src/" + entry.path().stem().string())));
    }
    return names;
  }

  TempDir dir_;
};

TEST_F(StagingAheadTest, EveryJobIsDoneOnceWaitedFor) {
  std::vector<TStagingJob> jobs = Jobs(12, {5});
  // The empty job inserted at index 3 shifts the later ones, so the missing f5 now sits at index
  // 6.
  jobs.insert(jobs.begin() + 3, TStagingJob{});
  {
    TStagingAhead staging(platform::RealFileSystem(), jobs, 3);
    for (size_t i = 0; i < jobs.size(); ++i) {
      SCOPED_TRACE(i);
      const bool expected = i != 3 && i != 6;  // the skipped job and the missing source
      EXPECT_EQ(staging.Wait(i), expected);
      if (expected) {
        EXPECT_TRUE(std::filesystem::exists(jobs[i].Staged));
      }
    }
    // An index past the end reports false instead of blocking or failing.
    EXPECT_FALSE(staging.Wait(jobs.size() + 5));
  }
  // Twelve sources minus the missing f5 leave 11 staged files.
  EXPECT_EQ(Staged().size(), 11u);
}

TEST_F(StagingAheadTest, AnEqualStagedCopyIsKept) {
  const std::vector<TStagingJob> jobs = Jobs(2);
  std::filesystem::create_directories(dir_ / "out/sub");
  // The staged copy is given the source's size and time, which is what lets the staging step keep
  // it instead of copying again.
  std::filesystem::copy_file(jobs[1].Source, jobs[1].Staged);
  std::filesystem::last_write_time(jobs[1].Staged,
                                   std::filesystem::last_write_time(jobs[1].Source));
  // A second name for the staged file: a fresh copy would come under a new inode.
  std::filesystem::create_hard_link(jobs[1].Staged, dir_ / "witness");
  {
    TStagingAhead staging(platform::RealFileSystem(), jobs, 1);
    EXPECT_TRUE(staging.Wait(1));
  }
  // A link count of 2 shows the original inode is still in place, so the equal copy was not
  // rewritten.
  EXPECT_EQ(std::filesystem::hard_link_count(jobs[1].Staged), 2u);
}

TEST_F(StagingAheadTest, StoppingEarlyLeavesOnlyWholeCopies) {
  { TStagingAhead staging(platform::RealFileSystem(), Jobs(60), 2); }
  const std::vector<std::string> staged = Staged();
  for (const std::string& name : staged) EXPECT_TRUE(name.ends_with(".~new")) << name;
}

TEST_F(StagingAheadTest, WithoutThreadsNothingIsStaged) {
  // With zero threads no job ever runs, and Wait returns false instead of blocking forever.
  TStagingAhead staging(platform::RealFileSystem(), Jobs(3), 0);
  EXPECT_FALSE(staging.Wait(0));
  EXPECT_FALSE(staging.Wait(2));
  EXPECT_TRUE(Staged().empty());
}

}  // namespace
}  // namespace xel2
