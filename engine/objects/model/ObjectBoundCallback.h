#pragma once
// A deferred callback bound to a target object by instance id: it calls its
// function only when the target still exists when it fires, and its optional
// cleanup once, whether it fires or is cancelled, so the user value is never
// leaked.
//
// BoundCallback holds the fields and the firing for holders that are
// reference counted themselves (a load operation carries its completion
// callback so); ObjectBoundCallback is the reference-counted callback of its
// own, freed by its last release.
//
// Main thread only: firing resolves the target through the object registry.

#include <cstdint>

#include "objects/model/InstanceId.h"
#include "objects/model/RefCountedData.h"

namespace engine {

class ReflectedObject;

class BoundCallback {
public:
    using Function = void (*)(ReflectedObject* target, uintptr_t userValue);
    using Cleanup = void (*)(uintptr_t userValue);

    // Arms the callback for the object of `targetId` (0: no object).
    void bind(Function callback, InstanceId targetId, uintptr_t userValue, Cleanup cleanup);
    // Calls the function when the target resolves, then the cleanup; spent
    // afterwards, before either runs, so a second call does nothing.
    void invoke();
    // Spends the callback without calling it: only the cleanup, when there is one.
    void cancel();

    bool isArmed() const { return callback_ != nullptr; }
    InstanceId targetId() const { return targetId_; }

private:
    Function callback_ = nullptr;
    Cleanup cleanup_ = nullptr;
    uintptr_t userValue_ = 0;
    InstanceId targetId_ = 0;
};

class ObjectBoundCallback : public RefCountedData {
public:
    using Function = BoundCallback::Function;
    using Cleanup = BoundCallback::Cleanup;

    ObjectBoundCallback() = default;

    // Arms the callback; a null target binds it to no object (id 0).
    void bind(Function callback, ReflectedObject* target, uintptr_t userValue, Cleanup cleanup);
    void invoke() { bound_.invoke(); }
    void cancel() { bound_.cancel(); }

    bool isArmed() const { return bound_.isArmed(); }
    InstanceId targetId() const { return bound_.targetId(); }

private:
    BoundCallback bound_;
};

}  // namespace engine
