#pragma once
// The C runtime's heap with explicit alignment, beneath the memory manager,
// whole pages mapped from the system, and the process's resident memory.

#include <cstddef>
#include <cstdint>

namespace platform {

// Null on failure. `alignment` is a power of two.
void* alignedAllocate(size_t size, size_t alignment);
void alignedFree(void* block);
// Resizes a block of alignedAllocate, keeping its contents; a large block's
// pages move without being copied. The result has the C runtime's own
// alignment (that of std::max_align_t), whatever the block was allocated with.
// Null on failure, and the old block then stays valid.
void* alignedReallocate(void* block, size_t size);
// Bytes the block can hold (at least what was asked for).
size_t usableSize(const void* block);

// `size` bytes of zeroed pages from the system starting at a multiple of
// `alignment` (a power of two); null on failure. With `largePages` the kernel
// is asked to back the range with its large pages where it can (a hint: the
// range works the same without them). `size` and `alignment` are multiples of
// the system page size.
void* mapPages(size_t size, size_t alignment, bool largePages);
// A range from mapPages, with the size it was mapped with.
void unmapPages(void* start, size_t size);

// Gives the whole pages of [start, start + size) back to the system while
// their range stays the caller's: the next touch of a page finds it zeroed.
// `start` and `size` are multiples of the page size; size 0 does nothing.
void discardPages(void* start, size_t size);
// discardPages for the whole pages that lie inside [start, start + size),
// which need not be page-aligned; returns the bytes given back.
size_t discardWholePagesIn(void* start, size_t size);
// The system page size in bytes.
size_t pageSize();
// Gives the C runtime's free pages back to the system.
void trimRuntimeHeap();
// The C runtime serves every block of 128 KiB or more with pages of its own,
// given back when the block is freed, for the rest of the process. Left to
// itself it raises that threshold to the size of any such block freed (up
// to 32 MiB), and from then on takes blocks up to that size from its heap:
// storage that is freed and asked for again every frame, as a driver's
// re-specified buffers are, then leaves holes there that the heap keeps
// resident, and the heap grows over a long run. The heap's free top goes
// back to the system only past 64 MiB, as after that adjustment.
void keepLargeBlocksMapped();
// Drops this program's resident pages of its own code from the process, but
// for the pages [keepStart, keepEnd) overlaps (an empty range keeps none):
// whatever runs again is paged back in from the program file on its next
// call, so nothing changes but which pages stay resident. Its data, read-only
// or not, stays as it is. Returns the bytes dropped.
size_t discardProgramCodePages(const void* keepStart, const void* keepEnd);
// The most memory the process has held resident so far, in bytes; 0 when unknown.
uint64_t peakResidentBytes();

}  // namespace platform
