// The object module: what every engine object offers scripts (destruction,
// copies, name, text form, flag bits) and whether an instance id exists.

#include <cstdio>

#include "core/memory/LabelAllocator.h"

#include "math/Quaternion.h"
#include "math/Vector3.h"
#include "objects/entities/EntityOperations.h"
#include "objects/model/ObjectFileManager.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/ReflectedObject.h"
#include "objects/transform/ObjectCloning.h"
#include "objects/transform/TransformComponent.h"
#include "script/bindings/BindingRegistration.h"
#include "script/bindings/InternalCallConventions.h"
#include "script/bindings/ScriptStringArg.h"
#include "script/runtime/ScriptComponent.h"
#include "script/runtime/ScriptObjectGlue.h"

namespace engine {

// The text form of an object: its name and its class (a script component's
// script in place of its class); "null" for none.
StdString describeObjectForScript(const ReflectedObject* object) {
    if (object == nullptr) return StdString("null");
    StdString text(object->getName());
    text += " (";
    if (object->isDerivedFrom(*ScriptComponent::staticDescriptor())) {
        text += static_cast<const ScriptComponent*>(object)->scriptFullName().c_str();
    } else {
        text += object->getClassName();
    }
    text += ")";
    return text;
}

namespace {

// Bits 13 to 19 of the flags word.
constexpr uint32_t kScriptFlagBitsShift = 13;
constexpr uint32_t kScriptFlagBitsMask = 0x7f;

void destroyThunk(ScriptObject* object, float delay) {
    callStatic([=] { destroyObjectFromScript({getInstanceIdFromScriptWrapper(object), delay}); });
}

void destroyImmediateThunk(ScriptObject* object, int32_t) {
    callStatic([=] { destroyObjectImmediateFromScript(scriptWrapperEngineObject(object)); });
}

ScriptString* toTextThunk(ScriptObject* object) {
    return callStatic([=] { return newScriptStringUtf8(describeObjectForScript(scriptWrapperEngineObject(object)).c_str()); });
}

ScriptObject* copyThunk(ScriptObject* self) {
    return callOnReceiver<ReflectedObject>(self,
                                           [](ReflectedObject& object) { return getOrCreateScriptWrapper(cloneObject(&object)); });
}

// The parent's transform: the parent itself, or its entity's.
TransformComponent* parentTransform(ReflectedObject* parent) { return getTransformOfObject(parent); }

// A copy under the parent: both wrappers must hold engine objects.
template <typename Clone>
ScriptObject* copyUnder(ScriptObject* self, ScriptObject* parent, Clone&& clone) {
    return callOnReceiver<ReflectedObject>(self, [&](ReflectedObject& object) -> ScriptObject* {
        ReflectedObject* parentObject = scriptWrapperEngineObject(parent);
        if (parentObject == nullptr) {
            raiseNullReferenceError();
            return nullptr;
        }
        return getOrCreateScriptWrapper(clone(&object, parentTransform(parentObject)));
    });
}

ScriptObject* copyUnderParentThunk(ScriptObject* self, ScriptObject* parent, int32_t keepWorldPlacement) {
    return copyUnder(self, parent, [=](ReflectedObject* object, TransformComponent* transform) {
        return cloneObjectWithHierarchy(object, transform, scriptBoolArg(keepWorldPlacement));
    });
}

ScriptObject* copyAtThunk(ScriptObject* self, const Vector3* position, const Quaternion* rotation) {
    return callOnReceiver<ReflectedObject>(self, [=](ReflectedObject& object) {
        return getOrCreateScriptWrapper(instantiateObject(&object, *position, *rotation));
    });
}

ScriptObject* copyAtUnderParentThunk(ScriptObject* self, ScriptObject* parent, const Vector3* position,
                                     const Quaternion* rotation) {
    return copyUnder(self, parent, [=](ReflectedObject* object, TransformComponent* transform) {
        return instantiateObjectUnder(object, transform, *position, *rotation);
    });
}

ScriptString* nameThunk(ScriptObject* self) {
    return callOnReceiver<ReflectedObject>(self,
                                           [](ReflectedObject& object) { return newScriptStringUtf8(object.getName()); });
}

void setNameThunk(ScriptObject* self, ScriptString* name) {
    const EngineString text = ScriptStringArg(name).asStdString();
    callOnReceiver<ReflectedObject>(self, [&text](ReflectedObject& object) { object.setName(text.c_str()); });
}

int32_t flagBitsThunk(ScriptObject* self) {
    return callOnReceiver<ReflectedObject>(self, [](ReflectedObject& object) {
        return int32_t((object.getFlags() >> kScriptFlagBitsShift) & kScriptFlagBitsMask);
    });
}

uint8_t instanceExistsThunk(int32_t id) {
    return callStatic([id]() -> uint8_t {
        if (id == 0) return 0;
        lockObjectRegistry();
        const bool live = gInstanceIdIndex.find(id) != nullptr;
        unlockObjectRegistry();
        if (live) return 1;
        ObjectFileManager* files = getObjectFileManager();
        return scriptBoolResult(files != nullptr && files->hasStoredData(id));
    });
}

constexpr const char* kObjectCallNames[] = {
    "Engine.ReflectedObject::Destroy",
    "Engine.ReflectedObject::DestroyImmediate",
    "Engine.ReflectedObject::ToText",
    "Engine.ReflectedObject::Copy",
    "Engine.ReflectedObject::CopyUnder",
    "Engine.ReflectedObject::CopyAt",
    "Engine.ReflectedObject::CopyAtUnder",
    "Engine.ReflectedObject::GetName",
    "Engine.ReflectedObject::SetName",
    "Engine.ReflectedObject::GetFlagBits",
    "Engine.ReflectedObject::InstanceExists",
    nullptr,
};
const void* const kObjectCallFunctions[] = {
    reinterpret_cast<const void*>(&destroyThunk),
    reinterpret_cast<const void*>(&destroyImmediateThunk),
    reinterpret_cast<const void*>(&toTextThunk),
    reinterpret_cast<const void*>(&copyThunk),
    reinterpret_cast<const void*>(&copyUnderParentThunk),
    reinterpret_cast<const void*>(&copyAtThunk),
    reinterpret_cast<const void*>(&copyAtUnderParentThunk),
    reinterpret_cast<const void*>(&nameThunk),
    reinterpret_cast<const void*>(&setNameThunk),
    reinterpret_cast<const void*>(&flagBitsThunk),
    reinterpret_cast<const void*>(&instanceExistsThunk),
    nullptr,
};

}  // namespace

void registerObjectBindings() { registerInternalCalls(kObjectCallNames, kObjectCallFunctions); }

}  // namespace engine
