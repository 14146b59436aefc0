/*
 * A bound callback counts as armed exactly while its function pointer is set; firing and
 * cancelling both test that pointer first, clear it and then run the cleanup.
 */
#include "objects/model/ObjectBoundCallback.h"

#include "objects/model/ObjectRegistry.h"
#include "objects/model/ReflectedObject.h"

namespace engine {

void BoundCallback::bind(Function callback, InstanceId targetId, uintptr_t userValue, Cleanup cleanup) {
    targetId_ = targetId;
    callback_ = callback;
    userValue_ = userValue;
    cleanup_ = cleanup;
}

void BoundCallback::invoke() {
    if (callback_ == nullptr) return;
    const Function callback = callback_;
    // Cleared ahead of the calls, so a function or cleanup that reaches this callback again finds
    // it already spent.
    callback_ = nullptr;
    if (targetId_ != 0) {
        if (ReflectedObject* target = resolveInstanceId(targetId_)) callback(target, userValue_);
    }
    // Also reached when the id is 0 or the target is gone, since the user value needs its cleanup
    // either way.
    if (cleanup_ != nullptr) cleanup_(userValue_);
}

void BoundCallback::cancel() {
    if (callback_ == nullptr) return;
    callback_ = nullptr;
    if (cleanup_ != nullptr) cleanup_(userValue_);
}

void ObjectBoundCallback::bind(Function callback, ReflectedObject* target, uintptr_t userValue, Cleanup cleanup) {
    bound_.bind(callback, ReflectedObject::readInstanceId(target), userValue, cleanup);
}

}  // namespace engine
