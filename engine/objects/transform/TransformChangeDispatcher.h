#pragma once
// Change bits for systems that poll: a system registers once for some change
// groups and gets one of 32 bits; every change ORs the bits of the interested
// systems into the changed nodes and their hierarchy, and the hierarchy joins
// the queue, which the systems walk later. One global instance, created by the
// transform class's start-up hook and freed by its shutdown hook.
//
// Main thread only; nothing here locks.

#include <cstdint>

#include "core/containers/DynamicArray.h"

namespace engine {

struct TransformHierarchy;

// What a change is about; each group has one mask of system bits.
enum TransformChangeGroup : uint32_t {
    kTransformGroupPosition = 0x1,
    kTransformGroupRotation = 0x2,
    kTransformGroupScale = 0x4,
    kTransformGroupStorage = 0x8,
    kTransformGroupChildren = 0x10,
    kTransformGroupReserved = 0x20,
};
constexpr int32_t kTransformGroupCount = 6;

// The integer argument of TransformChangedMessage.
enum TransformChangeFlags : uint32_t {
    kTransformChangedPosition = 0x01,
    kTransformChangedRotation = 0x02,
    kTransformChangedScale = 0x08,
    kTransformChangedFromAncestor = 0x10,
    kTransformChangedParent = 0x40,
    kTransformChangedInternal = 0x80,
    kTransformChangedSiblingOrder = 0x100,
};

class TransformChangeDispatcher {
public:
    DynamicArray<TransformHierarchy*> queue;
    uint32_t groupMasks[kTransformGroupCount];
    uint32_t allocatedBits;
    uint32_t silentMask;

    TransformChangeDispatcher();

    // The global instance (bookkeeping label); create replaces none that exists.
    static TransformChangeDispatcher* create();
    static void destroy();

    // The first free bit, joined to the masks of the groups named; -1 (reported) when all 32 are taken.
    int32_t registerSystem(uint32_t groups);
    uint32_t groupMask(uint32_t groups) const;
    void copyGroupMasks(TransformHierarchy& hierarchy) const;
    // Appends when not queued and the hierarchy raised a bit outside the silent mask.
    void enqueue(TransformHierarchy& hierarchy);
    // The last queued hierarchy moves into the freed slot.
    void unqueue(TransformHierarchy& hierarchy);
};

// Null outside the transform class's lifetime.
TransformChangeDispatcher* getTransformChangeDispatcher();
// The group masks' OR, 0 without a dispatcher.
uint32_t transformGroupMask(uint32_t groups);
void queueTransformHierarchy(TransformHierarchy& hierarchy);
// The bit behind the has-changed flag; -1 without a dispatcher.
int32_t hasChangedSystemBit();

}  // namespace engine
