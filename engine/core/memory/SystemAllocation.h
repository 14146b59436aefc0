#pragma once
// The system heap beneath the allocators: 16-byte aligned blocks from the C
// runtime, with a process-wide count of the bytes held. Allocators take their
// regions and large blocks through these. Safe from any thread.

#include <cstddef>
#include <cstdint>

namespace engine {

// Null on failure.
void* systemAllocate(size_t size);
// Null on failure; the old block then stays valid. `oldSize` is what the block
// was allocated with.
void* systemReallocate(void* block, size_t newSize, size_t oldSize);
// `size` is what the block was allocated with; null is ignored.
void systemFree(void* block, size_t size);
// Ranges of systemAllocatePages of at least this size are offered to the
// kernel's large pages. Smaller ones (the first regions every heap makes at
// start-up, and the 8 and 16 MB ones a heap grows into next) are not: the
// kernel would zero, and maybe compact memory for, a whole 2 MB large page on
// the first touch of each, and keep it resident for a region that holds far
// less, while the processor's second-level address cache covers their 4 KB
// pages anyway. A heap that grows past them gets its further, larger regions
// on large pages.
constexpr size_t kLargePageRegionBytes = size_t(32) << 20;
// `size` bytes of zeroed system pages at a multiple of `alignment` (both
// multiples of 64 KB), asked to be backed by the kernel's large pages when
// `size` is at least kLargePageRegionBytes; null on failure. Counted and
// filtered as systemAllocate.
void* systemAllocatePages(size_t size, size_t alignment);
// A range from systemAllocatePages, with its size; null is ignored.
void systemFreePages(void* start, size_t size);
// Bytes currently held from the system.
size_t systemBytesHeld();

// Lets tests make the system refuse requests: while set, a request for which
// the filter answers false fails. Null restores normal service. Not for engine
// code; set it only while no other thread allocates.
using SystemAllocationFilter = bool (*)(size_t size);
void setSystemAllocationFilter(SystemAllocationFilter filter);

}  // namespace engine
