#pragma once
// A thread for the memory tests that stays alive between the steps a test
// hands it, so that what it keeps per thread (its caches) lasts from one step
// to the next. run waits for the step.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace engine::test {

class Worker {
public:
    Worker() : thread_([this] { loop(); }) {}
    ~Worker() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    void run(const std::function<void()>& step) {
        std::unique_lock<std::mutex> lock(mutex_);
        step_ = &step;
        wake_.notify_all();
        done_.wait(lock, [this] { return step_ == nullptr; });
    }

private:
    void loop() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stop_ || step_; });
            if (step_) {
                (*step_)();
                step_ = nullptr;
                done_.notify_all();
            } else if (stop_) {
                return;
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    const std::function<void()>* step_ = nullptr;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace engine::test
