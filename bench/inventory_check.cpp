// One inventory with every CRC, as the update check builds it, timed inside the process, with
// what it read: bench/startup_check_bench.py runs it next to find(1) listing the same tree.
//
//   bench_inventory_check TREE CACHE_DIR|-
//
// CACHE_DIR is the folder of the checksum cache ("-": no cache, every file is read). Prints
// one line: "files=N ms=T rchar=R read_bytes=B content_bytes=C", where rchar and read_bytes
// are what /proc/self/io counted during the inventory (bytes through read calls, and bytes
// fetched from the storage) and content_bytes is rchar without the cache file's own bytes: the
// bytes of program files read.

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/checksum_cache.h"
#include "engine/crc_prefetch.h"
#include "engine/files_list.h"
#include "engine/inventory_with_crcs.h"
#include "platform/file_system.h"

namespace {

// Every file the trees of bench/make_tree.py hold, at any depth it uses.
const std::vector<std::string> kMasks = {R"(*\*\*\*)"};

// The counters of /proc/self/io by name; "text" is the length of the text read to get them,
// which the next look counts in rchar.
std::map<std::string, uint64_t> ProcessIo() {
  std::ifstream io("/proc/self/io");
  const std::string text((std::istreambuf_iterator<char>(io)), std::istreambuf_iterator<char>());
  std::map<std::string, uint64_t> counters{{"text", text.size()}};
  std::istringstream fields(text);
  std::string name;
  uint64_t value = 0;
  while (fields >> name >> value) counters[name.substr(0, name.size() - 1)] = value;
  return counters;
}

uint64_t FileBytes(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_inventory_check TREE CACHE_DIR|-\n");
    return 2;
  }
  const std::string tree = argv[1];
  const std::string cacheArg = argv[2];
  xel2::platform::IFileSystem& fs = xel2::platform::RealFileSystem();
  const bool cached = cacheArg != "-";
  const std::string cacheFile =
      cached ? xel2::ChecksumCacheFile(cacheArg, fs.RealPath(tree)) : std::string();
  const uint64_t cacheBytes = cached ? FileBytes(cacheFile) : 0;

  // The time zone is read once per process; read it before counting, it is no program file.
  tzset();
  const auto before = ProcessIo();
  const auto start = std::chrono::steady_clock::now();
  std::unique_ptr<xel2::TFilesList> list;
  if (cached) {
    list = xel2::BuildFileListWithCRCs(kMasks, tree, fs, {.CacheDir = cacheArg});
  } else if (xel2::TFilesList::BuildFileList(kMasks, tree, list, fs)) {
    xel2::PrefetchCRCs(*list, 4);
  }
  uint64_t sum = 0;
  const int files = list ? list->Count() : 0;
  for (int i = 0; i < files; ++i) sum += list->Data(i)->CRC32();
  const auto stop = std::chrono::steady_clock::now();
  const auto after = ProcessIo();

  const uint64_t rchar = after.at("rchar") - before.at("rchar");
  std::printf("files=%d ms=%.3f rchar=%llu read_bytes=%llu content_bytes=%lld sum=%llu\n", files,
              std::chrono::duration<double, std::milli>(stop - start).count(),
              static_cast<unsigned long long>(rchar),
              static_cast<unsigned long long>(after.at("read_bytes") - before.at("read_bytes")),
              static_cast<long long>(rchar - before.at("text") - cacheBytes),
              static_cast<unsigned long long>(sum));
  return 0;
}
