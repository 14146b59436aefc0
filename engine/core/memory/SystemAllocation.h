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
// `size` bytes of zeroed system pages at a multiple of `alignment` (both
// multiples of 64 KB), asked to be backed by the kernel's large pages; null on
// failure. Counted and filtered as systemAllocate.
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
