#pragma once
// What "N threads" means in the scaling benchmarks of the job scheduler's
// users: N threads at work in all. The thread that submits a range and waits
// for it runs jobs meanwhile, so N threads are N - 1 scheduler workers beside
// the waiting thread; one thread is the calling thread alone, without a
// scheduler (each job in turn, as the engine runs them when no scheduler
// exists). Peers that split the same work over plain threads count the same
// way: the calling thread and N - 1 started ones.

#include <cstdint>

#include "core/threads/JobScheduler.h"

namespace engine {

class ThreadsAtWork {
public:
    ThreadsAtWork(int64_t threads, const char* name) : scheduled_(threads > 1) {
        if (scheduled_) createJobScheduler(nullptr, name, static_cast<int32_t>(threads - 1));
    }
    ~ThreadsAtWork() {
        if (scheduled_) destroyJobScheduler();
    }
    ThreadsAtWork(const ThreadsAtWork&) = delete;
    ThreadsAtWork& operator=(const ThreadsAtWork&) = delete;

    bool scheduled() const { return scheduled_; }

private:
    bool scheduled_;
};

}  // namespace engine
