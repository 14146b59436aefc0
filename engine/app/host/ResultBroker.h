#pragma once
// The engine-wide keeper of a result that the platform delivers (a text, a
// flag and a second text, with the time it came) and of the script callbacks
// waiting for it. A callback added while a fresh result is held (one at most
// kResultFreshnessSeconds old) is called at once with the waiting ones;
// otherwise a request is marked outstanding and the callback waits for the
// next delivery.
//
// The broker reaches scripts only through a slot that the script runtime
// fills (strong handles on the callbacks and the call itself); without it,
// callbacks are not kept and nothing is called.
//
// Threads: the main thread; deliverResult from any thread (the state is locked,
// and the callbacks run on the thread that delivers or adds).

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "core/containers/EngineString.h"
#include "core/sync/Mutex.h"

namespace engine {

class ScriptObject;

struct ResultBrokerScriptSlot {
    // A strong handle on the callback object; -1 for null.
    int32_t (*hold)(ScriptObject* callback);
    void (*release)(int32_t handle);
    // Calls the handle's target with (first, flag, second); an exception is logged.
    void (*deliver)(int32_t handle, const char* first, bool flag, const char* second);
};

// The slot must outlive its use; null takes it out.
void installResultBrokerScriptSlot(const ResultBrokerScriptSlot* slot);

class ResultBroker {
public:
    static constexpr double kResultFreshnessSeconds = 60.0;

    // Stores the result with the current time; the waiting callbacks are called
    // with it and released, and no request is outstanding any more.
    void deliverResult(const char* first, bool flag, const char* second);
    // Queues the callback; with a fresh result, calls every queued callback
    // and returns whether no request is outstanding. Otherwise marks a request
    // outstanding and returns false.
    bool addScriptListener(ScriptObject* callback);
    void deliverToScript(int32_t handle);
    bool isRequestOutstanding() const;
    int32_t waitingListenerCount() const;

private:
    // Takes the queued handles and calls them outside the lock.
    void deliverToQueued();

    mutable Mutex mutex_;
    EngineString first_;
    EngineString second_;
    bool flag_ = false;
    double deliveredAt_ = 0.0;
    bool hasResult_ = false;
    bool requestOutstanding_ = false;
    DynamicArray<int32_t> scriptListeners_;
};

ResultBroker& getResultBroker();

}  // namespace engine
