// Spreading independent pieces of work over a few threads: for work bound by the processor
// (checksums of files in the page cache) or by waits that overlap (deletions that each wait
// for the disk).
#pragma once

#include <cstddef>
#include <functional>

namespace xel2 {

// Calls work(i) for every i in [0, count) on up to threads threads, the calling thread among
// them (0 or 1: the calling thread alone), handing the indexes out in order; work must be safe
// to call from several threads at once. Returns when every call has ended. The first failure
// stops handing out the rest and is rethrown here once all threads have ended. A thread the
// system cannot start leaves its share to the others.
void ParallelFor(size_t count, unsigned threads, const std::function<void(size_t)>& work);

}  // namespace xel2
