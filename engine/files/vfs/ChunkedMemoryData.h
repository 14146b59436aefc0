#pragma once
// A memory file that grows in fixed-size chunks. A chunk never written is a
// null pointer and reads as zeros. The size is 32 bits: a write or a size past
// 4 GiB is refused with a report.

#include "core/containers/DynamicArray.h"
#include "core/sync/Mutex.h"
#include "files/vfs/MemoryFileData.h"

namespace engine::vfs {

class ChunkedMemoryData final : public MemoryFileData {
public:
    ChunkedMemoryData(MemoryLabel label, uint32_t chunkSize);
    ~ChunkedMemoryData() override;

    bool lockData(void** out) override;
    void unlockData(void* pointer) override;
    uint64_t readAt(uint64_t position, uint64_t count, void* buffer) override;
    uint64_t writeAt(uint64_t position, uint64_t count, const void* buffer) override;
    bool setSize(uint64_t size) override;
    uint64_t getSize() override;
    MemoryFileData* clone() override;

    // For tests: whether chunk `index` holds memory.
    bool isChunkAllocated(uint32_t index);

private:
    void resizeChunkList(uint32_t count);

    MemoryLabel label_;
    uint32_t chunkSize_;
    DynamicArray<uint8_t*> chunks_;
    uint32_t size_ = 0;
    Mutex mutex_;
};

}  // namespace engine::vfs
