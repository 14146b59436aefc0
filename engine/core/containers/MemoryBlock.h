#pragma once
// A byte buffer that grows by at least a fixed step, aligned to 64 bytes; the
// render command lists record into it. Owned by one thread at a time. The data
// is allocated and freed under the label given at construction.

#include <cstddef>
#include <cstdint>

#include "core/memory/MemoryLabel.h"

namespace engine {

class GrowableMemoryBlock {
public:
    GrowableMemoryBlock(MemoryLabel label, size_t capacity, size_t growStep);
    ~GrowableMemoryBlock() { release(); }
    GrowableMemoryBlock(const GrowableMemoryBlock&) = delete;
    GrowableMemoryBlock& operator=(const GrowableMemoryBlock&) = delete;

    // Takes the other's label, capacity, used size and grow step and a new buffer
    // of the same capacity holding the other's used bytes; frees the old buffer first.
    void copy(const GrowableMemoryBlock& other);
    // Frees the data; capacity and used size become 0.
    void release();
    // Makes room to go from `from` to `to` bytes: the capacity grows by
    // max(to - from, grow step), keeping the content. Returns the new data
    // pointer; on a failed allocation null, with the old buffer left intact.
    uint8_t* grow(size_t from, size_t to);

    MemoryLabel label() const { return label_; }
    uint8_t* data() const { return data_; }
    size_t capacity() const { return capacity_; }
    size_t usedSize() const { return usedSize_; }
    void setUsedSize(size_t size) { usedSize_ = size; }
    size_t growStep() const { return growStep_; }

private:
    static constexpr size_t kAlignment = 64;

    MemoryLabel label_;
    uint8_t* data_ = nullptr;
    size_t capacity_ = 0;
    size_t usedSize_ = 0;
    size_t growStep_ = 0;
};

}  // namespace engine
