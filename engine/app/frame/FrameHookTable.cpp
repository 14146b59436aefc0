/*
 * Stores the frame's hooks in one process-wide table of atomic slots. Access by a checked index
 * goes through a shared range test that reports a bad index, after which a store is dropped and a
 * read gives null.
 */
#include "app/frame/FrameHookTable.h"

#include "core/log/Report.h"
#include "core/text/Format.h"

namespace engine {
namespace {

constinit FrameHookTable processTable;

// Valid indices run from 0 to kSlotCount - 1. The message is formatted only on failure, so a good
// index costs two comparisons.
bool isSlotIndex(int32_t index) {
    if (index >= 0 && index < FrameHookTable::kSlotCount) return true;
    StdString text = formatString("Frame hook slot %d does not exist; the table has %d slots", index,
                                  FrameHookTable::kSlotCount);
    reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
    return false;
}

}  // namespace

void FrameHookTable::setSlot(int32_t index, FrameHook hook) {
    if (!isSlotIndex(index)) return;
    slots_[index].store(hook, std::memory_order_release);
}

FrameHook FrameHookTable::getSlot(int32_t index) const {
    if (!isSlotIndex(index)) return nullptr;
    return slots_[index].load(std::memory_order_acquire);
}

void FrameHookTable::clearAll() {
    // Slots are emptied one by one, not as a single step.
    for (std::atomic<FrameHook>& slot : slots_) slot.store(nullptr, std::memory_order_release);
}

FrameHookTable& getFrameHookTable() { return processTable; }

}  // namespace engine
