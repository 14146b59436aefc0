/*
 * Hands out change bits to polling systems and keeps the list of hierarchies those systems still
 * have to visit. The single instance lives behind a file-level pointer; the free functions at the
 * end read it and fall back to 0, -1 or doing nothing while it is null. Registration fills one
 * mask per change group, and hierarchies receive copies of some of those masks. A hierarchy
 * remembers its own queue position in dispatchSlot, so joining and leaving need no search,
 * provided slot and queue are updated together.
 */
#include "objects/transform/TransformChangeDispatcher.h"

#include <new>

#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "objects/transform/TransformHierarchy.h"

namespace engine {

namespace {

TransformChangeDispatcher* gDispatcher;
int32_t gHasChangedBit = -1;

constexpr uint32_t kGroupFlags[kTransformGroupCount] = {kTransformGroupPosition, kTransformGroupRotation,
                                                        kTransformGroupScale,    kTransformGroupStorage,
                                                        kTransformGroupChildren, kTransformGroupReserved};

}  // namespace

TransformChangeDispatcher::TransformChangeDispatcher() : queue(kMemSmallArray), allocatedBits(0), silentMask(0) {
    for (uint32_t& mask : groupMasks) mask = 0;
}

TransformChangeDispatcher* TransformChangeDispatcher::create() {
    if (gDispatcher != nullptr) return gDispatcher;
    void* block = memAllocateSimple(sizeof(TransformChangeDispatcher), kMemBookkeeping, 16, ENGINE_MEM_SITE);
    if (block == nullptr) return nullptr;
    gDispatcher = new (block) TransformChangeDispatcher();
    // The instance is fresh, so this registration gets bit 0 and the silent mask becomes 0x1.
    gHasChangedBit = gDispatcher->registerSystem(kTransformGroupPosition | kTransformGroupRotation |
                                                 kTransformGroupScale);
    gDispatcher->silentMask = gHasChangedBit >= 0 ? 1u << gHasChangedBit : 0;
    return gDispatcher;
}

void TransformChangeDispatcher::destroy() {
    if (gDispatcher == nullptr) return;
    // Hierarchies still alive forget their slots, so a later destroy does not touch the freed queue.
    for (TransformHierarchy* hierarchy : gDispatcher->queue) hierarchy->dispatchSlot = -1;
    gDispatcher->~TransformChangeDispatcher();
    memFree(gDispatcher, kMemBookkeeping);
    gDispatcher = nullptr;
    gHasChangedBit = -1;
}

int32_t TransformChangeDispatcher::registerSystem(uint32_t groups) {
    int32_t bit = 0;
    while (bit < 32 && (allocatedBits & (1u << bit)) != 0) ++bit;
    if (bit == 32) {
        reportError("All 32 transform change bits are taken; the system gets none", 0, __FILE__, __LINE__,
                    kReportError, 0);
        return -1;
    }
    allocatedBits |= 1u << bit;
    for (int32_t g = 0; g < kTransformGroupCount; ++g) {
        // One system can join several groups: bit 2 registered for position and scale sets 0x4 in
        // groupMasks[0] and groupMasks[2].
        if (groups & kGroupFlags[g]) groupMasks[g] |= 1u << bit;
    }
    return bit;
}

uint32_t TransformChangeDispatcher::groupMask(uint32_t groups) const {
    uint32_t mask = 0;
    for (int32_t g = 0; g < kTransformGroupCount; ++g) {
        if (groups & kGroupFlags[g]) mask |= groupMasks[g];
    }
    return mask;
}

void TransformChangeDispatcher::copyGroupMasks(TransformHierarchy& hierarchy) const {
    // Storage and children masks are not copied; they are looked up through groupMask when needed.
    hierarchy.positionGroupMask = groupMasks[0];
    hierarchy.rotationGroupMask = groupMasks[1];
    hierarchy.scaleGroupMask = groupMasks[2];
    hierarchy.reservedGroupMask = groupMasks[5];
}

void TransformChangeDispatcher::enqueue(TransformHierarchy& hierarchy) {
    // With a silent mask of 0x1, a combined mask of 0x1 stays out of the queue, while 0x5 joins
    // because bit 2 belongs to another system.
    if (hierarchy.dispatchSlot != -1 || (hierarchy.combinedChangeMask & ~silentMask) == 0) return;
    hierarchy.dispatchSlot = queue.size();
    queue.push_back(&hierarchy);
}

void TransformChangeDispatcher::unqueue(TransformHierarchy& hierarchy) {
    const int32_t slot = hierarchy.dispatchSlot;
    if (slot == -1) return;
    TransformHierarchy* last = queue.back();
    queue[slot] = last;
    last->dispatchSlot = slot;
    queue.pop_back();
    // Written last on purpose: when the hierarchy is itself the last entry, the swap above has
    // just stored its old slot again.
    hierarchy.dispatchSlot = -1;
}

TransformChangeDispatcher* getTransformChangeDispatcher() { return gDispatcher; }

uint32_t transformGroupMask(uint32_t groups) { return gDispatcher != nullptr ? gDispatcher->groupMask(groups) : 0; }

void queueTransformHierarchy(TransformHierarchy& hierarchy) {
    if (gDispatcher != nullptr) gDispatcher->enqueue(hierarchy);
}

int32_t hasChangedSystemBit() { return gHasChangedBit; }

}  // namespace engine
