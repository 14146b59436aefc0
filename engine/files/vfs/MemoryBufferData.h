#pragma once
// A memory file in one contiguous array: owned storage that grows, or a
// caller's buffer that is borrowed (never freed, never grown: writes are cut at
// its size) or taken over (freed with the label at destruction).

#include "core/sync/Mutex.h"
#include "files/vfs/MemoryFileData.h"

namespace engine::vfs {

class MemoryBufferData final : public MemoryFileData {
public:
    // With data and a non-zero size the storage is that memory; with data and
    // size 0 the store is empty; without data, room for `size` bytes is reserved.
    MemoryBufferData(MemoryLabel label, void* data, uint64_t size, bool takeOwnership);
    ~MemoryBufferData() override;

    bool lockData(void** out) override;
    void unlockData(void* pointer) override;
    uint64_t readAt(uint64_t position, uint64_t count, void* buffer) override;
    uint64_t writeAt(uint64_t position, uint64_t count, const void* buffer) override;
    bool setSize(uint64_t size) override;
    uint64_t getSize() override;
    MemoryFileData* clone() override;

private:
    bool reserve(uint64_t capacity);

    MemoryLabel label_;
    uint8_t* bytes_ = nullptr;
    uint64_t size_ = 0;
    uint64_t capacity_ = 0;
    bool borrowed_ = false;
    Mutex mutex_;
};

}  // namespace engine::vfs
