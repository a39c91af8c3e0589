#include "engine/checksum_cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/checksum_cache_format.h"
#include "engine/inventory_with_crcs.h"
#include "platform/paths.h"
#include "support/forwarding_file_system.h"
#include "support/temp_dir.h"
#include "util/sys_utils.h"

namespace xel2 {
namespace {

constexpr int64_t kSecond = 1'000'000'000;
const std::vector<std::string> kAllFiles = {R"(*\*)"};

TChecksumCacheImage SampleImage() {
  TChecksumCacheImage image;
  image.Root = "/opt/xel2/client";
  image.BeganNs = 1'700'000'000 * kSecond + 5;
  image.Entries["MainController.exe"] = {
      4096, {11 * kSecond + 1, 12 * kSecond + 2, 77, 2049}, 0xCBF43926};
  image.Entries["bin\\servintf.dll"] = {0, {-1, 3, 1ULL << 40, 9}, 0};
  return image;
}

void PatchLe32(std::string& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The bytes with their trailing checksum made right again, so that only the change under test
// can make the decoder refuse them.
std::string Resealed(std::string bytes) {
  PatchLe32(bytes, bytes.size() - 4, UpdateCRC32(0, bytes.data(), bytes.size() - 4));
  return bytes;
}

TEST(ChecksumCacheFormatTest, AnImageSurvivesTheRoundTrip) {
  const TChecksumCacheImage image = SampleImage();
  EXPECT_EQ(DecodeChecksumCache(EncodeChecksumCache(image)), image);
  TChecksumCacheImage empty;
  EXPECT_EQ(DecodeChecksumCache(EncodeChecksumCache(empty)), empty);
}

TEST(ChecksumCacheFormatTest, AnythingButAWholeCacheOfThisVersionIsRefused) {
  const std::string good = EncodeChecksumCache(SampleImage());
  const size_t versionAt = 8;
  const size_t countAt = 12 + 4 + SampleImage().Root.size() + 8;
  const size_t firstKeyAt = countAt + 4;
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"magic alone", good.substr(0, 8)},
      {"cut in the last entry", good.substr(0, good.size() - 9)},
      {"cut by one byte", good.substr(0, good.size() - 1)},
      {"one byte more", good + "x"},
      {"a stored CRC changed",
       [&] {
         std::string bytes = good;
         bytes[bytes.size() - 5] ^= 1;
         return bytes;
       }()},
      {"another magic", Resealed("XEL2CRCT" + good.substr(8))},
      {"another version",
       [&] {
         std::string bytes = good;
         PatchLe32(bytes, versionAt, kChecksumCacheVersion + 1);
         return Resealed(bytes);
       }()},
      {"more entries counted than given",
       [&] {
         std::string bytes = good;
         PatchLe32(bytes, countAt, 3);
         return Resealed(bytes);
       }()},
      {"a key longer than the file",
       [&] {
         std::string bytes = good;
         PatchLe32(bytes, firstKeyAt, 0xFFFFFFF0);
         return Resealed(bytes);
       }()},
      {"an empty key",
       [&] {
         TChecksumCacheImage image;
         image.Entries[""] = {};
         return EncodeChecksumCache(image);
       }()},
      {"a key given twice",
       [&] {
         TChecksumCacheImage image;
         image.Entries["a"] = {};
         image.Entries["b"] = {};
         std::string bytes = EncodeChecksumCache(image);
         bytes[bytes.find('b', 12 + 4 + 8 + 4)] = 'a';
         return Resealed(bytes);
       }()},
      {"larger than any cache", std::string(kChecksumCacheMaxBytes + 1, '\0')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DecodeChecksumCache(c.bytes), std::nullopt);
  }
}

TEST(ChecksumCacheFormatTest, TheFileNameDependsOnTheFolderAlone) {
  const std::string a = ChecksumCacheFile("/c/", "/opt/a");
  EXPECT_EQ(a, ChecksumCacheFile("/c/", "/opt/a"));
  EXPECT_NE(a, ChecksumCacheFile("/c/", "/opt/b"));
  EXPECT_EQ(a.size(), std::string("/c/").size() + 16 + 4);
  EXPECT_TRUE(a.ends_with(".crc"));
}

// The real file system, except that it tells which files were opened for reading and, when
// told to, lists every file with a stamp of the test's choice: the times of a file written
// twice within one tick of the clock, which a test cannot bring about on purpose.
class WatchedFileSystem final : public testing::ForwardingFileSystem {
 public:
  using StampChange = std::function<void(platform::FileStamp&)>;

  void ListWith(StampChange change) {
    const std::lock_guard lock(mutex_);
    change_ = std::move(change);
  }

  void Forget() {
    const std::lock_guard lock(mutex_);
    opened_.clear();
  }

  std::set<std::string> OpenedFiles() {
    const std::lock_guard lock(mutex_);
    return opened_;
  }

  std::vector<platform::DirEntry> List(std::string_view folder, std::string_view mask) override {
    std::vector<platform::DirEntry> entries = ForwardingFileSystem::List(folder, mask);
    const std::lock_guard lock(mutex_);
    if (change_)
      for (platform::DirEntry& entry : entries)
        if (!entry.IsFolder) change_(entry.Stamp);
    return entries;
  }

  std::unique_ptr<platform::IReadableFile> OpenForReading(std::string_view path) override {
    {
      const std::lock_guard lock(mutex_);
      opened_.insert(std::filesystem::path(platform::ToDiskPath(path)).filename());
    }
    return ForwardingFileSystem::OpenForReading(path);
  }

 private:
  std::mutex mutex_;
  StampChange change_;
  std::set<std::string> opened_;
};

class ChecksumCacheTest : public ::testing::Test {
 protected:
  ChecksumCacheTest() {
    dir_.WriteFile("client/MainController.exe", "123456789");
    dir_.WriteFile("client/bin/servintf.dll", "library bytes");
    dir_.WriteFile("client/empty.dat", "");
  }

  std::string Client() const { return dir_ / "client"; }
  std::string CacheDir() const { return dir_ / "cache/"; }
  std::string CacheFileOf(const std::string& folder) const {
    return ChecksumCacheFile(CacheDir(), std::filesystem::canonical(folder).string());
  }

  // The CRCs the inventory gives, by key, with the listing begun at began.
  std::map<std::string, uint32_t> Crcs(int64_t began, const std::string& folder = {},
                                       const std::string& cacheDir = {}) {
    std::map<std::string, uint32_t> crcs;
    const std::unique_ptr<TFilesList> list = BuildFileListWithCRCs(
        kAllFiles, folder.empty() ? Client() : folder, fs_,
        {.CacheDir = cacheDir.empty() ? CacheDir() : cacheDir, .ListingBeganNs = began});
    if (list)
      for (int i = 0; i < list->Count(); ++i) crcs[list->Key(i)] = list->Data(i)->CRC32();
    return crcs;
  }

  // What reading every file gives.
  std::map<std::string, uint32_t> TrueCrcs(const std::string& folder = {}) {
    std::map<std::string, uint32_t> crcs;
    TFilesList list(platform::RealFileSystem());
    list.BuildFileList(kAllFiles, folder.empty() ? Client() : folder);
    for (int i = 0; i < list.Count(); ++i) crcs[list.Key(i)] = FileCRC32(list.Data(i)->FullPath());
    return crcs;
  }

  // Well after any file of the test was written, so every entry recorded then is trusted.
  static int64_t Later(int64_t seconds = 0) {
    return ChecksumCacheNow() + (60 + seconds) * kSecond;
  }

  std::optional<TChecksumCacheImage> StoredCache(const std::string& folder = {}) {
    std::ifstream in(CacheFileOf(folder.empty() ? Client() : folder), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return DecodeChecksumCache(bytes);
  }

  testing::TempDir dir_;
  WatchedFileSystem fs_;
};

TEST_F(ChecksumCacheTest, AWarmCacheGivesEveryCrcWithoutReadingAProgramFile) {
  ASSERT_EQ(Crcs(Later()), TrueCrcs());
  fs_.Forget();
  EXPECT_EQ(Crcs(Later(1)), TrueCrcs());
  // The cache file, and the empty file, whose CRC 0 is the mark of "not computed" and whose
  // reading costs an open and no byte.
  const std::set<std::string> expected = {std::filesystem::path(CacheFileOf(Client())).filename(),
                                          "empty.dat"};
  EXPECT_EQ(fs_.OpenedFiles(), expected);
}

TEST_F(ChecksumCacheTest, AnUnchangedFolderLeavesTheCacheFileAlone) {
  Crcs(Later());
  struct stat before {};
  ASSERT_EQ(stat(CacheFileOf(Client()).c_str(), &before), 0);
  Crcs(Later(1));
  struct stat after {};
  ASSERT_EQ(stat(CacheFileOf(Client()).c_str(), &after), 0);
  // Every write puts a new file in place, with an inode of its own.
  EXPECT_EQ(after.st_ino, before.st_ino);
}

TEST_F(ChecksumCacheTest, TheCacheHoldsExactlyTheFilesOfTheLastListing) {
  Crcs(Later());
  std::filesystem::remove(dir_ / "client/bin/servintf.dll");
  dir_.WriteFile("client/new.ini", "[SERVER]");
  EXPECT_EQ(Crcs(Later(1)), TrueCrcs());
  const std::optional<TChecksumCacheImage> stored = StoredCache();
  ASSERT_TRUE(stored);
  std::set<std::string> keys;
  for (const auto& [key, entry] : stored->Entries) keys.insert(key);
  EXPECT_EQ(keys, (std::set<std::string>{"MainController.exe", "empty.dat", "new.ini"}));
  EXPECT_EQ(stored->Root, std::filesystem::canonical(Client()).string());
}

// A file written again within the same tick keeps every stamp; only its contents tell.
TEST_F(ChecksumCacheTest, AFileWrittenCloseToTheListingIsReadAgain) {
  const platform::FileStamp fixed{1000 * kSecond, 1000 * kSecond + 7, 42, 7};
  const struct {
    const char* name;
    int64_t modified;  // of the listed files
    int64_t changed;
    int64_t began;  // of the listing that recorded them
    bool seen;      // whether the second listing sees the new contents
  } cases[] = {
      {"written as the listing began", fixed.ModifiedNs, fixed.ChangedNs, fixed.ChangedNs, true},
      {"a second before", fixed.ModifiedNs, fixed.ModifiedNs, fixed.ModifiedNs + kSecond, true},
      {"exactly the granularity before", fixed.ModifiedNs, fixed.ModifiedNs,
       fixed.ModifiedNs + kChecksumCacheGranularityNs, true},
      {"only the change time recent", fixed.ModifiedNs, fixed.ModifiedNs + 9 * kSecond,
       fixed.ModifiedNs + 10 * kSecond, true},
      {"times in the future", fixed.ModifiedNs + 60 * kSecond, fixed.ModifiedNs + 60 * kSecond,
       fixed.ModifiedNs, true},
      // The contrast: settled stamps are trusted, so what differs above is the racy rule.
      {"well before", fixed.ModifiedNs, fixed.ModifiedNs,
       fixed.ModifiedNs + kChecksumCacheGranularityNs + 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(CacheDir());
    dir_.WriteFile("client/MainController.exe", "123456789");
    fs_.ListWith([&](platform::FileStamp& stamp) {
      stamp = fixed;
      stamp.ModifiedNs = c.modified;
      stamp.ChangedNs = c.changed;
    });
    const std::map<std::string, uint32_t> first = Crcs(c.began);
    ASSERT_EQ(first, TrueCrcs());
    dir_.WriteFile("client/MainController.exe", "987654321");
    const std::map<std::string, uint32_t> second = Crcs(c.began + 100 * kSecond);
    EXPECT_EQ(second == TrueCrcs(), c.seen);
    EXPECT_EQ(second == first, !c.seen);
  }
}

// After a racy entry was read again, the next listing that begins well after its times
// records it anew, and from then on it is trusted.
TEST_F(ChecksumCacheTest, ARacyEntryIsTrustedOnceALaterListingRecordedIt) {
  const platform::FileStamp fixed{1000 * kSecond, 1000 * kSecond, 42, 7};
  fs_.ListWith([&](platform::FileStamp& stamp) { stamp = fixed; });
  Crcs(fixed.ModifiedNs);
  Crcs(fixed.ModifiedNs + 100 * kSecond);
  fs_.Forget();
  EXPECT_EQ(Crcs(fixed.ModifiedNs + 200 * kSecond), TrueCrcs());
  EXPECT_FALSE(fs_.OpenedFiles().contains("MainController.exe"));
}

// Contents changed with the size kept: any one stamp that differs must bring the new CRC.
TEST_F(ChecksumCacheTest, AnyChangedStampMakesTheFileReadAgain) {
  const struct {
    const char* name;
    std::function<void(platform::FileStamp&)> change;
  } cases[] = {
      {"modification time, by a nanosecond", [](auto& s) { s.ModifiedNs += 1; }},
      {"change time, by a nanosecond", [](auto& s) { s.ChangedNs += 1; }},
      {"inode", [](auto& s) { s.Inode += 1; }},
      {"device", [](auto& s) { s.Device += 1; }},
  };
  const platform::FileStamp fixed{1000 * kSecond, 1000 * kSecond, 42, 7};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(CacheDir());
    dir_.WriteFile("client/MainController.exe", "123456789");
    fs_.ListWith([&](platform::FileStamp& stamp) { stamp = fixed; });
    Crcs(fixed.ModifiedNs + 100 * kSecond);
    dir_.WriteFile("client/MainController.exe", "987654321");
    fs_.ListWith([&](platform::FileStamp& stamp) {
      stamp = fixed;
      c.change(stamp);
    });
    EXPECT_EQ(Crcs(fixed.ModifiedNs + 200 * kSecond), TrueCrcs());
  }
}

// A file put in place by a rename, with the size and both times of the one it replaced: the
// real inode is all that tells them apart.
TEST_F(ChecksumCacheTest, AReplacedFileIsReadAgain) {
  fs_.ListWith([](platform::FileStamp& stamp) {
    stamp.ModifiedNs = 1000 * kSecond;
    stamp.ChangedNs = 1000 * kSecond;
  });
  const std::string target = dir_ / "client/MainController.exe";
  const std::string kept = dir_ / "old-copy";
  std::filesystem::create_hard_link(target, kept);  // so the old inode cannot be reused
  Crcs(Later());
  const std::string replacement = dir_.WriteFile("client/MainController.new", "987654321");
  std::filesystem::rename(replacement, target);
  EXPECT_EQ(Crcs(Later(1)), TrueCrcs());
  EXPECT_EQ(Crcs(Later(1)).at("MainController.exe"), FileCRC32(target));
}

// Whatever is wrong with the cache file, the answer is what reading the files gives, and the
// file is replaced by a good one. Each damaged file would otherwise be trusted: the listed
// stamps stay as recorded while the contents change.
TEST_F(ChecksumCacheTest, ADamagedCacheIsIgnoredAndRewritten) {
  const struct {
    const char* name;
    std::function<std::string(const std::string&)> damage;
  } cases[] = {
      {"a stored CRC changed",
       [](std::string b) {
         b[b.size() - 5] ^= 0x40;
         return b;
       }},
      {"truncated", [](const std::string& b) { return b.substr(0, b.size() / 2); }},
      {"cut to nothing", [](const std::string&) { return std::string(); }},
      {"not a cache at all", [](const std::string& b) { return std::string(b.size(), 'x'); }},
  };
  const platform::FileStamp fixed{1000 * kSecond, 1000 * kSecond, 42, 7};
  fs_.ListWith([&](platform::FileStamp& stamp) { stamp = fixed; });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(CacheDir());
    dir_.WriteFile("client/MainController.exe", "123456789");
    Crcs(fixed.ModifiedNs + 100 * kSecond);
    const std::string path = CacheFileOf(Client());
    std::string bytes;
    {
      std::ifstream in(path, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.damage(bytes);
    dir_.WriteFile("client/MainController.exe", "987654321");
    EXPECT_EQ(Crcs(fixed.ModifiedNs + 200 * kSecond), TrueCrcs());
    const std::optional<TChecksumCacheImage> stored = StoredCache();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->Entries.at("MainController.exe").Crc, TrueCrcs().at("MainController.exe"));
  }
}

// The cache of another client folder, at this folder's cache file (two hashes that meet), with
// a file of the same key and stamps: it must not lend this folder its CRCs.
TEST_F(ChecksumCacheTest, TheCacheOfAnotherFolderIsIgnored) {
  const platform::FileStamp fixed{1000 * kSecond, 1000 * kSecond, 42, 7};
  fs_.ListWith([&](platform::FileStamp& stamp) { stamp = fixed; });
  dir_.WriteFile("other/MainController.exe", "987654321");
  Crcs(fixed.ModifiedNs + 100 * kSecond, dir_ / "other");
  std::filesystem::create_directories(CacheDir());
  std::filesystem::copy_file(CacheFileOf(dir_ / "other"), CacheFileOf(Client()),
                             std::filesystem::copy_options::overwrite_existing);
  EXPECT_EQ(Crcs(fixed.ModifiedNs + 200 * kSecond), TrueCrcs());
  ASSERT_TRUE(StoredCache());
  EXPECT_EQ(StoredCache()->Root, std::filesystem::canonical(Client()).string());
}

// A cache folder that cannot be made (a file stands where it should be, which holds even for
// root, unlike a permission bit): the check works as without a cache.
TEST_F(ChecksumCacheTest, ACacheThatCannotBeWrittenChangesNothing) {
  dir_.WriteFile("blocker", "a file, not a folder");
  const std::string cacheDir = dir_ / "blocker/cache/";
  EXPECT_EQ(Crcs(Later(), {}, cacheDir), TrueCrcs());
  EXPECT_EQ(Crcs(Later(1), {}, cacheDir), TrueCrcs());
}

TEST_F(ChecksumCacheTest, TheNextSaveRemovesWhatAKilledWriterLeft) {
  Crcs(Later());
  const std::string cacheName = std::filesystem::path(CacheFileOf(Client())).filename();
  const std::string stale = CacheDir() + "." + cacheName + ".tmp-0123456789ab";
  const std::string lookalike = CacheDir() + "." + cacheName + ".tmp-0123456789ab.old";
  dir_.WriteFile("cache/." + cacheName + ".tmp-0123456789ab", "torn");
  dir_.WriteFile("cache/." + cacheName + ".tmp-0123456789ab.old", "not ours");
  dir_.WriteFile("client/new.ini", "[SERVER]");

  EXPECT_EQ(Crcs(Later(1)), TrueCrcs());
  EXPECT_FALSE(std::filesystem::exists(stale));
  EXPECT_TRUE(std::filesystem::exists(lookalike));
  ASSERT_TRUE(StoredCache().has_value());
  EXPECT_TRUE(StoredCache()->Entries.contains("new.ini"));
}

TEST_F(ChecksumCacheTest, AnEmptyOrMissingFolderGivesNoList) {
  std::filesystem::create_directories(dir_ / "none");
  EXPECT_TRUE(Crcs(Later(), dir_ / "none").empty());
  EXPECT_TRUE(Crcs(Later(), dir_ / "missing").empty());
}

}  // namespace
}  // namespace xel2
