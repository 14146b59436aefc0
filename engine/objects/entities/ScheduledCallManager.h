#pragma once
// Calls a function later on behalf of an object: after a delay on one of the
// engine clocks, once or repeatedly, in the frame phases its flags name, and
// only while the object still exists (calls name their target by instance id,
// so a destroyed target drops the call with its cleanup). The frame loop runs
// the due calls of each phase with runDueCalls(mask).
//
// Calls with equal due times run in the order they were scheduled; a call
// scheduled during a pass waits for the next pass its mask matches; callbacks
// may schedule and cancel calls, the one the pass visits next included.
//
// A global manager (slot 8). Main thread only; nothing is locked or reported.

#include <cstdint>
#include <map>
#include <new>

#include "core/memory/FixedBlockPool.h"
#include "core/memory/Memory.h"
#include "objects/entities/ManagerBase.h"
#include "objects/model/InstanceId.h"

namespace engine {

// Phase and clock bits of a call's flags.
constexpr uint32_t kCallFixedStep = 0x1;     // fixed-step phase; the time base includes the fixed-step time
constexpr uint32_t kCallFrame = 0x2;         // frame phases; the time base includes the frame time
constexpr uint32_t kCallEarly = 0x4;         // the early phase after input
constexpr uint32_t kCallNextFrame = 0x8;     // not before the next frame
constexpr uint32_t kCallEndOfFrame = 0x20;   // after rendering
constexpr uint32_t kCallRunAtClear = 0x40;   // clearAll runs the callback once more when the target lives

constexpr int32_t kScheduledCallManagerSlot = 8;

// The callback's result matters for single calls only: 1 lets the cleanup run.
using ScheduledCallback = int32_t (*)(ReflectedObject* target, uintptr_t userValue);
using ScheduledCleanup = void (*)(uintptr_t userValue);
using ScheduledPredicate = bool (*)(uintptr_t userValue, void* predicateData);

struct ScheduledCall {
    double dueTime;
    int32_t notBeforeFrame;  // -1: no limit
    float repeatRate;
    bool repeats;
    uintptr_t userValue;
    ScheduledCallback callback;
    ScheduledCleanup cleanup;
    InstanceId targetId;
    uint32_t flags;
    int32_t passNumber;
};

// The call multimap's nodes come from one fixed-block pool (32 KB chunks, label
// 72, in the process's pool list), created on first use.
template <typename T>
struct ScheduledCallNodeAllocator {
    using value_type = T;
    template <typename U>
    struct rebind {
        using other = ScheduledCallNodeAllocator<U>;
    };
    ScheduledCallNodeAllocator() noexcept = default;
    template <typename U>
    ScheduledCallNodeAllocator(const ScheduledCallNodeAllocator<U>&) noexcept {}

    T* allocate(size_t count);
    void deallocate(T* pointer, size_t count) noexcept;
    template <typename U>
    bool operator==(const ScheduledCallNodeAllocator<U>&) const noexcept {
        return true;
    }
};

class ScheduledCallManager : public GlobalManagerBase {
public:
    using CallMap = std::multimap<double, ScheduledCall, std::less<double>,
                                  ScheduledCallNodeAllocator<std::pair<const double, ScheduledCall>>>;

    ScheduledCallManager(MemoryLabel label, int32_t mode);
    // Frees the remaining calls without calling anything.
    ~ScheduledCallManager() override;

    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;
    // clearAll, then leaves the global manager table.
    void prepareForDestruction() override;

    // `object` is the target's instance id (0 for none; such a call finds no
    // target and only cleans up). A repeat rate other than 0 repeats the call.
    void schedule(ScheduledCallback callback, InstanceId object, float delay, uintptr_t userValue, float repeatRate,
                  ScheduledCleanup cleanup, uint32_t flags);
    // Removes the object's calls of the callback (those the predicate accepts when
    // it is given), running each one's cleanup.
    void cancel(InstanceId objectId, ScheduledCallback callback, ScheduledPredicate predicate, void* predicateData);
    void cancelEither(InstanceId objectId, ScheduledCallback callbackA, ScheduledCallback callbackB);
    bool isPending(InstanceId objectId, ScheduledCallback callback, ScheduledPredicate predicate,
                   void* predicateData) const;
    // One pass for the phases of `mask`.
    void runDueCalls(uint32_t mask);
    // Runs the callbacks of live kCallRunAtClear calls, then every cleanup once; empties the manager.
    void clearAll();

    const CallMap& calls() const { return calls_; }
    int32_t passNumber() const { return passNumber_; }

private:
    template <typename Match>
    void removeMatching(Match&& match);
    CallMap::iterator erase(CallMap::iterator position);

    CallMap calls_;
    CallMap::iterator cursor_;
    int32_t passNumber_ = 0;
};

ScheduledCallManager* getScheduledCallManager();
void registerScheduledCallManagerClass();

// The pool behind every multimap node.
FixedBlockPool* scheduledCallNodePool(uint32_t blockSize);

template <typename T>
T* ScheduledCallNodeAllocator<T>::allocate(size_t count) {
    void* block = count == 1 ? scheduledCallNodePool(sizeof(T))->allocateBlock()
                             : memAllocate(count * sizeof(T), 16, kMemPoolList, 0, ENGINE_MEM_SITE);
    if (block == nullptr) throw std::bad_alloc();
    return static_cast<T*>(block);
}

template <typename T>
void ScheduledCallNodeAllocator<T>::deallocate(T* pointer, size_t count) noexcept {
    if (count == 1) {
        scheduledCallNodePool(sizeof(T))->release(pointer);
    } else {
        memFree(pointer, kMemPoolList);
    }
}

}  // namespace engine
