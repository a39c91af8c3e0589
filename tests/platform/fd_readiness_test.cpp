/*
 * Checks ReadableNow, which answers one flag per descriptor, in input order, telling whether a
 * read would return at once.
 */
#include "platform/fd_readiness.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

namespace xel2::platform {
namespace {

TEST(FdReadinessTest, AnswersPerDescriptorInOrderWithoutWaiting) {
  int empty[2];
  int full[2];
  int hungUp[2];
  ASSERT_EQ(pipe2(empty, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(full, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(hungUp, O_CLOEXEC), 0);
  ASSERT_EQ(write(full[1], "x", 1), 1);
  close(hungUp[1]);
  int closed[2];
  ASSERT_EQ(pipe2(closed, O_CLOEXEC), 0);
  close(closed[0]);
  close(closed[1]);

  // A pipe whose write end is closed counts as readable because a read returns end of file; a
  // closed or negative descriptor answers false; a repeated descriptor is answered again in its
  // own position.
  const std::vector<int> fds = {empty[0], full[0], hungUp[0], closed[0], -1, full[0]};
  EXPECT_EQ(ReadableNow(fds), (std::vector<bool>{false, true, true, false, false, true}));
  EXPECT_EQ(ReadableNow({}), std::vector<bool>{});

  for (int fd : {empty[0], empty[1], full[0], full[1], hungUp[0]}) close(fd);
}

}  // namespace
}  // namespace xel2::platform
