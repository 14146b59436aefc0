#include "app/host/ResultBroker.h"

#include <atomic>
#include <utility>

#include "core/services/HighResolutionClock.h"

namespace engine {

namespace {

std::atomic<const ResultBrokerScriptSlot*> scriptSlot{nullptr};

}  // namespace

void installResultBrokerScriptSlot(const ResultBrokerScriptSlot* slot) {
    scriptSlot.store(slot, std::memory_order_release);
}

void ResultBroker::deliverResult(const char* first, bool flag, const char* second) {
    {
        MutexLock lock(&mutex_);
        first_ = first != nullptr ? first : "";
        second_ = second != nullptr ? second : "";
        flag_ = flag;
        deliveredAt_ = getRealTimeSeconds();
        hasResult_ = true;
        requestOutstanding_ = false;
    }
    deliverToQueued();
}

bool ResultBroker::addScriptListener(ScriptObject* callback) {
    const ResultBrokerScriptSlot* slot = scriptSlot.load(std::memory_order_acquire);
    if (slot == nullptr || callback == nullptr) return false;
    const int32_t handle = slot->hold(callback);
    bool fresh;
    {
        MutexLock lock(&mutex_);
        scriptListeners_.push_back(handle);
        fresh = hasResult_ && getRealTimeSeconds() - deliveredAt_ <= kResultFreshnessSeconds;
        if (!fresh) {
            requestOutstanding_ = true;
            return false;
        }
    }
    deliverToQueued();
    return !isRequestOutstanding();
}

void ResultBroker::deliverToScript(int32_t handle) {
    const ResultBrokerScriptSlot* slot = scriptSlot.load(std::memory_order_acquire);
    if (slot == nullptr) return;
    EngineString first;
    EngineString second;
    bool flag;
    {
        MutexLock lock(&mutex_);
        first = first_;
        second = second_;
        flag = flag_;
    }
    slot->deliver(handle, first.c_str(), flag, second.c_str());
}

void ResultBroker::deliverToQueued() {
    const ResultBrokerScriptSlot* slot = scriptSlot.load(std::memory_order_acquire);
    DynamicArray<int32_t> waiting;
    {
        MutexLock lock(&mutex_);
        waiting.swap(scriptListeners_);
    }
    // A callback may add a listener again: it lands in the emptied list.
    for (int32_t i = 0; i < waiting.size(); ++i) {
        if (slot == nullptr) break;
        deliverToScript(waiting[i]);
        slot->release(waiting[i]);
    }
}

bool ResultBroker::isRequestOutstanding() const {
    MutexLock lock(&mutex_);
    return requestOutstanding_;
}

int32_t ResultBroker::waitingListenerCount() const {
    MutexLock lock(&mutex_);
    return scriptListeners_.size();
}

ResultBroker& getResultBroker() {
    static ResultBroker broker;
    return broker;
}

}  // namespace engine
