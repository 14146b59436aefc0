#pragma once
// The allocator of sanitizer builds: every block straight from the system heap,
// so the sanitizers see each one. Keeps count, bytes, peak and reserved
// figures from the system's usable sizes. Safe from any thread.

#include "core/memory/AllocatorBase.h"
#include "core/sync/Mutex.h"

namespace engine {

class SystemHeapAllocator : public AllocatorBase {
public:
    explicit SystemHeapAllocator(const char* name) : AllocatorBase(name) {}

    void* allocate(size_t size, size_t alignment) override;
    void* reallocate(void* block, size_t size, size_t alignment) override;
    void deallocate(void* block) override;
    // The system cannot tell its blocks from others'; every block is taken as its own.
    bool tryDeallocate(void* block) override;
    bool owns(const void* block) const override;
    uint32_t usableSize(const void* block) const override;

private:
    Mutex statisticsLock_;
};

}  // namespace engine
