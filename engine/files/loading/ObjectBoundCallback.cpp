/*
 * Holds one pending callback and gives it up at most once, since both invoke and discard empty the
 * slot before user code runs.
 */
#include "files/loading/ObjectBoundCallback.h"

#include "objects/model/ObjectRegistry.h"

namespace engine {

void ObjectBoundCallback::set(BoundCallbackFunction function, BoundCleanupFunction cleanupFunction, void* value,
                              InstanceId targetId) {
    callback = function;
    cleanup = cleanupFunction;
    userValue = value;
    target = targetId;
}

void ObjectBoundCallback::invoke() {
    if (!isSet()) return;
    // Working from a copy lets the callback or cleanup set a new callback here without it being
    // cleared afterwards.
    ObjectBoundCallback taken = *this;
    clear();
    if (ReflectedObject* object = resolveInstanceId(taken.target)) taken.callback(object, taken.userValue);
    if (taken.cleanup != nullptr) taken.cleanup(taken.userValue);
}

void ObjectBoundCallback::discard() {
    if (!isSet()) return;
    ObjectBoundCallback taken = *this;
    clear();
    if (taken.cleanup != nullptr) taken.cleanup(taken.userValue);
}

}  // namespace engine
