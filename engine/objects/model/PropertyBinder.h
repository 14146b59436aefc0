#pragma once
// An animatable property of a class, as the optional animation module reaches
// it: a class hands a binder to the mesh module interface with
//     if (MeshModuleInterface* module = getMeshModuleInterface())
//         module->registerPropertyBinder(classId, bindingKind, binder);
// and the module keeps it until shut-down. The module first binds a property
// path (`bind`), then asks for its value type (`valueType`, which resolves the
// binding), then reads and writes the value of a target object through it.
//
// Threads: main thread only. Ownership: the class that creates a binder frees
// it at its shutdown; the binding record belongs to the module.

#include <cstdint>

#include "core/services/ServiceSlots.h"

namespace engine {

// One binding request, owned by the module. The binder stores the property's
// key in `nameId` when it binds, and the resolved entry in `index`.
struct PropertyBinding {
    int32_t index = -1;       // entry of the binder's property, set by `valueType`
    int32_t nameId = 0;       // key of the bound property name
    uint8_t unusable = 0;     // set by the module: the request must not resolve
    void* target = nullptr;   // object whose property is read and written
};

class PropertyBinder {
public:
    // Accepts `path` when it names a property of this binder and `flag` is
    // acceptable for it (the float binders refuse a set flag); on acceptance
    // stores the property's key in `binding->nameId` and returns true.
    virtual bool bind(const char* path, bool flag, PropertyBinding* binding) = 0;
    // The value type (a kPrimitive... id) of the bound property, -1 when the
    // binding does not name one of this binder's properties.
    virtual int32_t valueType(PropertyBinding* binding) = 0;
    virtual float getFloat(const PropertyBinding* binding) = 0;
    virtual void setFloat(const PropertyBinding* binding, float value) = 0;
    // Binders of a single named property answer with its name; binders of
    // several answer with the empty text.
    virtual const char* nameForPath(const char* path) { (void)path; return ""; }
    virtual const char* propertyName() { return ""; }
    virtual ~PropertyBinder() = default;
};

}  // namespace engine
