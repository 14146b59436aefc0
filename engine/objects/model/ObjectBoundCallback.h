#pragma once
// A deferred callback bound to a target object by instance id: it calls its
// function only when the target still exists when it fires, and its optional
// cleanup once, whether it fires or is cancelled.
//
// Main thread only. Reference counted: the last release frees it.

#include <cstdint>

#include "objects/model/InstanceId.h"
#include "objects/model/RefCountedData.h"

namespace engine {

class ReflectedObject;

class ObjectBoundCallback : public RefCountedData {
public:
    using Function = void (*)(ReflectedObject* target, uintptr_t userValue);
    using Cleanup = void (*)(uintptr_t userValue);

    ObjectBoundCallback() = default;

    // Arms the callback; a null target binds it to no object (id 0).
    void bind(Function callback, ReflectedObject* target, uintptr_t userValue, Cleanup cleanup);
    // Calls the function when the target resolves, then the cleanup; spent afterwards.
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

}  // namespace engine
