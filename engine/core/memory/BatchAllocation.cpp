/*
 * Plans one block made of several pieces, then creates and links it. add() only does arithmetic,
 * giving a piece its aligned offset and growing the running size and alignment; commit() turns
 * those offsets into addresses. A rejected piece marks the whole batch invalid, so commit() makes
 * no allocation. A parent must be added before its children, because an index can only name an
 * entry that already exists.
 */
#include "core/memory/BatchAllocation.h"

#include "core/log/Report.h"
#include "core/memory/Memory.h"

namespace engine {

int32_t BatchAllocation::add(void* patchLocation, int32_t parentIndex, uint32_t elementSize, uint32_t count,
                             uint32_t alignment) {
    if (entryCount_ >= kMaxEntries || parentIndex >= entryCount_ || parentIndex < -1) {
        reportError(entryCount_ >= kMaxEntries ? "Memory: batch allocation has no room for another piece"
                                               : "Memory: batch allocation piece names a parent that does not exist",
                    0, __FILE__, __LINE__, kReportError, 0);
        invalid_ = true;
        return -1;
    }
    if (alignment == 0) alignment = 1;
    // Rounded up in 64 bits, so that the 4 GB check sees the true sum and not a wrapped one. With
    // totalSize_ 20 and alignment 16, (20 + 15) & ~15 gives 32.
    uint64_t offset = (uint64_t(totalSize_) + alignment - 1) & ~uint64_t(alignment - 1);
    uint64_t size = uint64_t(elementSize) * count;
    if (offset + size > 0xFFFFFFFFull) {
        reportError("Memory: batch allocation passes 4 GB", 0, __FILE__, __LINE__, kReportError, 0);
        invalid_ = true;
        return -1;
    }
    entries_[entryCount_] = {parentIndex, uint32_t(offset), uint32_t(size), patchLocation};
    totalSize_ = uint32_t(offset + size);
    // For powers of two the OR of the masks is the larger mask, so this keeps the maximum: 16
    // after 4 gives (15 | 3) + 1 = 16.
    alignment_ = ((alignment - 1) | (alignment_ - 1)) + 1;
    return entryCount_++;
}

void* BatchAllocation::commit(MemoryLabel label) {
    char* base = invalid_ ? nullptr : static_cast<char*>(memAllocate(totalSize_, alignment_, label, 0, ENGINE_MEM_SITE));
    for (int32_t i = 0; i < entryCount_; ++i) {
        const Entry& entry = entries_[i];
        if (entry.parentIndex < 0) {
            *static_cast<void**>(entry.patchLocation) = base ? base + entry.offset : nullptr;
        } else if (base) {
            // Locations inside the block only exist when the block does.
            char* parent = base + entries_[entry.parentIndex].offset;
            *reinterpret_cast<void**>(parent + reinterpret_cast<uintptr_t>(entry.patchLocation)) = base + entry.offset;
        }
    }
    return base;
}

}  // namespace engine
