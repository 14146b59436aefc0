/*
 * Records a completion and hands it to subscribers, either when the owner fires them or at once
 * when one arrives while the completion is fresh. Setting the completion calls nobody: the owner
 * must call fireNativeSubscribers afterwards. The notice's lock covers texts, flags and list,
 * while a separate lock covers creating and destroying the shared instance.
 */
#include "core/services/CompletionNotice.h"

#include <new>

#include "core/services/HighResolutionClock.h"

namespace engine {
namespace {

// Function statics, so that callers from other static initialisers find them ready.
int64_t startTicks() {
    static const int64_t ticks = getHighResolutionTicks();
    return ticks;
}

Mutex& holderLock() {
    static Mutex lock;
    return lock;
}

// Forces the origin to be read during static initialisation rather than at the first currentTime
// call.
[[maybe_unused]] const int64_t gStartTicksAtLoad = startTicks();

}  // namespace

float CompletionNotice::currentTime() {
    return static_cast<float>(static_cast<double>(ticksToNanoseconds(getHighResolutionTicks() - startTicks())) * 1e-9);
}

void CompletionNotice::setCompletion(const char* textA, bool flag, const char* textB, float completionTime) {
    MutexLock guard(&lock_);
    textA_ = textA ? textA : "";
    flag_ = flag;
    textB_ = textB ? textB : "";
    completionTime_ = completionTime;
    completed_ = true;
}

bool CompletionNotice::isCompleted() const {
    MutexLock guard(&lock_);
    return completed_;
}

int32_t CompletionNotice::addNativeSubscriber(CompletionSubscriber* subscriber) {
    MutexLock guard(&lock_);
    if (subscriber) nativeSubscribers_.push_back(subscriber);
    // With a completion at 5.0 s, a subscriber at 15.0 s is still called at once; at 15.5 s the
    // completion is dropped and it waits.
    if (completed_ && currentTime() - completionTime_ > kFreshnessLimitSeconds) completed_ = false;
    if (completed_) {
        fireNativeLocked();
        // waiting_ is never reset, so once anyone has waited, later immediate calls return 0 too.
        return waiting_ == 1 ? 0 : 1;
    }
    waiting_ = 1;
    return 0;
}

void CompletionNotice::fireNativeSubscribers() {
    MutexLock guard(&lock_);
    fireNativeLocked();
}

void CompletionNotice::fireNativeLocked() {
    // Taken out first so that the list is empty even if a subscriber adds to it.
    auto subscribers = std::move(nativeSubscribers_);
    nativeSubscribers_.clear();
    for (CompletionSubscriber* subscriber : subscribers) subscriber->onCompletion(textA_.c_str(), flag_, textB_.c_str());
}

CompletionNotice* CompletionNoticeHolder::get() {
    MutexLock guard(&holderLock());
    if (!object_) {
        void* memory = memAllocate(sizeof(CompletionNotice), alignment_, label_, 0, ENGINE_MEM_SITE);
        object_ = new (memory) CompletionNotice();
        created_ = true;
    }
    return object_;
}

void CompletionNoticeHolder::destroy() {
    MutexLock guard(&holderLock());
    if (!object_) return;
    // Placement new needs an explicit destructor call before the memory goes back under its label.
    // A later get builds a new notice.
    object_->~CompletionNotice();
    memFree(object_, label_);
    object_ = nullptr;
    created_ = false;
}

CompletionNoticeHolder& getCompletionNoticeHolder() {
    static CompletionNoticeHolder holder;
    return holder;
}

}  // namespace engine
