#pragma once
// The reference-counted base of every background operation of the preload
// queue. An operation has a background part (executeOnLoadingThread, on the
// loading thread) and a main-thread part: an integration step called once per
// frame within a budget, then one completion step. Completion fires the bound
// callback.
//
// States: 0 waiting or running in the background, 1 background part finished,
// 2 complete. Every state write is preceded by a full fence.
// Ownership: created with one reference, held by the creator; the queue takes
// one more while the operation is listed. The last release destroys the
// operation and frees it with the memory label it was created with (make
// operations with createAsyncOperation).
// Threads: the reference count and the state are atomic. The background part
// runs on the loading thread only, everything else on the main thread; the
// progress may be read anywhere.

#include <atomic>
#include <cstdint>
#include <new>
#include <utility>

#include "core/memory/Memory.h"
#include "objects/model/ObjectBoundCallback.h"

namespace engine {

class PreloadQueue;

constexpr int32_t kAsyncOperationWaiting = 0;
constexpr int32_t kAsyncOperationBackgroundDone = 1;
constexpr int32_t kAsyncOperationComplete = 2;

// The progress an operation reports once it is complete.
constexpr float kAsyncOperationFinalProgress = 1.0f;

class AsyncOperation {
public:
    explicit AsyncOperation(MemoryLabel label);
    AsyncOperation(const AsyncOperation&) = delete;
    AsyncOperation& operator=(const AsyncOperation&) = delete;

    virtual ~AsyncOperation();
    virtual bool isDone() const { return getState() == kAsyncOperationComplete; }
    // Larger runs first; equal priorities run in queue order.
    virtual int32_t getPriority() const { return priority_.load(std::memory_order_relaxed); }
    virtual bool isReadyToComplete() { return true; }
    // Drops one reference; the last one destroys the operation.
    virtual void release();
    // Background, completion, integration and total time, in seconds.
    virtual void reportTimings(float backgroundSeconds, float completionSeconds, float integrationSeconds,
                               float totalSeconds);
    virtual void executeOnLoadingThread() {}
    // True when nothing is left to integrate.
    virtual bool integrateStep(int32_t budgetMilliseconds);
    virtual void completeOnMainThread() {}
    // True makes the frame's integration finish every operation at once.
    virtual bool requiresImmediateCompletion() { return false; }
    // False makes the loading thread wait until the main thread has completed this operation.
    virtual bool allowsNextOperationEarly() { return true; }

    void retain() { referenceCount_.fetch_add(1, std::memory_order_relaxed); }
    int32_t referenceCount() const { return referenceCount_.load(std::memory_order_acquire); }

    float getProgress() const { return progress_.load(std::memory_order_acquire); }
    void setProgress(float progress) { progress_.store(progress, std::memory_order_release); }
    void setPriority(int32_t priority) { priority_.store(priority, std::memory_order_relaxed); }

    int32_t getState() const { return state_.load(std::memory_order_acquire); }
    // A full barrier before the new state: a sequentially consistent exchange
    // (a locked instruction) orders every earlier access before it.
    void setState(int32_t state) { state_.exchange(state, std::memory_order_seq_cst); }

    BoundCallback& completionCallback() { return callback_; }
    MemoryLabel memoryLabel() const { return label_; }

    // High-resolution ticks: when the loading thread took the operation, the
    // main-thread time of its integration steps, the duration of its background part.
    int64_t startTicks() const { return startTicks_; }
    int64_t integrationTicks() const { return integrationTicks_; }
    int64_t backgroundTicks() const { return backgroundTicks_; }

protected:
    std::atomic<float> progress_{0.0f};

private:
    friend class PreloadQueue;

    std::atomic<int32_t> referenceCount_{1};
    BoundCallback callback_;
    std::atomic<int32_t> state_{kAsyncOperationWaiting};
    std::atomic<int32_t> priority_{0};
    // The loading thread writes the start and background ticks before state 1;
    // the main thread reads them after it saw state 1.
    int64_t startTicks_ = 0;
    int64_t integrationTicks_ = 0;
    int64_t backgroundTicks_ = 0;
    MemoryLabel label_;
};

// A new operation of class T under `label`, holding the creator's reference.
template <typename T, typename... Args>
T* createAsyncOperation(MemoryLabel label, Args&&... args) {
    void* block = memAllocate(sizeof(T), alignof(T), label, 0, ENGINE_MEM_SITE);
    return new (block) T(label, std::forward<Args>(args)...);
}

}  // namespace engine
