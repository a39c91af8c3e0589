// How much the file checksum costs over merely reading the file: FileCRC32 of a file that sits
// in the page cache against the same read loop without the checksum, and the block-size sweep
// that chose kCrcBlockSize. The file is written with real data (a sparse file is not cached
// the same way) in the temporary folder, read once to warm the cache, and removed at the end.
//
// Rates are per CPU second (user and system): the loops are bound by the processor, and on a
// shared machine wall-clock time mostly measures the neighbours.
// XEL2_BENCH_CRC_MIB sets the file size in MiB (default 1024).

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "median_reporter.h"
#include "platform/file_handle.h"
#include "platform/paths.h"
#include "util/sys_utils.h"

namespace {

uint64_t FileBytes() {
  const char* mib = std::getenv("XEL2_BENCH_CRC_MIB");
  const uint64_t count = mib != nullptr && *mib != '\0' ? std::strtoull(mib, nullptr, 10) : 1024;
  return (count == 0 ? 1 : count) << 20;
}

// The benchmark file: written on construction, removed on destruction.
class BenchFile {
 public:
  explicit BenchFile(uint64_t size)
      : path_(xel2::platform::TempDir() + "xel2-crc32-bench-" +
              std::to_string(std::random_device{}()) + ".bin"),
        size_(size) {
    constexpr size_t kChunk = 4 << 20;
    std::vector<uint64_t> chunk(kChunk / sizeof(uint64_t));
    std::mt19937_64 random(42);
    for (auto& word : chunk) word = random();
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    for (uint64_t written = 0; written < size_ && out; written += kChunk) {
      ++chunk.front();  // no two chunks alike
      out.write(reinterpret_cast<const char*>(chunk.data()),
                static_cast<std::streamsize>(std::min<uint64_t>(kChunk, size_ - written)));
    }
    out.close();
    if (!out) {
      Remove();
      throw std::runtime_error("cannot write " + path_);
    }
  }
  ~BenchFile() { Remove(); }
  BenchFile(const BenchFile&) = delete;
  BenchFile& operator=(const BenchFile&) = delete;

  const std::string& Path() const { return path_; }
  uint64_t Size() const { return size_; }

 private:
  void Remove() const {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }

  std::string path_;
  uint64_t size_;
};

const BenchFile* g_file = nullptr;

// Reads the whole file in blocks of blockSize, passing each block to consume.
template <typename Consume>
void ReadBlocks(size_t blockSize, Consume&& consume) {
  xel2::platform::ReadOnlyFile file(g_file->Path());
  const auto block = std::make_unique_for_overwrite<unsigned char[]>(blockSize);
  while (const size_t got = file.Read(block.get(), blockSize)) consume(block.get(), got);
}

uint64_t ReadOnly(size_t blockSize) {
  uint64_t total = 0;
  ReadBlocks(blockSize, [&total](const unsigned char* data, size_t size) {
    benchmark::DoNotOptimize(data);
    total += size;
  });
  return total;
}

uint32_t ReadAndCrc(size_t blockSize) {
  uint32_t crc = 0;
  ReadBlocks(blockSize, [&crc](const unsigned char* data, size_t size) {
    crc = xel2::UpdateCRC32(crc, data, size);
  });
  return crc;
}

void SetFileBytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_file->Size()));
}

void BM_FileCRC32(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(xel2::FileCRC32(g_file->Path()));
  SetFileBytes(state);
}

void BM_ReadOnly(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ReadOnly(xel2::kCrcBlockSize));
  SetFileBytes(state);
}

void BM_ReadOnlyBlocks(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ReadOnly(static_cast<size_t>(state.range(0))));
  SetFileBytes(state);
}

void BM_ReadAndCrcBlocks(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ReadAndCrc(static_cast<size_t>(state.range(0))));
  SetFileBytes(state);
}

// The checksum alone over one block that stays in the cache: the ceiling for the file form,
// next to zlib's own, whose values it gives.
void BM_Crc32InMemory(benchmark::State& state) {
  std::vector<unsigned char> block(xel2::kCrcBlockSize, 0x5A);
  for (auto _ : state) benchmark::DoNotOptimize(xel2::UpdateCRC32(0, block.data(), block.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * block.size()));
}

void BM_ZlibCrc32InMemory(benchmark::State& state) {
  std::vector<unsigned char> block(xel2::kCrcBlockSize, 0x5A);
  for (auto _ : state) benchmark::DoNotOptimize(crc32_z(0, block.data(), block.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * block.size()));
}

// Medians of repeated runs: the machine is shared, and one slow run says little.
BENCHMARK(BM_FileCRC32)->Unit(benchmark::kMillisecond)->MinTime(1)->Repetitions(5);
BENCHMARK(BM_ReadOnly)->Unit(benchmark::kMillisecond)->MinTime(1)->Repetitions(5);
BENCHMARK(BM_ReadOnlyBlocks)
    ->RangeMultiplier(4)
    ->Range(4 << 10, 4 << 20)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3);
BENCHMARK(BM_ReadAndCrcBlocks)
    ->RangeMultiplier(4)
    ->Range(4 << 10, 4 << 20)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3);
BENCHMARK(BM_Crc32InMemory)->Repetitions(3);
BENCHMARK(BM_ZlibCrc32InMemory)->Repetitions(3);

// The console report (aggregates only), followed by the one figure the benchmark exists for:
// the median rate of FileCRC32 next to the median rate of reading alone.
class RatioReporter : public xel2::bench::MedianReporter {
 public:
  void PrintSummary() const {
    if (crc_ <= 0 || read_ <= 0) return;
    constexpr double kGiB = 1 << 30;
    std::printf("\nblock %zu KiB: FileCRC32 %.2f GiB/s, read only %.2f GiB/s, ratio %.2f\n",
                xel2::kCrcBlockSize >> 10, crc_ / kGiB, read_ / kGiB, crc_ / read_);
  }

 private:
  void Remember(const Run& run) override {
    const auto rate = run.counters.find("bytes_per_second");
    if (rate == run.counters.end()) return;
    if (run.run_name.function_name == "BM_FileCRC32") crc_ = rate->second.value;
    if (run.run_name.function_name == "BM_ReadOnly") read_ = rate->second.value;
  }

  double crc_ = 0;
  double read_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const BenchFile file(FileBytes());
  g_file = &file;
  ReadOnly(xel2::kCrcBlockSize);  // into the page cache
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintSummary();
  benchmark::Shutdown();
  return 0;
}
