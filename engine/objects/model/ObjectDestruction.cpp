/*
 * Splits the destruction of objects into two steps: unregistering on the submitting thread and
 * deletion on a worker that reads batches from a ring. A batch is first reserved, then filled
 * through its slots, then submitted, and the worker sees it only once the submission commits the
 * write. The global record pointer selects the route: while it is null, batches lie in allocated
 * memory and the submitter deletes the objects itself. Starting and stopping the thread must
 * therefore not fall between a reservation and its submission.
 */
#include "objects/model/ObjectDestruction.h"

#include <atomic>
#include <new>

#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "core/threads/BlockingByteRing.h"
#include "core/threads/Thread.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/ReflectedObject.h"

namespace engine {

namespace {

struct DestructionThreadRecord {
    Thread thread;
    BlockingByteRing ring{0, kDestructionRingBytes};
};

std::atomic<DestructionThreadRecord*> gDestructionThread{nullptr};

constexpr uint32_t kPointerBytes = sizeof(ReflectedObject*);

// Returns 0 after the zero count that ends the thread, and 1 when a wait on the ring fails.
uint32_t objectDestructionThreadMain(void* userData) {
    BlockingByteRing& ring = static_cast<DestructionThreadRecord*>(userData)->ring;
    for (;;) {
        uint32_t start = ring.readerPosition(), end = start + 4;
        if (!ring.waitForData(start, end)) return 1;
        uint32_t count;
        std::memcpy(&count, ring.data() + start, 4);
        if (count == 0) {
            ring.commitRead();
            return 0;
        }
        // The position is asked for again after the count, so it now points at the pointer words:
        // with 8-byte pointers, a count of 3 waits for 24 more bytes.
        start = ring.readerPosition();
        end = start + count * kPointerBytes;
        if (!ring.waitForData(start, end)) return 1;
        // Only a view of the ring's bytes, used for slot(), which copies each pointer out because
        // the words behind the 4-byte count may be unaligned.
        DestructionBatch batch{count, count, ring.data() + start};
        for (uint32_t k = 0; k < count; ++k) {
            if (ReflectedObject* object = batch.slot(k)) object->deleteUnregisteredObject();
        }
        // Committed after the loop, as the slots are read straight from the ring and their room
        // must not be reused earlier.
        ring.commitRead();
    }
}

}  // namespace

bool startObjectDestructionThread() {
    if (gDestructionThread.load(std::memory_order_acquire) != nullptr) return true;
    void* block = memAllocate(sizeof(DestructionThreadRecord), alignof(DestructionThreadRecord), kMemDestruction, 0,
                              ENGINE_MEM_SITE);
    if (block == nullptr) return false;
    auto* record = new (block) DestructionThreadRecord();
    record->thread.setName("Object destruction");
    record->thread.setPriority(kThreadPriorityBelowNormal);
    // The record is published only once the thread runs; after a failure the pointer stays null
    // and batches keep taking the route without a thread.
    if (!record->thread.start(&objectDestructionThreadMain, record)) {
        reportError("The object destruction thread could not start; objects are destroyed where they are released",
                    0, __FILE__, __LINE__, kReportError, 0);
        record->~DestructionThreadRecord();
        memFree(record, kMemDestruction);
        return false;
    }
    gDestructionThread.store(record, std::memory_order_release);
    return true;
}

void stopObjectDestructionThread() {
    DestructionThreadRecord* record = gDestructionThread.load(std::memory_order_acquire);
    if (record == nullptr) return;
    // The zero count goes in behind the batches already committed, so the worker reaches it only
    // after deleting their objects.
    uint32_t start = record->ring.writerPosition(), end = start + 4;
    if (record->ring.waitForSpace(start, end)) {
        const uint32_t zero = 0;
        std::memcpy(record->ring.data() + start, &zero, 4);
        record->ring.commitWrite();
    }
    // The worker uses the ring inside the record until it returns, so the join comes before the
    // ring and the record are released.
    record->thread.join(true);
    record->ring.release();
    gDestructionThread.store(nullptr, std::memory_order_release);
    record->~DestructionThreadRecord();
    memFree(record, kMemDestruction);
}

bool isObjectDestructionThreadRunning() { return gDestructionThread.load(std::memory_order_acquire) != nullptr; }

// The count written ahead of the slots is the reserved number, not the number used later. A
// request for 600 gives 256 slots, so callers with more objects must loop. When memory or ring
// room cannot be had, slots stays null and capacity 0.
DestructionBatch reserveDestructionBatch(uint32_t count) {
    DestructionBatch batch;
    const uint32_t n = count < kDestructionBatchCapacity ? count : kDestructionBatchCapacity;
    if (n == 0) return batch;
    DestructionThreadRecord* record = gDestructionThread.load(std::memory_order_acquire);
    if (record == nullptr) {
        batch.slots = static_cast<uint8_t*>(memAllocate(n * kPointerBytes, 16, kMemDestruction, 0, ENGINE_MEM_SITE));
        if (batch.slots != nullptr) batch.capacity = n;
        return batch;
    }
    BlockingByteRing& ring = record->ring;
    uint32_t start = ring.writerPosition(), end = start + 4;
    if (!ring.waitForSpace(start, end)) return batch;
    std::memcpy(ring.data() + start, &n, 4);
    start = ring.writerPosition();
    end = start + n * kPointerBytes;
    if (!ring.waitForSpace(start, end)) return batch;
    batch.capacity = n;
    batch.slots = ring.data() + start;
    return batch;
}

void submitDestructionBatch(DestructionBatch& batch) {
    if (batch.slots == nullptr) return;
    {
        // The lock covers only the unregistering; the destructors run after it is released, on
        // either route.
        MutexLock hold(&objectRegistryLock());
        for (uint32_t k = 0; k < batch.used; ++k) {
            if (ReflectedObject* object = batch.slot(k)) object->unregisterInstance();
        }
    }
    // The reader goes by the reserved count, so leftover slots must hold null: with capacity 4 and
    // 2 used, slots 2 and 3 are cleared.
    for (uint32_t k = batch.used; k < batch.capacity; ++k) batch.setSlot(k, nullptr);
    DestructionThreadRecord* record = gDestructionThread.load(std::memory_order_acquire);
    if (record == nullptr) {
        for (uint32_t k = 0; k < batch.capacity; ++k) {
            if (ReflectedObject* object = batch.slot(k)) object->deleteUnregisteredObject();
        }
        memFree(batch.slots, kMemDestruction);
    } else {
        record->ring.commitWrite();
    }
    // Emptied so that submitting the same batch again returns at the first test.
    batch = DestructionBatch();
}

// Works through the ids in chunks: 600 ids go as 256, 256 and 88. An id must not occur twice in
// one chunk, because all lookups come before the unregistering and both slots would hold the same
// object.
void destroyObjectsByInstanceId(const InstanceId* ids, int32_t count) {
    while (count > 0) {
        DestructionBatch batch = reserveDestructionBatch(static_cast<uint32_t>(count));
        if (batch.slots == nullptr) return;
        {
            MutexLock hold(&objectRegistryLock());
            for (uint32_t k = 0; k < batch.capacity; ++k) {
                batch.setSlot(k, gInstanceIdIndex.find(ids[k]));
            }
            batch.used = batch.capacity;
        }
        // Kept aside because the submission resets the batch, and the id pointer and count still
        // have to advance by it.
        const uint32_t n = batch.capacity;
        submitDestructionBatch(batch);
        ids += n;
        count -= static_cast<int32_t>(n);
    }
}

}  // namespace engine
