#include "core/containers/MemoryBlock.h"

#include <cstring>

#include "core/memory/Memory.h"

namespace engine {

GrowableMemoryBlock::GrowableMemoryBlock(MemoryLabel label, size_t capacity, size_t growStep)
    : label_(label), growStep_(growStep) {
    if (capacity > 0) {
        data_ = static_cast<uint8_t*>(memAllocate(capacity, kAlignment, label_, 0, ENGINE_MEM_SITE));
        if (data_) capacity_ = capacity;
    }
}

void GrowableMemoryBlock::copy(const GrowableMemoryBlock& other) {
    if (&other == this) return;
    release();
    label_ = other.label_;
    growStep_ = other.growStep_;
    if (other.capacity_ > 0) {
        data_ = static_cast<uint8_t*>(memAllocate(other.capacity_, kAlignment, label_, 0, ENGINE_MEM_SITE));
        if (!data_) return;
        capacity_ = other.capacity_;
        usedSize_ = other.usedSize_;
        if (usedSize_) std::memcpy(data_, other.data_, usedSize_);
    }
}

void GrowableMemoryBlock::release() {
    if (data_) memFree(data_, label_);
    data_ = nullptr;
    capacity_ = 0;
    usedSize_ = 0;
}

uint8_t* GrowableMemoryBlock::grow(size_t from, size_t to) {
    const size_t wanted = to > from ? to - from : 0;
    const size_t added = wanted > growStep_ ? wanted : growStep_;
    const size_t newCapacity = capacity_ + added;
    void* grown = memReallocate(data_, newCapacity, kAlignment, label_, 0, ENGINE_MEM_SITE);
    if (!grown) return nullptr;
    data_ = static_cast<uint8_t*>(grown);
    capacity_ = newCapacity;
    return data_;
}

}  // namespace engine
