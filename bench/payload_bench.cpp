// Throughput of packing and unpacking the payloads the server traffic carries, in MB/s of
// plain bytes: a file inventory of a large client (about 50 MB of XML, the answer that the
// file comparison sends and the heaviest request) at zlib's default level and at level 1, and
// one file piece (an XML element around the Base64 text of 100000 random bytes, about
// 133 KB), which the reference server packs for every piece it sends.
//
// Each iteration works on a fresh copy of its input; the copy is not timed. BM_ZlibRawInflate
// is zlib alone inflating the same data in one call into a new buffer of the known size: the
// floor under UnpackPayload, whose difference is the framing (32 KB blocks, CRC-32, the
// checks). On a virtual machine the first touch of a new 50 MB result costs about as much as
// inflating it, in both.

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "session/payload.h"
#include "util/memory_stream.h"

namespace {

using xel2::TBytes;

constexpr size_t kInventoryBytes = 50u << 20;
constexpr size_t kPieceBytes = 100000;

// FloatToStr-like text of a TDateTime: days since 1899-12-30 and up to ten decimals.
std::string TimeText(std::mt19937_64& random) {
  char text[32];
  const double days = 40000 + static_cast<double>(random() % 6000000000) / 1e6;
  std::snprintf(text, sizeof text, "%.10g", days);
  return text;
}

// Sizes spread over magnitudes as a program folder holds them: icons to large libraries.
uint64_t FileSize(std::mt19937_64& random) {
  const int digits = 2 + static_cast<int>(random() % 7);
  uint64_t limit = 1;
  for (int i = 0; i < digits; ++i) limit *= 10;
  return random() % limit;
}

// One FILE element per file of a client folder with many subfolders and generated names.
TBytes InventoryXml() {
  static const char* const kFolders[] = {"BIN",
                                         "BIN\\PLUGINS",
                                         "BIN\\PLUGINS\\EXPORT",
                                         "REPORTS\\TEMPLATES",
                                         "REPORTS\\RU",
                                         "HELP\\RU",
                                         "HELP\\EN",
                                         "RES\\ICONS\\32",
                                         "SQL\\UPDATE",
                                         "SQL\\UPDATE\\2024",
                                         "FORMS\\DOCUMENTS",
                                         "CRYPTO",
                                         "LANG",
                                         "SCRIPTS\\IMPORT",
                                         "",
                                         "DOCS\\SAMPLES"};
  static const char* const kWords[] = {"MODULE", "REPORT", "INVOICE", "CLIENT",  "STOCK",
                                       "LEDGER", "EXPORT", "IMPORT",  "PAYROLL", "ACCOUNT",
                                       "TAX",    "CORE",   "GRID",    "DIALOG",  "PRINT"};
  static const char* const kExtensions[] = {".DLL", ".EXE", ".BPL", ".FR3", ".XML", ".CHM",
                                            ".ICO", ".SQL", ".INI", ".RES", ".TXT", ".PDF"};
  std::mt19937_64 random(2024);
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<FILES>\r\n";
  xml.reserve(kInventoryBytes + 256);
  while (xml.size() < kInventoryBytes) {
    std::string name = kFolders[random() % std::size(kFolders)];
    if (!name.empty()) name += '\\';
    name += kWords[random() % std::size(kWords)];
    if (random() % 3 != 0) name += kWords[random() % std::size(kWords)];
    name += std::to_string(random() % 2000);
    name += kExtensions[random() % std::size(kExtensions)];
    xml += "<FILE NAME=\"" + name + "\" SIZE=\"" + std::to_string(FileSize(random)) + "\" TIME=\"" +
           TimeText(random) + "\" CRC=\"" + std::to_string(static_cast<uint32_t>(random())) +
           "\"/>\r\n";
  }
  xml += "</FILES>\r\n";
  return TBytes(xml.begin(), xml.end());
}

// A file piece as the server answers "get_file": random bytes (a packed library looks like
// that) as Base64 text inside an element.
TBytes PieceXml() {
  std::mt19937_64 random(7);
  std::vector<unsigned char> data(kPieceBytes);
  for (auto& b : data) b = static_cast<unsigned char>(random());
  std::string base64(4 * ((data.size() + 2) / 3) + 1, '\0');
  base64.resize(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()), data.data(),
                                static_cast<int>(data.size())));
  const std::string xml = "<RESULT><FILE NAME=\"BIN\\MODULE123.DLL\" POS=\"0\" SIZE=\"" +
                          std::to_string(kPieceBytes) + "\"><DATA dt:dt=\"bin.base64\">" + base64 +
                          "</DATA></FILE></RESULT>";
  return TBytes(xml.begin(), xml.end());
}

const TBytes& Inventory() {
  static const TBytes bytes = InventoryXml();
  return bytes;
}

const TBytes& Piece() {
  static const TBytes bytes = PieceXml();
  return bytes;
}

const TBytes& Input(int which) {
  return which == 0 ? Inventory() : Piece();
}

TBytes Packed(const TBytes& plain, int level) {
  TBytes bytes = plain;
  xel2::PackPayload(bytes, level);
  return bytes;
}

void Report(benchmark::State& state, const TBytes& plain, size_t packedSize) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * plain.size()));
  state.counters["plain_MB"] = static_cast<double>(plain.size()) / 1e6;
  state.counters["ratio"] = static_cast<double>(packedSize) / static_cast<double>(plain.size());
}

// Arguments: input (0 inventory, 1 piece), zlib level.
void BM_PackPayload(benchmark::State& state) {
  const TBytes& plain = Input(static_cast<int>(state.range(0)));
  const int level = static_cast<int>(state.range(1));
  size_t packedSize = 0;
  for (auto _ : state) {
    state.PauseTiming();
    TBytes bytes = plain;
    state.ResumeTiming();
    xel2::PackPayload(bytes, level);
    packedSize = bytes.size();
    benchmark::DoNotOptimize(bytes.data());
  }
  Report(state, plain, packedSize);
}

void BM_UnpackPayload(benchmark::State& state) {
  const TBytes& plain = Input(static_cast<int>(state.range(0)));
  const TBytes packed = Packed(plain, static_cast<int>(state.range(1)));
  for (auto _ : state) {
    state.PauseTiming();
    TBytes bytes = packed;
    state.ResumeTiming();
    xel2::UnpackPayload(bytes);
    benchmark::DoNotOptimize(bytes.data());
  }
  Report(state, plain, packed.size());
}

void BM_ReadPayloadStream(benchmark::State& state) {
  const TBytes& plain = Input(static_cast<int>(state.range(0)));
  const TBytes packed = Packed(plain, static_cast<int>(state.range(1)));
  xel2::TMemoryStream stream(packed);
  for (auto _ : state) {
    TBytes bytes;
    xel2::ReadPayloadStream(stream, bytes);
    benchmark::DoNotOptimize(bytes.data());
  }
  Report(state, plain, packed.size());
}

void BM_ZlibRawInflate(benchmark::State& state) {
  const TBytes& plain = Input(static_cast<int>(state.range(0)));
  const TBytes packed = Packed(plain, static_cast<int>(state.range(1)));
  constexpr size_t kFraming = 6 + 10;
  for (auto _ : state) {
    const auto out = std::make_unique_for_overwrite<uint8_t[]>(plain.size());
    z_stream stream{};
    inflateInit2(&stream, -15);
    stream.next_in = const_cast<Bytef*>(packed.data() + kFraming);
    stream.avail_in = static_cast<uInt>(packed.size() - kFraming);
    stream.next_out = out.get();
    stream.avail_out = static_cast<uInt>(plain.size());
    if (inflate(&stream, Z_FINISH) != Z_STREAM_END) state.SkipWithError("inflate failed");
    inflateEnd(&stream);
    benchmark::DoNotOptimize(out.get());
  }
  Report(state, plain, packed.size());
}

void Cases(benchmark::internal::Benchmark* b) {
  b->ArgNames({"input", "level"});
  for (const int input : {0, 1})
    for (const int level : {xel2::kDefaultPackLevel, 1}) b->Args({input, level});
  b->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
}

BENCHMARK(BM_PackPayload)->Apply(Cases);
BENCHMARK(BM_UnpackPayload)->Apply(Cases);
BENCHMARK(BM_ReadPayloadStream)->Apply(Cases);
BENCHMARK(BM_ZlibRawInflate)->Apply(Cases);

}  // namespace

BENCHMARK_MAIN();
