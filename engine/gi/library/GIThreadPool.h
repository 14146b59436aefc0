#pragma once
// The thread-pool interface the GI library hands its heavy work to. The engine
// implements it (GIWorkerPool); the library calls runParallel with one work
// item per thread and runInline for work it keeps on the calling thread.

#include <cstdint>

namespace engine::gi {

// Asked between work steps whether to stop.
class GICancel {
public:
    virtual ~GICancel() = default;
    virtual bool shouldStop() = 0;
};

struct GIWorkItem {
    void* context = nullptr;     // handed to giLibraryRunWork
    GICancel* cancel = nullptr;  // optional
    void* argument = nullptr;
};

class GIThreadPool {
public:
    virtual ~GIThreadPool() = default;
    virtual int32_t threadCount() const = 0;
    virtual bool start() = 0;
    // items[i] runs on thread i; returns when every thread has finished its item.
    virtual void runParallel(GIWorkItem* items) = 0;
    // True when no stop was asked.
    virtual bool runInline(GIWorkItem& item) = 0;
    virtual void shutdown() = 0;
};

}  // namespace engine::gi
