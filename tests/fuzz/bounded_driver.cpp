// Runs a libFuzzer entry point over a bounded, repeatable set of inputs so that every test run
// exercises the parser without needing clang: the seed files of an optional corpus folder, each
// seed mutated many times, and plain random byte strings. A crash or sanitizer report fails the
// test; the iteration count can be raised with XEL2_FUZZ_ITERATIONS for a longer local run.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using Bytes = std::vector<uint8_t>;

std::vector<Bytes> ReadCorpus(const char* folder) {
  std::vector<Bytes> seeds;
  if (folder == nullptr) return seeds;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return seeds;
}

Bytes Mutate(Bytes input, std::mt19937& rng) {
  const int edits = 1 + static_cast<int>(rng() % 8);
  for (int i = 0; i < edits; ++i) {
    const size_t pos = input.empty() ? 0 : rng() % (input.size() + 1);
    switch (rng() % 4) {
      case 0:
        if (pos < input.size()) input[pos] = static_cast<uint8_t>(rng());
        break;
      case 1:
        input.insert(input.begin() + static_cast<std::ptrdiff_t>(pos), static_cast<uint8_t>(rng()));
        break;
      case 2:
        if (pos < input.size()) input.erase(input.begin() + static_cast<std::ptrdiff_t>(pos));
        break;
      default:
        if (pos < input.size()) input.resize(pos);
        break;
    }
  }
  return input;
}

Bytes RandomBytes(std::mt19937& rng) {
  Bytes out(rng() % 256);
  for (auto& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const char* env = std::getenv("XEL2_FUZZ_ITERATIONS");
  const long iterations = env ? std::atol(env) : 20000;
  const std::vector<Bytes> seeds = ReadCorpus(argc > 1 ? argv[1] : nullptr);
  std::mt19937 rng(20261215);
  for (const Bytes& seed : seeds) LLVMFuzzerTestOneInput(seed.data(), seed.size());
  for (long i = 0; i < iterations; ++i) {
    const Bytes input =
        seeds.empty() || i % 4 == 0 ? RandomBytes(rng) : Mutate(seeds[rng() % seeds.size()], rng);
    LLVMFuzzerTestOneInput(input.data(), input.size());
  }
  std::printf("%ld inputs, %zu seeds: no failure\n", iterations, seeds.size());
  return 0;
}
