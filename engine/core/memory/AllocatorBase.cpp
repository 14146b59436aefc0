/*
 * Supplies what allocators share: an identity, an ownership-checked free, the move to a new block,
 * and hooks that do nothing unless overridden.
 */
#include "core/memory/AllocatorBase.h"

#include <cstring>

namespace engine {
namespace {

std::atomic<int32_t> gNextAllocatorId{0};

}  // namespace

// fetch_add returns the previous value, so the first id is 1.
AllocatorBase::AllocatorBase(const char* name)
    : name_(name), id_(gNextAllocatorId.fetch_add(1, std::memory_order_relaxed) + 1) {}

AllocatorBase::~AllocatorBase() = default;

bool AllocatorBase::tryDeallocate(void* block) {
    if (!owns(block)) return false;
    deallocate(block);
    return true;
}

void* AllocatorBase::moveToNewBlock(void* block, size_t oldSize, size_t size, size_t alignment,
                                    AllocatorBase* target) {
    void* moved = (target ? target : this)->allocate(size, alignment);
    if (!moved) return nullptr;
    std::memcpy(moved, block, oldSize < size ? oldSize : size);
    // Freed only after the copy, since the source must stay readable until then.
    deallocate(block);
    return moved;
}

void AllocatorBase::setCurrentThreadAllocator(AllocatorBase*) {}

void AllocatorBase::frameMaintenance(bool) {}

}  // namespace engine
