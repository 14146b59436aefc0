#include "core/containers/HandleTable.h"

#include "core/log/Report.h"
#include "core/memory/Memory.h"

namespace engine {

namespace {

constexpr uint32_t kNotOwned = 0x80000000u;
constexpr uint32_t kReservedEntry = 0x00FFFFFFu;
// Index kHandleIndexMask would be indistinguishable from the reserved entry's link.
constexpr uint32_t kMaxEntries = kHandleIndexMask;

}  // namespace

HandleTable::HandleTable(MemoryLabel label) : label_(label) { reset(); }

void HandleTable::reset() {
    size_ = 0;
    if (!reserve(1)) return;
    entries_[0] = kReservedEntry;
    size_ = 1;
    freeHead_ = 1;
}

bool HandleTable::reserve(uint32_t capacity) {
    const uint32_t current = capacity_ & ~kNotOwned;
    if (capacity <= current) return true;
    uint32_t* owned = (capacity_ & kNotOwned) ? nullptr : entries_;
    void* grown = memReallocate(owned, size_t{capacity} * sizeof(uint32_t), alignof(uint32_t), label_, 0,
                                ENGINE_MEM_SITE);
    if (!grown) return false;
    auto* entries = static_cast<uint32_t*>(grown);
    if (!owned) {
        for (uint32_t i = 0; i < size_; ++i) entries[i] = entries_[i];
    }
    entries_ = entries;
    capacity_ = capacity;
    return true;
}

Handle HandleTable::allocate() {
    if (size_ == 0) reset();
    if (size_ == 0) return 0;
    if (freeHead_ == size_) {
        if (size_ >= kMaxEntries) {
            reportError("Handle table is full: all 16777215 handles are in use", 0, __FILE__, __LINE__,
                        kReportError, 0);
            return 0;
        }
        const uint32_t capacity = capacity_ & ~kNotOwned;
        if (size_ == capacity && !reserve(capacity == 0 ? 1 : capacity * 2)) return 0;
        entries_[size_] = size_ + 1;
        ++size_;
    }
    const uint32_t index = freeHead_;
    const uint32_t entry = entries_[index];
    freeHead_ = entry & kHandleIndexMask;
    const uint32_t generation = ((entry >> kHandleGenerationShift) + 1) & 0xFF;
    const Handle handle = (generation << kHandleGenerationShift) | index;
    entries_[index] = handle;
    return handle;
}

bool HandleTable::isValid(Handle handle) const {
    const uint32_t index = handleIndex(handle);
    return index < size_ && entries_[index] == handle;
}

void HandleTable::free(uint32_t index) {
    index &= kHandleIndexMask;
    if (index == 0 || index >= size_ || (entries_[index] & kHandleIndexMask) != index) {
        reportError("HandleTable::free: the index is not in use (freed twice, or never handed out)", 0, __FILE__,
                    __LINE__, kReportError, 0, static_cast<int32_t>(index));
        return;
    }
    entries_[index] = (entries_[index] & ~kHandleIndexMask) | freeHead_;
    freeHead_ = index;
}

void HandleTable::freeAll() {
    for (uint32_t index = 1; index < size_; ++index) {
        if ((entries_[index] & kHandleIndexMask) == index) free(index);
    }
}

void HandleTable::release() {
    if (!(capacity_ & kNotOwned)) memFree(entries_, label_);
    entries_ = nullptr;
    size_ = 0;
    capacity_ = 0;
    freeHead_ = static_cast<uint32_t>(-1);
}

}  // namespace engine
