// Reads the CRC-32 of every file of an inventory before anyone asks: checksums of a client folder
// are bound by the processor once the files sit in the page cache, so spreading the files over
// the cores brings an inventory with checksums close to the time of merely reading the files.
#pragma once

#include <vector>

#include "engine/files_list.h"

namespace xel2 {

// Fills the CRC of every record of list (records without a CRC yet; empty files stay 0) using
// up to threads threads, the calling thread among them; 0 or 1 means the calling thread alone.
// Returns when every file is done. The list must not change meanwhile; its records may be read
// by other threads, as TFileInfo allows. The largest files are taken first, so the threads end
// together. The first failure (a file that cannot be read) stops the remaining work and is
// rethrown here once all threads have ended; the CRCs computed so far stay.
void PrefetchCRCs(const TFilesList& list, unsigned threads = 2);
// The same for the given records (none may be nullptr), which must outlive the call.
void PrefetchCRCs(std::vector<const TFileInfo*> records, unsigned threads = 2);

}  // namespace xel2
