// How the process's allocator treats the buffers of a download. Every piece passes through
// several buffers of 130 to 300 KB (the answer on the wire, its copies in the session layers, the
// parsed document, the Base64 text) that are all freed before the next piece comes. With the C
// library's defaults the freed top of the heap goes back to the system after each piece and is
// taken again for the next one, so every piece pays for fresh zeroed pages and, on a virtual
// machine, for flushing the address-translation caches of every processor: several times the
// cost of the piece itself.
#pragma once

namespace xel2::platform {

// From the first call on, for the rest of the process: blocks below 2 MiB come from the heap
// rather than from mappings of their own, and the heap keeps up to 8 MiB of free memory at its
// top instead of returning it at once. So a download's buffers are reused from piece to piece,
// and the process keeps at most a few megabytes more than it uses. Any thread; calls after the
// first do nothing.
void RetainPieceBuffers() noexcept;

}  // namespace xel2::platform
