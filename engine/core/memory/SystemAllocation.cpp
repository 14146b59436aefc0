/*
 * Passes requests to the platform's heap and page mapper and keeps one process-wide count of the
 * bytes held. A request first passes the optional filter, then goes to the platform, and only a
 * success changes the count. The count is built from the sizes callers name, not from what the
 * platform hands out, so a resize or free must name the size the block was obtained with, else the
 * total drifts.
 */
#include "core/memory/SystemAllocation.h"

#include <atomic>
#include <cstddef>
#include <cstring>

#include "platform/SystemMemory.h"

namespace engine {
namespace {

constexpr size_t kSystemAlignment = 16;

std::atomic<size_t> gSystemBytes{0};
std::atomic<SystemAllocationFilter> gFilter{nullptr};

bool refused(size_t size) {
    // Loaded once, so that the null test and the call use the same filter even if it is replaced
    // in between.
    SystemAllocationFilter filter = gFilter.load(std::memory_order_relaxed);
    return filter && !filter(size);
}

}  // namespace

void* systemAllocate(size_t size) {
    if (refused(size)) return nullptr;
    void* block = platform::alignedAllocate(size, kSystemAlignment);
    if (block) gSystemBytes.fetch_add(size, std::memory_order_relaxed);
    return block;
}

void* systemReallocate(void* block, size_t newSize, size_t oldSize) {
    if (!block) return systemAllocate(newSize);
    if (refused(newSize)) return nullptr;
    void* resized;
    if constexpr (alignof(std::max_align_t) >= kSystemAlignment) {
        // The C runtime's blocks keep our alignment: it resizes in place or
        // moves a large block's pages without copying them.
        resized = platform::alignedReallocate(block, newSize);
        if (!resized) return nullptr;
    } else {
        resized = platform::alignedAllocate(newSize, kSystemAlignment);
        if (!resized) return nullptr;
        // Only the smaller size is copied: 100 bytes grown to 400 copy 100, shrunk to 40 copy 40.
        std::memcpy(resized, block, oldSize < newSize ? oldSize : newSize);
        platform::alignedFree(block);
    }
    // A reader between the two steps sees both sizes counted: 100 resized to 300 goes 100, 400,
    // 300.
    gSystemBytes.fetch_add(newSize, std::memory_order_relaxed);
    gSystemBytes.fetch_sub(oldSize, std::memory_order_relaxed);
    return resized;
}

void systemFree(void* block, size_t size) {
    if (!block) return;
    platform::alignedFree(block);
    gSystemBytes.fetch_sub(size, std::memory_order_relaxed);
}

void* systemAllocatePages(size_t size, size_t alignment) {
    if (refused(size)) return nullptr;
    void* start = platform::mapPages(size, alignment, size >= kLargePageRegionBytes);
    if (start) gSystemBytes.fetch_add(size, std::memory_order_relaxed);
    return start;
}

void systemFreePages(void* start, size_t size) {
    if (!start) return;
    platform::unmapPages(start, size);
    gSystemBytes.fetch_sub(size, std::memory_order_relaxed);
}

size_t systemBytesHeld() { return gSystemBytes.load(std::memory_order_relaxed); }

void setSystemAllocationFilter(SystemAllocationFilter filter) { gFilter.store(filter, std::memory_order_relaxed); }

}  // namespace engine
