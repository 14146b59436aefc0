#pragma once
// One animatable property of a class, as the module that animates it sees it.
// A class creates its binder in its class initialisation, hands it to the mesh
// module interface (MeshModuleInterface::registerPropertyBinder, with the class
// id and a binding kind) and frees it in its class shutdown. The module binds a
// property path into a binding record that it owns, asks the value type, and
// then reads and writes the value of the bound object through the binder.
//
// Main thread only. Binders own nothing but their table of operations.

#include <cstdint>

namespace engine {

class ReflectedObject;

// A binding request, owned by the module.
struct PropertyBinding {
    int32_t index = 0;          // entry of the property in its binder or table
    int32_t nameId = 0;         // key of the bound property's name
    uint8_t unusable = 0;       // the module marks a request it must not use
    ReflectedObject* target = nullptr;  // the object whose value is read and written
};

class PropertyBinder {
public:
    // Accepts the path when it names the binder's property and flag is 0, and
    // stores the name's key in the binding.
    virtual bool bind(const char* path, int32_t flag, PropertyBinding& binding) = 0;
    // The primitive type id of the bound value; -1 when the binding is not this binder's property.
    virtual int32_t valueType(const PropertyBinding& binding) = 0;
    virtual float getFloat(const PropertyBinding& binding) = 0;
    virtual void setFloat(const PropertyBinding& binding, float value) = 0;
    // The property name when the path is it, else the empty text.
    virtual const char* nameForPath(const char* path) = 0;
    virtual const char* propertyName() = 0;
    virtual ~PropertyBinder() = default;
};

}  // namespace engine
