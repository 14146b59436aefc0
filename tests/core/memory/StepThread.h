#pragma once
// A thread for the memory tests that stays alive between the steps a test
// hands it, so that what it keeps per thread (caches, counts) lasts from one
// step to the next while the test changes things between the steps. step runs
// one step on the thread, waits for it and gives back what it returns.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

namespace engine::test {

class StepThread {
public:
    StepThread() : thread_([this] { loop(); }) {}
    ~StepThread() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    StepThread(const StepThread&) = delete;
    StepThread& operator=(const StepThread&) = delete;

    template <typename F>
    auto step(F&& f) {
        using R = decltype(f());
        if constexpr (std::is_void_v<R>) {
            runOnThread([&f] { f(); });
        } else {
            std::optional<R> result;
            runOnThread([&f, &result] { result.emplace(f()); });
            return std::move(*result);
        }
    }

private:
    void runOnThread(const std::function<void()>& step) {
        std::unique_lock<std::mutex> lock(mutex_);
        step_ = &step;
        wake_.notify_all();
        done_.wait(lock, [this] { return step_ == nullptr; });
    }
    void loop() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stop_ || step_; });
            if (step_) {
                (*step_)();
                step_ = nullptr;
                done_.notify_all();
            } else {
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
