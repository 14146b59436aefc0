#pragma once
// The object destruction thread: objects leave the instance-id map on the
// submitting thread, under the object registry's lock, and run their
// destructors later on a thread of their own. Batches of object pointers
// travel through a blocking byte ring: {u32 count n (1..256), n pointer
// words}, null for an unused slot; a count of 0 ends the thread.
//
// Threads: one submitter (the main thread) and the destruction thread. Objects
// in a submitted batch must not be resolved or used any more. Without a running
// thread (before start-up, after shut-down) batches are destroyed on the
// submitting thread, so no object is ever lost.

#include <cstdint>
#include <cstring>

#include "objects/model/InstanceId.h"

namespace engine {

class ReflectedObject;

constexpr uint32_t kDestructionBatchCapacity = 256;
constexpr uint32_t kDestructionRingBytes = 0x80000;

// What the submitter holds while it fills a batch. The slots lie in the ring
// (or in a block of label 44 without a thread) and need not be pointer-aligned.
struct DestructionBatch {
    uint32_t capacity = 0;
    uint32_t used = 0;
    uint8_t* slots = nullptr;

    ReflectedObject* slot(uint32_t index) const {
        ReflectedObject* object;
        std::memcpy(&object, slots + index * sizeof(object), sizeof(object));
        return object;
    }
    void setSlot(uint32_t index, ReflectedObject* object) {
        std::memcpy(slots + index * sizeof(object), &object, sizeof(object));
    }
    // Appends when there is room; false when the batch is full.
    bool append(ReflectedObject* object) {
        if (used >= capacity) return false;
        setSlot(used++, object);
        return true;
    }
};

// Start-up phase 1; false (after a report) when the thread cannot start.
// Starting a running thread does nothing.
bool startObjectDestructionThread();
// Lets the thread finish every committed batch, then ends it. Nothing when not running.
void stopObjectDestructionThread();
bool isObjectDestructionThreadRunning();

// n := min(count, 256) slots, reserved on the ring (waiting for room when it is
// full); count 0 gives an empty batch that submit ignores.
DestructionBatch reserveDestructionBatch(uint32_t count);
// Unregisters the first `used` non-null objects under the registry's lock,
// nulls the other slots and hands the batch over.
void submitDestructionBatch(DestructionBatch& batch);
// The live objects of the ids (only the map is asked; no loading), in batches
// of at most 256; ids without a live object leave their slot null.
void destroyObjectsByInstanceId(const InstanceId* ids, int32_t count);

}  // namespace engine
