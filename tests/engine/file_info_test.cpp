/*
 * Checks TFileInfo: its CRC32 against zlib's crc32_z across lengths around the block size, that a
 * computed nonzero CRC is cached, that non-files give zero, how FullPath joins folder and name,
 * and Equals by size and exact time. It also covers the process-wide CRC switch that
 * CompareFilesEquals turns on, and the constructor that looks a full name up in its folder's
 * listing. Since the switch outlives each test, SetUp forces it off before every test.
 */
#include "engine/file_info.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include "support/faulty_file_system.h"
#include "support/temp_dir.h"
#include "util/sys_utils.h"

namespace xel2 {
namespace {

constexpr uint32_t kCheckCrc = 0xCBF43926u;  // of "123456789"

uint32_t ZlibCrc(const std::string& bytes) {
  // The reference CRC: crc32_z from 0 over the whole buffer, taking a size_t length.
  return static_cast<uint32_t>(
      crc32_z(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

std::string RandomBytes(size_t size, unsigned seed) {
  // The seed fixes the bytes, so a failing length can be reproduced. Each char keeps the low 8
  // bits of one draw.
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

TDateTime OneMsLater(TDateTime time) {
  // Going through milliseconds makes the result exactly 1 ms later: the smallest time difference
  // Equals must notice.
  return MsToDateTime(DateTimeToMs(time) + 1);
}

class FileInfoTest : public ::testing::Test {
 protected:
  // The CRC switch is process-wide; every test starts with it off, set the only way there is.
  void SetUp() override {
    const std::string a = dir_.WriteFile("switch-a", "x");
    const std::string b = dir_.WriteFile("switch-b", "x");
    TFileInfo::CompareFilesEquals(a, b, false, fs_);
    // If the switch could not be cleared, the test stops here instead of running with the CRC
    // comparison turned on.
    ASSERT_FALSE(TFileInfo::CrcSwitch());
  }

  // A file with the given contents and last-write time.
  std::string Write(const std::string& name, const std::string& contents, TDateTime time) {
    const std::string path = dir_.WriteFile(name, contents);
    fs_.SetModifiedTime(path, time);
    return path;
  }

  testing::TempDir dir_;
  platform::IFileSystem& fs_ = platform::RealFileSystem();
  const TDateTime time_ = 45000.5;  // 2023-03-15 12:00
};

TEST_F(FileInfoTest, CrcMatchesZlibOnEveryLengthAndBlockBoundary) {
  // ISA-L stands in for zlib; the lengths straddle its folding strides and the read blocks.
  const size_t lengths[] = {0,
                            1,
                            3,
                            7,
                            15,
                            16,
                            17,
                            31,
                            32,
                            33,
                            63,
                            64,
                            65,
                            127,
                            128,
                            129,
                            255,
                            256,
                            257,
                            4095,
                            4096,
                            4097,
                            65535,
                            65536,
                            kCrcBlockSize - 1,
                            kCrcBlockSize,
                            kCrcBlockSize + 1,
                            2 * kCrcBlockSize + 77};
  for (const size_t length : lengths) {
    SCOPED_TRACE(length);
    // For every length there are three contents: random, all 0xFF and all zero. At length 0 all
    // three are the empty string.
    for (const std::string& bytes : {RandomBytes(length, static_cast<unsigned>(length)),
                                     std::string(length, '\xFF'), std::string(length, '\0')}) {
      const std::string path = dir_.WriteFile("data.bin", bytes);
      EXPECT_EQ(FileCRC32(path), ZlibCrc(bytes));
      // The TFileInfo is given the real length, and its CRC must agree with both FileCRC32 and
      // zlib.
      EXPECT_EQ(TFileInfo("data.bin", dir_.Path(), int64_t(length), 0, fs_).CRC32(),
                ZlibCrc(bytes));
    }
  }
}

TEST_F(FileInfoTest, CrcOfTheCheckStringAndTheEmptyFile) {
  Write("check.txt", "123456789", time_);
  Write("empty", "", time_);
  EXPECT_EQ(TFileInfo("check.txt", dir_.Path(), 9, time_, fs_).CRC32(), kCheckCrc);
  EXPECT_EQ(TFileInfo("empty", dir_.Path(), 0, time_, fs_).CRC32(), 0u);
}

TEST_F(FileInfoTest, ComputedCrcIsKeptButZeroIsReadAgain) {
  // FaultyFileSystem counts the calls it is asked to make. FileExists calls show whether CRC32
  // read the file again or used a kept value.
  testing::FaultyFileSystem fs;
  Write("data", "123456789", time_);
  const TFileInfo data("data", dir_.Path(), 9, time_, fs);
  EXPECT_EQ(data.CRC32(), kCheckCrc);
  dir_.WriteFile("data", "changed");
  // The file has changed, yet the nonzero CRC comes back unchanged, and the count of 1 shows no
  // second check of the file.
  EXPECT_EQ(data.CRC32(), kCheckCrc);
  EXPECT_EQ(fs.Calls(testing::FsOp::FileExists), 1u);

  Write("empty", "", time_);
  const TFileInfo empty("empty", dir_.Path(), 0, time_, fs);
  EXPECT_EQ(empty.CRC32(), 0u);
  EXPECT_EQ(empty.CRC32(), 0u);
  // A zero CRC is not kept: each of the two calls checks the file again, 1 + 2 = 3. After the file
  // fills, the next call returns the real CRC.
  EXPECT_EQ(fs.Calls(testing::FsOp::FileExists), 3u);
  dir_.WriteFile("empty", "123456789");
  EXPECT_EQ(empty.CRC32(), kCheckCrc);
}

TEST_F(FileInfoTest, CrcOfWhatIsNoFileIsZero) {
  std::filesystem::create_directory(dir_ / "folder");
  std::filesystem::create_symlink(dir_ / "nowhere", dir_ / "dangling");
  for (const char* name : {"missing", "folder", "dangling"}) {
    SCOPED_TRACE(name);
    // A missing file, a folder and a dangling link all give 0, even though the record claims a
    // size of 5.
    EXPECT_EQ(TFileInfo(name, dir_.Path(), 5, time_, fs_).CRC32(), 0u);
  }
}

TEST_F(FileInfoTest, FullPathJoinsWithOneBackslash) {
  struct Case {
    const char* folder;
    const char* name;
    const char* full;
  };
  // A backslash is added only when the folder does not already end in one. A trailing '/' counts
  // as well, but "/opt/xel2" still gets a backslash, and an empty folder gives the name alone.
  const Case cases[] = {
      {R"(C:\Program\bin)", "a.dll", R"(C:\Program\bin\a.dll)"},
      {R"(C:\Program\)", "a.dll", R"(C:\Program\a.dll)"},
      {"/opt/xel2/", "a.dll", "/opt/xel2/a.dll"},
      {"/opt/xel2", "a.dll", R"(/opt/xel2\a.dll)"},
      {"", "a.dll", "a.dll"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.full);
    EXPECT_EQ(TFileInfo(c.name, c.folder, 1, 0, fs_).FullPath(), c.full);
  }
}

TEST_F(FileInfoTest, EqualsComparesSizeAndExactTime) {
  const TFileInfo base("a", "x", 10, time_, fs_);
  struct Case {
    const char* what;
    TFileInfo other;
    bool equal;
  };
  // Name and folder play no part. The size is compared as 64 bits, and a 1 ms change in time is
  // enough to differ.
  const Case cases[] = {
      {"same size and time, other name and folder", {"b", "y", 10, time_, fs_}, true},
      {"one byte more", {"a", "x", 11, time_, fs_}, false},
      {"sizes differing beyond 32 bits", {"a", "x", 10 + (int64_t(1) << 32), time_, fs_}, false},
      {"one millisecond later", {"a", "x", 10, OneMsLater(time_), fs_}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(base.Equals(&c.other), c.equal);
  }
  EXPECT_TRUE(base.Equals(&base));
  // A null other record is never equal.
  EXPECT_FALSE(base.Equals(nullptr));
}

TEST_F(FileInfoTest, DifferentContentsAreEqualWhileTheSwitchIsOff) {
  const std::string a = Write("a", "123456789", time_);
  const std::string b = Write("b", "987654321", time_);
  const TFileInfo first("a", dir_.Path(), 9, time_, fs_);
  const TFileInfo second("b", dir_.Path(), 9, time_, fs_);
  // Same size and time with different contents count as equal while the switch is off.
  EXPECT_TRUE(first.Equals(&second));

  // Comparing by CRC finds the difference and turns the process-wide switch on. From then on
  // Equals compares contents too.
  EXPECT_FALSE(TFileInfo::CompareFilesEquals(a, b, true, fs_));
  EXPECT_TRUE(TFileInfo::CrcSwitch());
  EXPECT_FALSE(first.Equals(&second));  // the switch stayed on
}

TEST_F(FileInfoTest, CompareFilesEquals) {
  const std::string same1 = Write("same1", "123456789", time_);
  const std::string same2 = Write("sub/same2", "123456789", time_);
  const std::string later = Write("later", "123456789", OneMsLater(time_));
  const std::string empty1 = Write("empty1", "", time_);
  const std::string empty2 = Write("empty2", "", OneMsLater(time_));
  const std::string missing = dir_ / "missing";
  struct Case {
    const char* what;
    std::string a, b;
    bool useCrc;
    bool equal;
  };
  // Empty or missing names, and a folder, give false. Names match ignoring letter case and
  // separator kind. Two empty files are equal even at different times, and a 1 ms difference makes
  // full files differ when compared without CRC.
  const Case cases[] = {
      {"equal files", same1, same2, false, true},
      {"equal files by CRC", same1, same2, true, true},
      {"one millisecond apart", same1, later, false, false},
      {"first name empty", "", same1, false, false},
      {"second name empty", same1, "", true, false},
      {"first missing", missing, same1, false, false},
      {"second missing", same1, missing, false, false},
      {"a folder is no file", same1, dir_ / "sub", false, false},
      {"names in other letter case and separators", dir_ / "SAME1", dir_.Path() + R"(\SUB\Same2)",
       false, true},
      {"two empty files, whatever their times", empty1, empty2, true, true},
      {"an empty file and a full one", empty1, same1, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(TFileInfo::CompareFilesEquals(c.a, c.b, c.useCrc, fs_), c.equal);
  }
}

TEST_F(FileInfoTest, MissingFilesLeaveTheSwitchAlone) {
  const std::string a = Write("a", "1", time_);
  // A comparison that fails because a file is missing returns false without turning the switch on.
  EXPECT_FALSE(TFileInfo::CompareFilesEquals(a, dir_ / "missing", true, fs_));
  EXPECT_FALSE(TFileInfo::CrcSwitch());
}

TEST_F(FileInfoTest, CreateByFullNameReadsTheListing) {
  Write("sub/Data.BIN", "123456789", time_);
  // The name is looked up in the listing ignoring case and separators. FileName takes the
  // listing's spelling, while Path keeps the folder as it was given.
  const TFileInfo info(dir_.Path() + R"(\SUB\data.bin)", fs_);
  EXPECT_EQ(info.FileName(), "Data.BIN");
  EXPECT_EQ(info.Path(), dir_.Path() + R"(\SUB)");
  EXPECT_EQ(info.Size(), 9);
  EXPECT_EQ(info.FileTime(), time_);
  EXPECT_EQ(info.CRC32(), kCheckCrc);
}

TEST_F(FileInfoTest, CreateByFullNameLeavesTheRecordEmpty) {
  Write("empty", "", time_);
  std::filesystem::create_directory(dir_ / "folder");
  // An empty file, a missing file, a folder, a name under a missing folder and a trailing
  // separator all leave every field empty or zero.
  for (const std::string& name : {dir_ / "empty", dir_ / "missing", dir_ / "folder",
                                  dir_ / "no-folder/x", dir_.Path() + "/"}) {
    SCOPED_TRACE(name);
    const TFileInfo info(name, fs_);
    EXPECT_EQ(info.FileName(), "");
    EXPECT_EQ(info.Path(), "");
    EXPECT_EQ(info.Size(), 0);
    EXPECT_EQ(info.FileTime(), 0);
  }
}

TEST_F(FileInfoTest, CreateByFullNameTakesWildcardsLiterally) {
  Write("a1.txt", "other", time_);
  Write("ab.txt", "another", time_);
  Write("a[1].txt", "123456789", time_);
  Write("a*.txt", "12", time_);
  // Brackets and '*' are matched literally, and '?' matches neither a1.txt nor ab.txt, so its size
  // is 0.
  EXPECT_EQ(TFileInfo(dir_ / "a[1].txt", fs_).Size(), 9);
  EXPECT_EQ(TFileInfo(dir_ / "a*.txt", fs_).Size(), 2);
  EXPECT_EQ(TFileInfo(dir_ / "a?.txt", fs_).Size(), 0);
}

TEST_F(FileInfoTest, CreateByFullNamePrefersTheExactSpelling) {
  Write("data", "12", time_);
  Write("DATA", "123", time_);
  Write("Data", "1234", time_);
  // An exact spelling wins over other case-insensitive matches.
  EXPECT_EQ(TFileInfo(dir_ / "Data", fs_).Size(), 4);
  EXPECT_EQ(TFileInfo(dir_ / "dATA", fs_).Size(), 3);  // "DATA" comes first in byte order
}

TEST_F(FileInfoTest, CreateByFullNameRefusesNul) {
  const std::string name = dir_ / std::string("a\0b", 3);
  // An embedded NUL in the name is refused with EArgumentException, not looked up.
  EXPECT_THROW(TFileInfo(name, fs_), EArgumentException);
}

TEST_F(FileInfoTest, CreateByFullNamePassesListingFailures) {
  testing::FaultyFileSystem fs;
  Write("data", "1", time_);
  // The first listing call fails with EIO. The constructor passes the system_error on rather than
  // leaving an empty record.
  fs.FailOn(testing::FsOp::List, 1, EIO);
  EXPECT_THROW(TFileInfo(dir_ / "data", fs), std::system_error);
}

}  // namespace
}  // namespace xel2
