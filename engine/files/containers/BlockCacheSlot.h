#pragma once
// One decoded block (or, for a streamed block, one window of it) in a
// reader's cache. An independent block is decoded whole and shared by every
// reader that holds a use count; a streamed block is decoded window by window
// from its start by one reader at a time, who holds `busy`.
//
// The reader owns its slots: `block`, `stamp` and reassignment change under
// its cache mutex; the buffers change only while `busy` is held. Buffers are
// allocated quietly, so a block that claims more than can be had fails to
// decode instead of exhausting memory.

#include <atomic>
#include <cstdint>

#include "core/io/Compression.h"
#include "core/memory/MemoryLabel.h"

namespace engine::containers {

// A byte buffer under kMemSmallArray whose growth may fail.
class SlotBuffer {
public:
    SlotBuffer() = default;
    ~SlotBuffer();
    SlotBuffer(const SlotBuffer&) = delete;
    SlotBuffer& operator=(const SlotBuffer&) = delete;

    // False when the memory cannot be had; the contents are not kept.
    bool resize(uint32_t size);
    void clear() { size_ = 0; }
    void release();
    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    uint32_t size() const { return size_; }
    uint32_t capacity() const { return capacity_; }

private:
    uint8_t* data_ = nullptr;
    uint32_t size_ = 0;
    uint32_t capacity_ = 0;
};

struct BlockCacheSlot {
    int32_t block = -1;
    uint32_t windowStart = 0;
    SlotBuffer output;  // the decoded window; its size is the window length
    std::atomic<int32_t> useCount{0};
    std::atomic<int32_t> busy{0};
    uint32_t stamp = 0;
    void* streamState = nullptr;
    CompressionMethod streamMethod = kCompressionNone;  // the method whose decompressor owns streamState
    bool streamed = false;
    SlotBuffer input;  // stored bytes read and not yet decoded
    uint32_t inputConsumed = 0;
    uint32_t storedRead = 0;

    bool windowContains(uint32_t offset) const {
        return offset >= windowStart && offset - windowStart < output.size();
    }
};

}  // namespace engine::containers
