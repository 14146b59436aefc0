// The lookup module: the script class of a class id, primitive objects and
// the first entity with a tag.

#include "core/log/Report.h"
#include "objects/entities/EntityOperations.h"
#include "objects/entities/GameEntity.h"
#include "objects/model/TypeRegistry.h"
#include "script/bindings/BindingRegistration.h"
#include "script/bindings/InternalCallConventions.h"
#include "script/runtime/ScriptWrappers.h"
#include "script/bindings/ScriptTagNames.h"
#include "script/runtime/ScriptObjectGlue.h"

namespace engine {
namespace {

// The reflection type of the script class mapped to the class id; null for
// an id that is not registered or has no script class.
ScriptObject* scriptClassOfClassIdThunk(int32_t classId) {
    return callStatic([classId]() -> ScriptObject* {
        const ClassDescriptor* descriptor = findClassById(ClassId(classId));
        if (descriptor == nullptr) return nullptr;
        return reinterpret_cast<ScriptObject*>(getScriptTypeObject(getScriptClassForNativeType(descriptor)));
    });
}

// This engine builds no primitive objects (their meshes are not part of it):
// the call says so once and answers null.
ScriptObject* createPrimitiveThunk(int32_t) {
    return callStatic([]() -> ScriptObject* {
        reportOnce("Primitive objects are not available in this engine", kReportWarning, 0);
        return nullptr;
    });
}

ScriptObject* firstEntityWithTagThunk(ScriptString* tag) {
    return callStatic([tag]() -> ScriptObject* {
        const int32_t id = tagIdFromScriptName(tag);
        if (id < 0) return nullptr;
        return getOrCreateScriptWrapper(findEntityWithTag(uint16_t(id)));
    });
}

constexpr const char* kLookupCallNames[] = {
    "Engine.EngineLookup::ScriptTypeOfClassId",
    "Engine.EngineLookup::CreatePrimitive",
    "Engine.EngineLookup::FindEntityWithTag",
    nullptr,
};
const void* const kLookupCallFunctions[] = {
    reinterpret_cast<const void*>(&scriptClassOfClassIdThunk),
    reinterpret_cast<const void*>(&createPrimitiveThunk),
    reinterpret_cast<const void*>(&firstEntityWithTagThunk),
    nullptr,
};

}  // namespace

void registerLookupBindings() { registerInternalCalls(kLookupCallNames, kLookupCallFunctions); }

}  // namespace engine
