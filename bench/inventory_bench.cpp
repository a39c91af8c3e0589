// What an inventory with checksums costs next to merely reading the same files: the server
// engine lists the client folder by the resource masks and sends every file's CRC-32, so the
// whole folder is read once per update check. Measured over a tree that bench/make_tree.py
// writes (scripts/bench makes one and removes it afterwards), with the page cache warm.
//
//   BM_PlainRead         every file read in 1 MiB blocks, one thread: the floor
//   BM_Inventory         BuildFileList, PrefetchCRCs on 2 threads, every CRC32 read
//   BM_InventorySerial   the same with the checksums on the calling thread alone
//   BM_ListOnly          BuildFileList alone
//   BM_InventoryCached   BuildFileListWithCRCs with its checksum cache warm: a listing and the
//                        cache file, no program file read
//
// Times are wall-clock; the CPU time of the whole process is reported beside them, since the
// inventory spreads over two cores and a shared machine slows both figures.
// XEL2_BENCH_TREE names the tree's folder (required).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/crc_prefetch.h"
#include "engine/files_list.h"
#include "engine/inventory_with_crcs.h"
#include "median_reporter.h"
#include "platform/file_handle.h"
#include "platform/file_system.h"

namespace {

// Every file the tree holds, at any depth the generator uses.
const std::vector<std::string> kMasks = {R"(*\*\*\*)"};
constexpr size_t kReadBlock = 1 << 20;

struct Tree {
  std::string Root;
  std::vector<std::string> Files;  // FullPath of every inventoried file
  uint64_t Bytes = 0;
};

const Tree* g_tree = nullptr;

Tree LoadTree(const char* root) {
  Tree tree{root, {}, 0};
  xel2::TFilesList list(xel2::platform::RealFileSystem());
  if (!list.BuildFileList(kMasks, tree.Root))
    throw std::runtime_error("no files below " + tree.Root);
  for (int i = 0; i < list.Count(); ++i) {
    tree.Files.push_back(list.Data(i)->FullPath());
    tree.Bytes += static_cast<uint64_t>(list.Data(i)->Size());
  }
  return tree;
}

uint64_t ReadAll() {
  const auto block = std::make_unique_for_overwrite<unsigned char[]>(kReadBlock);
  uint64_t total = 0;
  for (const std::string& path : g_tree->Files) {
    xel2::platform::ReadOnlyFile file(path);
    while (const size_t got = file.Read(block.get(), kReadBlock)) {
      benchmark::DoNotOptimize(block.get());
      total += got;
    }
  }
  return total;
}

uint64_t InventoryWithCrcs(unsigned threads) {
  std::unique_ptr<xel2::TFilesList> list;
  xel2::TFilesList::BuildFileList(kMasks, g_tree->Root, list, xel2::platform::RealFileSystem());
  if (threads > 0) xel2::PrefetchCRCs(*list, threads);
  uint64_t sum = 0;
  for (int i = 0; i < list->Count(); ++i) sum += list->Data(i)->CRC32();
  return sum;
}

// The checksum cache of BM_InventoryCached, in a folder of the run's own.
std::string g_cacheDir;

uint64_t InventoryFromCache() {
  const std::unique_ptr<xel2::TFilesList> list = xel2::BuildFileListWithCRCs(
      kMasks, g_tree->Root, xel2::platform::RealFileSystem(), {.CacheDir = g_cacheDir});
  uint64_t sum = 0;
  for (int i = 0; list && i < list->Count(); ++i) sum += list->Data(i)->CRC32();
  return sum;
}

void SetTreeBytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_tree->Bytes));
  state.counters["files"] = static_cast<double>(g_tree->Files.size());
}

void BM_PlainRead(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ReadAll());
  SetTreeBytes(state);
}

void BM_Inventory(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(InventoryWithCrcs(2));
  SetTreeBytes(state);
}

void BM_InventorySerial(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(InventoryWithCrcs(1));
  SetTreeBytes(state);
}

void BM_ListOnly(benchmark::State& state) {
  for (auto _ : state) {
    std::unique_ptr<xel2::TFilesList> list;
    benchmark::DoNotOptimize(xel2::TFilesList::BuildFileList(kMasks, g_tree->Root, list,
                                                             xel2::platform::RealFileSystem()));
  }
  state.counters["files"] = static_cast<double>(g_tree->Files.size());
}

void BM_InventoryCached(benchmark::State& state) {
  InventoryFromCache();  // recorded once; a tree that settled for two seconds is trusted next
  for (auto _ : state) benchmark::DoNotOptimize(InventoryFromCache());
  state.counters["files"] = static_cast<double>(g_tree->Files.size());
}

// Medians of repeated runs: the machine is shared, and one slow run says little.
#define XEL2_TREE_BENCH(fn)           \
  BENCHMARK(fn)                       \
      ->Unit(benchmark::kMillisecond) \
      ->UseRealTime()                 \
      ->MeasureProcessCPUTime()       \
      ->MinTime(0.5)                  \
      ->Repetitions(7)

XEL2_TREE_BENCH(BM_PlainRead);
XEL2_TREE_BENCH(BM_Inventory);
XEL2_TREE_BENCH(BM_InventorySerial);
XEL2_TREE_BENCH(BM_ListOnly);
XEL2_TREE_BENCH(BM_InventoryCached);

// The console report (medians only), followed by the figure the benchmark exists for: the
// inventory's median time against the plain read's, wall-clock and in CPU seconds.
class RatioReporter : public xel2::bench::MedianReporter {
 public:
  void PrintSummary() const {
    if (read_.wall <= 0 || inventory_.wall <= 0) return;
    constexpr double kGiB = 1 << 30;
    const double gib = static_cast<double>(g_tree->Bytes) / kGiB;
    std::printf("\n%zu files, %.2f GiB\n", g_tree->Files.size(), gib);
    Print("plain read", read_, gib);
    Print("inventory ", inventory_, gib);
    std::printf("inventory / plain read: %.2f wall, %.2f CPU\n", inventory_.wall / read_.wall,
                inventory_.cpu / read_.cpu);
  }

 private:
  struct Times {
    double wall = 0;  // seconds per iteration
    double cpu = 0;
  };

  static void Print(const char* what, const Times& t, double gib) {
    std::printf("%s: %7.1f ms wall (%.2f GiB/s), %7.1f ms CPU (%.2f GiB per CPU second)\n", what,
                t.wall * 1e3, gib / t.wall, t.cpu * 1e3, gib / t.cpu);
  }

  void Remember(const Run& run) override {
    const double iterations = static_cast<double>(run.iterations);
    const Times times{run.real_accumulated_time / iterations,
                      run.cpu_accumulated_time / iterations};
    if (run.run_name.function_name == "BM_PlainRead") read_ = times;
    if (run.run_name.function_name == "BM_Inventory") inventory_ = times;
  }

  Times read_;
  Times inventory_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const char* root = std::getenv("XEL2_BENCH_TREE");
  if (root == nullptr || *root == '\0') {
    std::fprintf(stderr,
                 "bench_inventory: set XEL2_BENCH_TREE to a tree made by bench/make_tree.py "
                 "(scripts/bench does both)\n");
    return 2;
  }
  const Tree tree = LoadTree(root);
  std::string cacheDir =
      (std::filesystem::temp_directory_path() / "xel2-inventory-cache-XXXXXX").string();
  if (mkdtemp(cacheDir.data()) == nullptr) return 2;
  g_cacheDir = cacheDir + "/";
  g_tree = &tree;
  ReadAll();  // into the page cache
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintSummary();
  benchmark::Shutdown();
  std::filesystem::remove_all(cacheDir);
  return 0;
}
