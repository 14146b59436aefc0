#pragma once
// The C runtime's heap with explicit alignment, beneath the memory manager,
// and the process's resident memory.

#include <cstddef>
#include <cstdint>

namespace platform {

// Null on failure. `alignment` is a power of two.
void* alignedAllocate(size_t size, size_t alignment);
void alignedFree(void* block);
// Bytes the block can hold (at least what was asked for).
size_t usableSize(const void* block);

// The most memory the process has held resident so far, in bytes; 0 when unknown.
uint64_t peakResidentBytes();

}  // namespace platform
