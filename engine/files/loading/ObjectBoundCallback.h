#pragma once
// A completion callback bound to an object: it runs only while its target
// instance id still resolves to an object, and its cleanup always runs, so the
// user value is never leaked.
//
// Threads: the main thread (it resolves ids through the object registry).

#include "objects/model/InstanceId.h"

namespace engine {

class ReflectedObject;

using BoundCallbackFunction = void (*)(ReflectedObject* target, void* userValue);
using BoundCleanupFunction = void (*)(void* userValue);

struct ObjectBoundCallback {
    BoundCallbackFunction callback = nullptr;
    BoundCleanupFunction cleanup = nullptr;  // may be null
    void* userValue = nullptr;
    InstanceId target = 0;

    bool isSet() const { return callback != nullptr; }
    void set(BoundCallbackFunction function, BoundCleanupFunction cleanupFunction, void* value, InstanceId targetId);
    // When set: the callback with the resolved target (only if it resolves), then
    // the cleanup with the user value; then the callback is cleared.
    void invoke();
    // When set: only the cleanup; then the callback is cleared.
    void discard();
    void clear() { *this = ObjectBoundCallback(); }
};

}  // namespace engine
