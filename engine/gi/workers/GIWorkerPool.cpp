/*
 * Runs one batch of GI work items at a time on a fixed set of threads, using a pair of semaphores
 * per thread instead of a shared queue. The owner stores an item in a slot and signals start; the
 * thread runs it, clears the slot and signals done, which the owner collects before the batch
 * returns. Stopping uses the same start signal, with the thread's stop request set first.
 */
#include "gi/workers/GIWorkerPool.h"

#include <new>

#include "core/log/Report.h"
#include "core/sync/LockFreeStack.h"
#include "gi/library/GILibrary.h"

namespace engine::gi {
namespace {

constexpr MemoryLabel kGIMemoryLabel = kMemProbeSets;

template <typename T>
T* createObject() {
    // Allocation and destroyObject's free have to name the same label, hence the shared constant.
    void* memory = memAllocate(sizeof(T), alignof(T), kGIMemoryLabel, 0, __FILE__, __LINE__);
    return new (memory) T();
}

template <typename T>
void destroyObject(T* object) {
    if (!object) return;
    object->~T();
    memFree(object, kGIMemoryLabel);
}

// Batches tend to follow each other closely: a short spin before sleeping
// saves the sleep and the wake-up when the signal comes within it.
constexpr int32_t kSpinLooks = 256;

void waitBriefSpin(platform::Semaphore& semaphore) {
    // Up to 256 looks with 8 pauses after each failed one, so at most 2048 pauses before the
    // thread sleeps.
    for (int32_t look = 0; look < kSpinLooks; ++look) {
        if (semaphore.tryWait()) return;
        for (int32_t i = 0; i < 8; ++i) spinPause();
    }
    // The platform's wait already repeats when a signal interrupts it.
    semaphore.wait();
}

}  // namespace

bool giRunWorkItem(GIWorkItem& item) {
    // The library call returns true while work remains. Cancellation is looked at only between
    // calls, so a stop takes effect after the current piece, and a piece that finishes the work
    // gives true even if a stop was asked meanwhile.
    while (giLibraryRunWork(item.context, item.argument)) {
        if (item.cancel && item.cancel->shouldStop()) return false;
    }
    return true;
}

uint32_t giWorkerThreadMain(void* data) {
    auto* slot = static_cast<GIWorkerSlot*>(data);
    Thread* thread = slot->thread;
    thread->setPriority(kThreadPriorityBelowNormal);
    logMessagef("GI worker thread %u started\n", thread->threadId());
    for (;;) {
        waitBriefSpin(slot->start);
        // Checked right after waking, since shutdown wakes the thread with the same semaphore as a
        // new item does.
        if (thread->isStopRequested()) break;
        if (GIWorkItem* item = slot->item) giRunWorkItem(*item);
        // Clear the slot before signalling done: after the signal the owner may store the next
        // item, which a later clear would wipe out.
        slot->item = nullptr;
        slot->done.signal(1);
    }
    return 0;
}

GIWorkerPool::GIWorkerPool(int32_t threadCount)
    : threadCount_(threadCount > 0 ? threadCount : 1), threads_(kMemSmallArray), slots_(kMemSmallArray) {}

GIWorkerPool::~GIWorkerPool() { shutdown(); }

bool GIWorkerPool::start() {
    // Starting again first joins and frees the threads of an earlier start; on a fresh pool the
    // arrays are empty and this does nothing.
    shutdown();
    threads_.resize(threadCount_, nullptr);
    slots_.resize(threadCount_, nullptr);
    for (int32_t i = 0; i < threadCount_; ++i) {
        threads_[i] = createObject<Thread>();
        slots_[i] = createObject<GIWorkerSlot>();
    }
    logMessagef("GI worker pool starting %d threads\n", threadCount_);
    bool started = true;
    for (int32_t i = 0; i < threadCount_; ++i) {
        GIWorkerSlot* slot = slots_[i];
        slot->item = nullptr;
        // The slot is filled before its thread starts, because the thread reads slot->thread at
        // once.
        slot->thread = threads_[i];
        slot->thread->setName(kThreadName);
        if (!slot->thread->start(&giWorkerThreadMain, slot, 0)) started = false;
    }
    if (!started) shutdown();
    return started;
}

// `items` must hold at least as many entries as there are slots, and they must stay alive until
// the call returns. With 4 threads, items 0 to 3 are read.
void GIWorkerPool::runParallel(GIWorkItem* items) {
    int32_t count = slots_.size();
    for (int32_t i = 0; i < count; ++i) {
        slots_[i]->item = &items[i];
        slots_[i]->start.signal(1);
    }
    // A thread that finishes early leaves its signal in its own semaphore, so waiting in index
    // order loses none and ends with the slowest thread.
    for (int32_t i = 0; i < count; ++i) waitBriefSpin(slots_[i]->done);
}

void GIWorkerPool::shutdown() {
    for (int32_t i = 0; i < threads_.size(); ++i) {
        // Request the stop before the signal: a thread woken the other way round could miss the
        // request and go back to sleep, and the join would never end.
        threads_[i]->requestStop();
        slots_[i]->start.signal(1);
        threads_[i]->join(false);
    }
    for (int32_t i = 0; i < threads_.size(); ++i) {
        destroyObject(threads_[i]);
        destroyObject(slots_[i]);
    }
    // Emptying both arrays makes a repeated shutdown harmless, such as the destructor's after an
    // explicit one.
    threads_.clear();
    slots_.clear();
}

}  // namespace engine::gi
