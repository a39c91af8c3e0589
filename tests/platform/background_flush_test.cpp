#include "platform/background_flush.h"

#include <gtest/gtest.h>

#include <chrono>

#include "support/temp_dir.h"

namespace xel2::platform {
namespace {

using namespace std::chrono_literals;

TEST(BackgroundFlushTest, EndsAtOnceInsteadOfWaitingOutItsPeriod) {
  testing::TempDir dir;
  dir.WriteFile("staged.bin", std::string(1 << 20, 'x'));
  // A round every hour: the end must wake the thread, or this test never ends.
  const TBackgroundFlush flush(dir.Path(), 1h);
}

TEST(BackgroundFlushTest, AFolderThatCannotBeOpenedIsPassedOver) {
  testing::TempDir dir;
  for (const std::string& folder : {dir / "missing", dir.WriteFile("a-file", "x"), std::string()})
    EXPECT_NO_THROW(TBackgroundFlush(folder, 1ms)) << folder;
}

}  // namespace
}  // namespace xel2::platform
