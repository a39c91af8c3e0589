/*
 * Gathers the records of a list, orders them by size, largest first, and lets ParallelFor ask each
 * record for CRC32(), which does the reading and checksumming on whichever thread takes that
 * index.
 */
#include "engine/crc_prefetch.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "util/parallel_for.h"

namespace xel2 {
namespace {

std::vector<const TFileInfo*> RecordsOf(const TFilesList& list) {
  std::vector<const TFileInfo*> records;
  records.reserve(static_cast<size_t>(list.Count()));
  for (int i = 0; i < list.Count(); ++i)
    if (const TFileInfo* record = list.Data(i)) records.push_back(record);
  return records;
}

std::vector<const TFileInfo*> LargestFirst(std::vector<const TFileInfo*> records) {
  // The stable sort keeps list order among files of equal size, so the order of work is the same
  // on every run.
  std::stable_sort(records.begin(), records.end(),
                   [](const TFileInfo* a, const TFileInfo* b) { return a->Size() > b->Size(); });
  return records;
}

}  // namespace

void PrefetchCRCs(const TFilesList& list, unsigned threads) {
  PrefetchCRCs(RecordsOf(list), threads);
}

void PrefetchCRCs(std::vector<const TFileInfo*> records, unsigned threads) {
  const std::vector<const TFileInfo*> largestFirst = LargestFirst(std::move(records));
  ParallelFor(largestFirst.size(), threads, [&](size_t i) { largestFirst[i]->CRC32(); });
}

}  // namespace xel2
