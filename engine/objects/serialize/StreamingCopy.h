#pragma once
// Copies for the streams' bulk transfers. A span of a large transfer is not
// read again while it is still in the cache, so it is copied with stores that
// go straight to memory: an ordinary copy first reads every destination line
// into the cache, then writes it back. A library copy makes that choice per
// call, but the streams copy page by page and callers pass big arrays in
// pieces, so each call is far below the library's threshold.

#include <cstddef>
#include <cstdint>

namespace engine {

// A span copied straight to memory is at least this long...
constexpr uint32_t kStreamingSpanMinimum = 32 * 1024;
// ...and the transfer it belongs to (the stream's window when reading, the
// bytes written so far when writing) at least this long: several cores'
// second-level caches, about a sixth of a large shared cache. A transfer
// below it may still be in the cache when its bytes are next used; above it,
// streaming the whole of a 64 MiB transfer measured 1.4x the speed of cached
// stores for reads and 1.3x for writes, while smaller transfers keep the
// cached copy.
constexpr uint64_t kStreamingTransferMinimum = 8u << 20;

inline bool copiesStreaming(uint64_t span, uint64_t transfer) {
    return span >= kStreamingSpanMinimum && transfer >= kStreamingTransferMinimum;
}

// Copies `count` bytes; with `streaming`, the destination's aligned lines are
// stored around the cache. A run of streaming copies ends with
// finishStreamingCopies before anything else reads the destination.
void copyBytes(void* destination, const void* source, size_t count, bool streaming);
void finishStreamingCopies();

}  // namespace engine
