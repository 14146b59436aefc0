/*
 * Serves requests straight from the platform's heap and books each block's usable size as both
 * used and reserved bytes. The size is asked of the platform again at the free, so the two
 * bookings cancel without a header of our own. The figures change under the statistics lock, while
 * the heap calls that obtain and release memory run outside it.
 */
#include "core/memory/internal/SystemHeapAllocator.h"

#include <bit>

#include "platform/SystemMemory.h"

namespace engine {
namespace {

// 8 becomes 16, 48 becomes 64.
size_t powerOfTwoAlignment(size_t alignment) { return alignment <= 16 ? 16 : std::bit_ceil(alignment); }

}  // namespace

void* SystemHeapAllocator::allocate(size_t size, size_t alignment) {
    void* block = platform::alignedAllocate(size, powerOfTwoAlignment(alignment));
    if (block) {
        MutexLock lock(&statisticsLock_);
        uint32_t usable = uint32_t(platform::usableSize(block));
        recordAllocation(usable, 0);
        addReserved(usable);
    }
    return block;
}

void* SystemHeapAllocator::reallocate(void* block, size_t size, size_t alignment) {
    if (!block) return allocate(size, alignment);
    if (size == 0) {
        deallocate(block);
        return nullptr;
    }
    return moveToNewBlock(block, platform::usableSize(block), size, alignment);
}

void SystemHeapAllocator::deallocate(void* block) {
    if (!block) return;
    {
        MutexLock lock(&statisticsLock_);
        // Read while the block is still live, so the booking has to come before the free.
        uint32_t usable = uint32_t(platform::usableSize(block));
        recordDeallocation(usable, 0);
        subtractReserved(usable);
    }
    platform::alignedFree(block);
}

bool SystemHeapAllocator::tryDeallocate(void* block) {
    deallocate(block);
    return true;
}

bool SystemHeapAllocator::owns(const void* block) const { return block != nullptr; }

uint32_t SystemHeapAllocator::usableSize(const void* block) const { return uint32_t(platform::usableSize(block)); }

}  // namespace engine
