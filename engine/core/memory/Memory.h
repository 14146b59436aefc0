#pragma once
// The allocation entry points. Every heap allocation of the engine names a
// memory label and its call site; a block is freed with the label it was
// allocated with. Safe to call from any thread.

#include <cstddef>
#include <cstdint>

#include "core/memory/MemoryLabel.h"

namespace engine {

// Alignment is rounded up to a multiple of 16. Returns null only with kAllocQuiet;
// otherwise a failure is reported as out of memory first.
void* memAllocate(size_t size, size_t alignment, MemoryLabel label, uint32_t flags, const char* file, int32_t line);
void* memAllocateSimple(size_t size, MemoryLabel label, size_t alignment, const char* file, int32_t line);
// A null pointer allocates; the old block stays valid when the call fails.
void* memReallocate(void* pointer, size_t size, size_t alignment, MemoryLabel label, uint32_t flags,
                    const char* file, int32_t line);
// A null pointer is ignored.
void memFree(void* pointer, MemoryLabel label);

}  // namespace engine

// Call-site shorthand: ENGINE_MEM_SITE expands to the file and line arguments.
#define ENGINE_MEM_SITE __FILE__, __LINE__
