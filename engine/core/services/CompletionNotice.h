#pragma once
// A one-shot completion notice that native code can subscribe to: when the
// notice has completed, a subscriber is called with its two texts and its flag.
// A subscriber that arrives after a fresh completion is called at once; one that
// arrives before completion (or after the completion went stale) waits for the
// next fire.
//
// The completion itself (texts, flag, time) is set by the code that owns the
// event, which then fires the waiting subscribers.
//
// Threads: native subscribers may be added and fired from any thread (one lock
// guards the list and the completion state). Subscribers are called with the
// lock held: they must not add subscribers to the same notice.
// Ownership: the notice does not own its subscribers; each must stay alive until
// it has been called or the notice is destroyed.

#include <cstdint>
#include <vector>

#include "core/memory/LabelAllocator.h"
#include "core/sync/Mutex.h"

namespace engine {

class CompletionSubscriber {
public:
    virtual void onCompletion(const char* textA, bool flag, const char* textB) = 0;
    virtual ~CompletionSubscriber() = default;
};

class CompletionNotice {
public:
    // A completion older than this (seconds of currentTime) no longer calls
    // new subscribers at once.
    static constexpr float kFreshnessLimitSeconds = 10.0f;

    // Seconds since the process started, the clock of completion times.
    static float currentTime();

    // Records the completion; completionTime is in seconds of currentTime.
    void setCompletion(const char* textA, bool flag, const char* textB, float completionTime);
    bool isCompleted() const;

    // Adds the subscriber. 1 when it was called at once and no earlier subscriber
    // had to wait; 0 when it waits, or was called at once after others waited.
    int32_t addNativeSubscriber(CompletionSubscriber* subscriber);

    // Calls every native subscriber in order with (text A, flag, text B) and
    // empties the list.
    void fireNativeSubscribers();

private:
    void fireNativeLocked();

    mutable Mutex lock_;
    StdString textA_;
    bool flag_ = false;
    StdString textB_;
    float completionTime_ = 0.0f;
    bool completed_ = false;
    int32_t waiting_ = 0;
    std::vector<CompletionSubscriber*, LabelAllocator<CompletionSubscriber*, kMemBookkeeping>> nativeSubscribers_;
};

// The lazily created process-wide notice: created under its memory label and
// alignment on first use, destroyed the same way.
class CompletionNoticeHolder {
public:
    CompletionNotice* get();  // creates the notice on first use
    CompletionNotice* peek() const { return object_; }  // null until created
    void destroy();

private:
    CompletionNotice* object_ = nullptr;
    MemoryLabel label_ = kMemBookkeeping;
    uint32_t alignment_ = 16;
    bool created_ = false;
};

CompletionNoticeHolder& getCompletionNoticeHolder();

}  // namespace engine
