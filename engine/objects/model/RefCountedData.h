#pragma once
// The engine's reference-counted base: a count that starts at 1, taken and
// released atomically; the last release runs the destructor and frees the
// memory with the label the caller names (the label it was allocated with).

#include <atomic>
#include <cstdint>

#include "core/memory/MemoryLabel.h"

namespace engine {

class RefCountedData {
public:
    RefCountedData() = default;
    RefCountedData(const RefCountedData&) = delete;
    RefCountedData& operator=(const RefCountedData&) = delete;

    void retain() { count_.fetch_add(1, std::memory_order_relaxed); }
    // The last release destroys the object and frees it with `label`.
    void release(MemoryLabel label);
    // The same with kMemRefCountedData.
    void releaseDefault();
    int32_t referenceCount() const { return count_.load(std::memory_order_acquire); }

protected:
    virtual ~RefCountedData() = default;

private:
    std::atomic<int32_t> count_{1};
};

}  // namespace engine
