#include "objects/model/ObjectBoundCallback.h"

#include "objects/model/ObjectRegistry.h"
#include "objects/model/ReflectedObject.h"

namespace engine {

void ObjectBoundCallback::bind(Function callback, ReflectedObject* target, uintptr_t userValue, Cleanup cleanup) {
    targetId_ = ReflectedObject::readInstanceId(target);
    callback_ = callback;
    userValue_ = userValue;
    cleanup_ = cleanup;
}

void ObjectBoundCallback::invoke() {
    if (callback_ == nullptr) return;
    const Function callback = callback_;
    callback_ = nullptr;
    if (targetId_ != 0) {
        if (ReflectedObject* target = resolveInstanceId(targetId_)) callback(target, userValue_);
    }
    if (cleanup_ != nullptr) cleanup_(userValue_);
}

void ObjectBoundCallback::cancel() {
    if (callback_ == nullptr) return;
    callback_ = nullptr;
    if (cleanup_ != nullptr) cleanup_(userValue_);
}

}  // namespace engine
