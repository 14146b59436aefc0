// Until the labelled allocators arrive, the entry points forward to the system
// heap; callers already pass their label and call site.
#include <bit>
#include <cstring>

#include "core/memory/Memory.h"
#include "platform/SystemMemory.h"

namespace engine {
namespace {

// The system heap wants a power of two; a multiple of 16 above that is met by the next power.
size_t normaliseAlignment(size_t alignment) { return alignment <= 16 ? 16 : std::bit_ceil(alignment); }

}  // namespace

void* memAllocate(size_t size, size_t alignment, MemoryLabel, uint32_t, const char*, int32_t) {
    return platform::alignedAllocate(size, normaliseAlignment(alignment));
}

void* memAllocateSimple(size_t size, MemoryLabel label, size_t alignment, const char* file, int32_t line) {
    return memAllocate(size, alignment, label, 0, file, line);
}

void* memReallocate(void* pointer, size_t size, size_t alignment, MemoryLabel label, uint32_t flags,
                    const char* file, int32_t line) {
    void* block = memAllocate(size, alignment, label, flags, file, line);
    if (block && pointer) {
        size_t old = platform::usableSize(pointer);
        std::memcpy(block, pointer, old < size ? old : size);
        platform::alignedFree(pointer);
    }
    return block;
}

void memFree(void* pointer, MemoryLabel) { platform::alignedFree(pointer); }

}  // namespace engine

#include "core/memory/GlobalAllocator.h"

namespace engine {

GlobalAllocator& GlobalAllocator::instance() {
    static GlobalAllocator manager;
    return manager;
}

void GlobalAllocator::installThreadScratchAllocator(uint32_t) {}
void GlobalAllocator::shutdown() {}

}  // namespace engine
