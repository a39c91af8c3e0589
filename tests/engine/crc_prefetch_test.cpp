#include "engine/crc_prefetch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "platform/paths.h"
#include "support/temp_dir.h"

namespace xel2 {
namespace {

// A tree of files of many sizes, empty ones among them, and the same tree inventoried twice.
class CrcPrefetchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::mt19937 random(7);
    for (int i = 0; i < 40; ++i) {
      std::string bytes(i % 7 == 0 ? 0 : random() % 200000, '\0');
      for (char& c : bytes) c = static_cast<char>(random());
      dir_.WriteFile("sub" + std::to_string(i % 3) + "/f" + std::to_string(i), bytes);
    }
  }

  std::unique_ptr<TFilesList> Inventory() const {
    std::unique_ptr<TFilesList> list;
    EXPECT_TRUE(TFilesList::BuildFileList({R"(*\*)"}, dir_.Path(), list, fs_));
    return list;
  }

  testing::TempDir dir_;
  platform::IFileSystem& fs_ = platform::RealFileSystem();
};

TEST_F(CrcPrefetchTest, ParallelEqualsSerial) {
  const std::unique_ptr<TFilesList> serial = Inventory();
  std::vector<uint32_t> expected;
  for (int i = 0; i < serial->Count(); ++i) expected.push_back(serial->Data(i)->CRC32());
  for (const unsigned threads : {0u, 1u, 2u, 5u, 64u}) {
    SCOPED_TRACE(threads);
    const std::unique_ptr<TFilesList> list = Inventory();
    PrefetchCRCs(*list, threads);
    // Without their files only the values the prefetch stored can still be right.
    for (int i = 0; i < list->Count(); ++i)
      std::filesystem::remove(platform::ToDiskPath(list->Data(i)->FullPath()));
    for (int i = 0; i < list->Count(); ++i) {
      SCOPED_TRACE(list->Key(i));
      EXPECT_EQ(list->Data(i)->CRC32(), expected[static_cast<size_t>(i)]);
    }
    SetUp();  // the original contents back for the next round
  }
}

TEST_F(CrcPrefetchTest, AnEmptyListAndRecordlessEntriesAreFine) {
  TFilesList list(fs_);
  PrefetchCRCs(list);
  list.AddData("none", nullptr);
  PrefetchCRCs(list);
}

TEST_F(CrcPrefetchTest, AFailureReachesTheCaller) {
  const std::unique_ptr<TFilesList> list = Inventory();
  // Exists as a file, but every read of it fails (EIO at offset 0).
  list->AddData("mem", std::make_unique<TFileInfo>("mem", "/proc/self", 1, 0, fs_));
  EXPECT_THROW(PrefetchCRCs(*list, 2), std::system_error);
}

}  // namespace
}  // namespace xel2
