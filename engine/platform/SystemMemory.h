#pragma once
// The C runtime's heap with explicit alignment, beneath the memory manager.

#include <cstddef>

namespace platform {

// Null on failure. `alignment` is a power of two.
void* alignedAllocate(size_t size, size_t alignment);
void alignedFree(void* block);
// Bytes the block can hold (at least what was asked for).
size_t usableSize(const void* block);

}  // namespace platform
