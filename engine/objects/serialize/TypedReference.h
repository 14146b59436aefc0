#pragma once
// Resolving a stored reference to an object of an expected class: a reference
// to an object of another class reads as none, with one error report.

#include "objects/model/InstanceId.h"

namespace engine {

class ReflectedObject;
struct ClassDescriptor;

// Null for id 0, for an id that names nothing, and (reported) for an object
// that does not derive from `type`; `what` names the expected kind in the report.
ReflectedObject* resolveReferenceOfType(InstanceId id, bool loadDirectly, const ClassDescriptor& type,
                                        const char* what);

template <typename T>
T* resolveReferenceAs(InstanceId id, bool loadDirectly, const char* what) {
    return static_cast<T*>(resolveReferenceOfType(id, loadDirectly, *T::staticDescriptor(), what));
}

}  // namespace engine
