/*
 * Manages a slot buffer's memory: a request within the capacity changes only the size and keeps
 * the bytes.
 */
#include "files/containers/BlockCacheSlot.h"

#include "core/memory/Memory.h"

namespace engine::containers {

SlotBuffer::~SlotBuffer() { release(); }

void SlotBuffer::release() {
    memFree(data_, kMemSmallArray);
    data_ = nullptr;
    size_ = 0;
    capacity_ = 0;
}

bool SlotBuffer::resize(uint32_t size) {
    if (size <= capacity_) {
        size_ = size;
        return true;
    }
    // Freed before allocating, so the two blocks never coexist; after a failure the buffer is
    // empty.
    release();
    void* block = memAllocate(size, 16, kMemSmallArray, kAllocQuiet, ENGINE_MEM_SITE);
    if (!block) return false;
    data_ = static_cast<uint8_t*>(block);
    capacity_ = size;
    size_ = size;
    return true;
}

}  // namespace engine::containers
