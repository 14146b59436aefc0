#pragma once
// The engine's reference-counted base: a count that starts at 1, taken and
// released atomically; the last release runs the destructor and frees the
// memory with the label the caller names (the label it was allocated with).

#include <atomic>
#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "core/memory/MemoryLabel.h"

namespace engine {

class RefCountedData;

// Holds back the references one thread takes and gives up while it is
// alive: they are counted here and applied to each object's count in one
// step when the batch goes (or fills up); an object whose last reference the
// batch gave up is destroyed then. A job that fills thousands of nodes
// sharing a few meshes and materials then writes each shared count once per
// batch instead of once per node, while other jobs do the same beside it.
// On its thread referenceCount() counts what the batch holds back; other
// threads see it once applied, so a batch is for work whose objects stay
// referenced by their owners meanwhile. A batch made while its thread has
// one adds to that one, which applies everything when it goes. One thread
// only.
//
// A held batch (made with kHeld) applies nothing until flush(): it is made
// and flushed by the thread that may destroy the objects, and a job on
// another thread attach()es it to gather the references that job gives up,
// then detach()es it. Its owner waits for the job before the flush.
class RetainBatch {
public:
    enum Held { kHeld };
    RetainBatch();
    explicit RetainBatch(Held);
    ~RetainBatch();
    RetainBatch(const RetainBatch&) = delete;
    RetainBatch& operator=(const RetainBatch&) = delete;

    // The calling thread's (outermost) batch, or null.
    static RetainBatch* current() { return tCurrent_; }
    void retain(RefCountedData& object) { adjust(object, 1, kMemRefCountedData); }
    // `count` (at least 1) references at once.
    void retainMany(RefCountedData& object, int32_t count) { adjust(object, count, kMemRefCountedData); }
    void release(RefCountedData& object, MemoryLabel label) { adjust(object, -1, label); }
    // References taken (above 0) or given up (below 0) and not yet applied.
    int32_t heldFor(const RefCountedData& object) const;
    // Applies what is held, destroying the objects left without references.
    void flush();
    // A held batch only: the calling thread's batch until detach(), which
    // gives the thread back the batch it had before.
    void attach();
    void detach();

private:
    struct Slot {
        RefCountedData* object;
        int32_t change;
        MemoryLabel label;
    };
    static constexpr int32_t kSlots = 8;
    static constinit thread_local RetainBatch* tCurrent_;
    // Inline for the first slot: a thread's batch mostly holds one object,
    // whose references a run of draws takes and gives back one by one.
    void adjust(RefCountedData& object, int32_t change, MemoryLabel label) {
        Slot& first = slots_[0];
        if (used_ > 0 && first.object == &object && (change >= 0 || first.change >= 0 || first.label == label)) {
            first.change += change;
            if (change < 0) first.label = label;
            return;
        }
        adjustSlow(object, change, label);
    }
    static void apply(const Slot& slot);
    // The rest of adjust: every slot searched, a new one taken.
    void adjustSlow(RefCountedData& object, int32_t change, MemoryLabel label);
    Slot slots_[kSlots] = {};
    int32_t used_ = 0;
    bool nested_ = false;
    bool held_ = false;
    RetainBatch* previous_ = nullptr;
    // What a held batch's full slots gave way to.
    DynamicArray<Slot> spilled_;
};

class RefCountedData {
public:
    RefCountedData() = default;
    RefCountedData(const RefCountedData&) = delete;
    RefCountedData& operator=(const RefCountedData&) = delete;

    void retain() {
        if (RetainBatch* batch = RetainBatch::current()) {
            batch->retain(*this);
            return;
        }
        count_.fetch_add(1, std::memory_order_relaxed);
    }
    // The same as `count` calls of retain (none for a count below 1).
    void retainMany(int32_t count) {
        if (count <= 0) return;
        if (RetainBatch* batch = RetainBatch::current()) {
            batch->retainMany(*this, count);
            return;
        }
        count_.fetch_add(count, std::memory_order_relaxed);
    }
    // The last release destroys the object and frees it with `label`.
    void release(MemoryLabel label) {
        if (RetainBatch* batch = RetainBatch::current()) {
            batch->release(*this, label);
            return;
        }
        releaseMany(1, label);
    }
    // The same with kMemRefCountedData.
    void releaseDefault();
    int32_t referenceCount() const {
        const RetainBatch* batch = RetainBatch::current();
        return count_.load(std::memory_order_acquire) + (batch != nullptr ? batch->heldFor(*this) : 0);
    }

protected:
    virtual ~RefCountedData() = default;

private:
    friend class RetainBatch;
    // Gives up `count` references at once.
    void releaseMany(int32_t count, MemoryLabel label);
    std::atomic<int32_t> count_{1};
};

}  // namespace engine
