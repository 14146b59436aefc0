#pragma once
// The engine's worker pool for the GI library: a fixed number of engine threads
// at below-normal priority, each with one start and one done semaphore kept
// from start to shutdown. runParallel hands item i to thread i, starts them all
// and waits for each thread's done signal in order.
//
// Threads: the pool is started, used and shut down by one owner thread (the GI
// library's caller); the pool's threads only run library work.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "core/threads/Thread.h"
#include "gi/library/GIThreadPool.h"
#include "platform/Semaphore.h"

namespace engine::gi {

struct GIWorkerSlot {
    Thread* thread = nullptr;
    GIWorkItem* item = nullptr;  // null when idle
    platform::Semaphore start{0};
    platform::Semaphore done{0};
};

// The body of each pool thread; `slot` is its GIWorkerSlot.
uint32_t giWorkerThreadMain(void* slot);
// Runs the item's work until it is done or its cancel interface asks to stop;
// true when no stop was asked.
bool giRunWorkItem(GIWorkItem& item);

class GIWorkerPool final : public GIThreadPool {
public:
    explicit GIWorkerPool(int32_t threadCount);
    ~GIWorkerPool() override;
    GIWorkerPool(const GIWorkerPool&) = delete;
    GIWorkerPool& operator=(const GIWorkerPool&) = delete;

    int32_t threadCount() const override { return threadCount_; }
    bool start() override;
    void runParallel(GIWorkItem* items) override;
    bool runInline(GIWorkItem& item) override { return giRunWorkItem(item); }
    void shutdown() override;

    // The pool's threads' fixed name.
    static constexpr const char* kThreadName = "GI worker";

private:
    int32_t threadCount_;
    DynamicArray<Thread*> threads_;
    DynamicArray<GIWorkerSlot*> slots_;
};

}  // namespace engine::gi
