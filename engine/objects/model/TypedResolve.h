#pragma once
// An instance id resolved to an object of one class: null for id 0, for an id
// that does not resolve and for an object of another class. T names its
// class through T::staticDescriptor().
//
// Threads: as resolveInstanceId.

#include "objects/model/ObjectRegistry.h"
#include "objects/model/ReflectedObject.h"

namespace engine {

template <typename T>
T* resolveInstanceIdAs(InstanceId id) {
    if (id == 0) return nullptr;
    ReflectedObject* object = resolveInstanceId(id);
    if (object == nullptr || !object->isDerivedFrom(*T::staticDescriptor())) return nullptr;
    return static_cast<T*>(object);
}

}  // namespace engine
