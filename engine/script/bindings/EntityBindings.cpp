// The entity module: component queries, the transform, layer, tag and
// activity, added components, messages by method name to the entity's
// scripts, and creating and finding entities.

#include "core/containers/DynamicArray.h"
#include "core/log/Report.h"
#include "core/memory/LabelAllocator.h"
#include "math/Matrix4x4.h"
#include "objects/entities/EntityOperations.h"
#include "objects/entities/GameEntity.h"
#include "objects/entities/TagLayerManager.h"
#include "objects/model/ClassIds.h"
#include "objects/model/TypeRegistry.h"
#include "objects/transform/TransformComponent.h"
#include "script/bindings/BindingRegistration.h"
#include "script/bindings/InternalCallConventions.h"
#include "script/bindings/ScriptStringArg.h"
#include "script/bindings/ScriptTagNames.h"
#include "script/runtime/ScriptComponentLookup.h"
#include "script/runtime/ScriptMessages.h"
#include "script/runtime/ScriptObjectGlue.h"

namespace engine {
namespace {

// The shared route of the component getters below: it packs their choices into one ComponentQuery,
// with flags as 0 or 1, and returns what the lookup answers. The callers differ only in the
// arguments they fix, and the three bools in a row are easy to swap by mistake.
ScriptObject* runQuery(GameEntity& entity, ScriptTypeObject* type, bool recursive, bool single, bool includeInactive,
                       int32_t direction, bool typed, ScriptObject* list) {
    ComponentQuery query;
    query.entity = &entity;
    query.requestedType = type;
    // Only getComponentsThunk passes a list; the single-result getters leave it null.
    query.resultList = list;
    query.recursive = recursive ? 1 : 0;
    query.single = single ? 1 : 0;
    query.includeInactive = includeInactive ? 1 : 0;
    query.direction = direction;
    query.typedResult = typed ? 1 : 0;
    return findComponentsForScript(query);
}

ScriptObject* getComponentThunk(ScriptObject* self, ScriptTypeObject* type) {
    // Looks at this entity alone, for a single result, with inactive ones included. As the search
    // is not recursive, no direction is chosen and 0 is passed.
    return callOnReceiver<GameEntity>(
        self, [type](GameEntity& entity) { return runQuery(entity, type, false, true, true, 0, true, nullptr); });
}

// Searches downwards for a single result; the script decides whether inactive entities count.
ScriptObject* getComponentInChildrenThunk(ScriptObject* self, ScriptTypeObject* type, int32_t includeInactive) {
    return callOnReceiver<GameEntity>(self, [=](GameEntity& entity) {
        return runQuery(entity, type, true, true, scriptBoolArg(includeInactive), kComponentQueryDown, true, nullptr);
    });
}

ScriptObject* getComponentInParentsThunk(ScriptObject* self, ScriptTypeObject* type) {
    return callOnReceiver<GameEntity>(self, [type](GameEntity& entity) {
        // Searches upwards for a single result. Scripts have no say about inactive entities here:
        // they are always left out.
        return runQuery(entity, type, true, true, false, kComponentQueryUp, true, nullptr);
    });
}

// The general form behind the plural getters: single is off, and the script chooses the result
// type, the recursion, the direction and an optional list.
ScriptObject* getComponentsThunk(ScriptObject* self, ScriptTypeObject* type, int32_t typed, int32_t recursive,
                                 int32_t includeInactive, int32_t upwards, ScriptObject* list) {
    return callOnReceiver<GameEntity>(self, [=](GameEntity& entity) {
        // The script's order (typed, recursive, includeInactive, upwards) is not runQuery's order,
        // so the arguments are rearranged here; the fixed false is the single flag.
        return runQuery(entity, type, scriptBoolArg(recursive), false, scriptBoolArg(includeInactive),
                        scriptBoolArg(upwards) ? kComponentQueryUp : kComponentQueryDown, scriptBoolArg(typed), list);
    });
}

// Relies on the transform being the first component: only index 0 is examined, and an entity that
// has no components, or another kind in that place, gives null.
ScriptObject* transformThunk(ScriptObject* self) {
    return callOnReceiver<GameEntity>(self, [](GameEntity& entity) -> ScriptObject* {
        if (entity.componentCount() == 0) return nullptr;
        EntityComponent* first = entity.componentAt(0);
        if (first == nullptr || !first->isDerivedFrom(*TransformComponent::staticDescriptor())) return nullptr;
        // An existing wrapper is returned at once; one is asked for from the glue code only when
        // the component has none yet.
        if (ScriptObject* wrapper = first->getScriptObject()) return wrapper;
        return getOrCreateScriptWrapper(first);
    });
}

int32_t layerThunk(ScriptObject* self) {
    return callOnReceiver<GameEntity>(self, [](GameEntity& entity) { return entity.getLayer(); });
}

void setLayerThunk(ScriptObject* self, int32_t layer) {
    callOnReceiver<GameEntity>(self, [layer](GameEntity& entity) { entity.setLayer(layer); });
}

uint8_t activeSelfThunk(ScriptObject* self) {
    // This is the entity's own flag; activeInHierarchyThunk takes the parents into account as
    // well, so the two can differ.
    return callOnReceiver<GameEntity>(self, [](GameEntity& entity) { return scriptBoolResult(entity.isActive()); });
}

void setActiveThunk(ScriptObject* self, int32_t value) {
    callOnReceiver<GameEntity>(self, [value](GameEntity& entity) { entity.setActive(scriptBoolArg(value)); });
}

uint8_t activeInHierarchyThunk(ScriptObject* self) {
    return callOnReceiver<GameEntity>(self,
                                      [](GameEntity& entity) { return scriptBoolResult(entity.isActiveWithParents()); });
}

void setActiveRecursivelyThunk(ScriptObject* self, int32_t value) {
    callOnReceiver<GameEntity>(self, [value](GameEntity& entity) { entity.setActiveRecursive(scriptBoolArg(value)); });
}

// Compares tag ids, not text: the name is looked up once and its id is held against the entity's.
uint8_t compareTagThunk(ScriptObject* self, ScriptString* tag) {
    return callOnReceiver<GameEntity>(self, [tag](GameEntity& entity) -> uint8_t {
        const int32_t id = tagIdFromScriptName(tag);
        // A name without an id simply does not match; unlike in setTagThunk, nothing is reported.
        if (id < 0) return 0;
        return scriptBoolResult(entity.getTag() == id);
    });
}

ScriptObject* addComponentThunk(ScriptObject* self, ScriptTypeObject* type) {
    return callOnReceiver<GameEntity>(self,
                                      [type](GameEntity& entity) { return addComponentByTypeForScript(entity, type); });
}

ScriptObject* componentByNameThunk(ScriptObject* self, ScriptString* name) {
    // The text is converted before the receiver call and borrowed by the lambda, so the pointer
    // from c_str stays valid for the whole lookup.
    const EngineString text = ScriptStringArg(name).asStdString();
    return callOnReceiver<GameEntity>(
        self, [&text](GameEntity& entity) { return findComponentByNameForScript(entity, text.c_str()); });
}

ScriptObject* addComponentByNameThunk(ScriptObject* self, ScriptString* name) {
    const EngineString text = ScriptStringArg(name).asStdString();
    return callOnReceiver<GameEntity>(
        self, [&text](GameEntity& entity) { return addComponentByNameForScript(entity, text.c_str()); });
}

// Keeps the entity's old tag on every failure: a null name and an unknown name are each reported
// against the entity, and only a known name reaches setTag.
void setTagThunk(ScriptObject* self, ScriptString* tag) {
    // The argument object is kept, not just its text, because only it can tell a null string from
    // an empty one.
    const ScriptStringArg text(tag);
    callOnReceiver<GameEntity>(self, [&text](GameEntity& entity) {
        if (text.isNull()) {
            reportError("An entity's tag can not be set to null", 0, __FILE__, __LINE__, kReportError,
                        entity.getInstanceId());
            return;
        }
        const EngineString name = text.asStdString();
        TagLayerManager* manager = scriptTagLayerManager();
        // A missing manager gives -1 and so ends in the same report as an undefined tag.
        const int32_t id = manager != nullptr ? manager->tagIdForName(name) : -1;
        if (id < 0) {
            const StdString message = StdString("Tag: ") + name.c_str() + " is not defined.";
            reportError(message.c_str(), 0, __FILE__, __LINE__, kReportError, entity.getInstanceId());
            return;
        }
        // The cast to 16 bits is right only after the negative case has left: -1 would otherwise
        // become 65535 and be stored as a tag.
        entity.setTag(uint16_t(id));
    });
}

// Returns the name of the entity's tag. A tag without a name raises a script error and returns
// null.
ScriptString* tagThunk(ScriptObject* self) {
    return callOnReceiver<GameEntity>(self, [](GameEntity& entity) -> ScriptString* {
        TagLayerManager* manager = scriptTagLayerManager();
        const char* name = manager != nullptr ? manager->tagNameForId(entity.getTag()).c_str() : "";
        // An empty name stands for both cases, a missing manager and a tag id that has no name, so
        // one test covers them.
        if (*name == '\0') {
            raiseEngineScriptError("The entity's tag has no name");
            return nullptr;
        }
        return newScriptStringUtf8(name);
    });
}

using SendByText = bool (*)(GameEntity&, const EngineString&, ScriptObject*, int32_t);

// The sending function is a template argument, not a runtime one, so each of the three ways to
// send becomes a function with its own address, as the call table needs, while the conversion is
// written once.
template <SendByText Send>
void sendThunk(ScriptObject* self, ScriptString* methodName, ScriptObject* argument, int32_t options) {
    const EngineString name = ScriptStringArg(methodName).asStdString();
    // The bool that Send returns is dropped, so scripts do not learn from this call whether
    // anything received the message.
    callOnReceiver<GameEntity>(self, [&](GameEntity& entity) { Send(entity, name, argument, options); });
}

// Gives an existing script object its native entity. It runs through callStatic rather than
// callOnReceiver because self is bound to its entity only at the end of this call.
void createEntityThunk(ScriptObject* self, ScriptString* name) {
    const ScriptStringArg text(name);
    callStatic([&] {
        const EngineString converted = text.asStdString();
        // Null and empty names are kept apart: null is passed on as a null pointer, while an empty
        // string goes through as empty text. The converted text is a named local so that its
        // pointer stays valid during the call.
        GameEntity* entity = createEntityForScript(text.isNull() ? nullptr : converted.c_str());
        // The binding is skipped when no entity was made or when there is no script object to
        // bind.
        if (entity != nullptr && self != nullptr) bindWrapperToNative(self, entity);
    });
}

ScriptObject* findEntityThunk(ScriptString* path) {
    const EngineString text = ScriptStringArg(path).asStdString();
    return callStatic([&text]() -> ScriptObject* {
        TransformComponent* found = findTransformByAbsolutePath(text.c_str());
        // The search works on transforms, so the result is turned into its entity before wrapping;
        // a path that matches nothing gives null.
        return found != nullptr ? getOrCreateScriptWrapper(found->getEntity()) : nullptr;
    });
}

// Distinguishes two empty outcomes: an undefined tag returns null, while a defined tag that no
// entity carries returns an array of length 0.
ScriptArray* findEntitiesWithTagThunk(ScriptString* tag) {
    return callStatic([tag]() -> ScriptArray* {
        const int32_t id = tagIdFromScriptName(tag);
        if (id < 0) return nullptr;
        DynamicArray<GameEntity*> entities(kMemSmallArray);
        // The entities are gathered natively first, because the script array needs its final
        // length when it is made.
        collectEntitiesWithTag(uint16_t(id), entities);
        ScriptClass* entityClass = getScriptClassForNativeType(findClassById(kClassIdGameEntity));
        ScriptArray* array = newScriptArray(entityClass, int32_t(kScriptArrayRefSize), int32_t(entities.size()));
        if (array == nullptr) return nullptr;
        for (int32_t i = 0; i < int32_t(entities.size()); ++i) {
            // Wrappers are obtained one at a time and stored at once, in the order in which the
            // entities were collected.
            scriptArraySetRef(array, i, getOrCreateScriptWrapper(entities[i]));
        }
        return array;
    });
}

// Writes through the caller's pointer, which must have room for four floats; it needs no receiver
// and touches no engine state.
void fourOnesThunk(float* out) {
    for (int32_t i = 0; i < 4; ++i) out[i] = 1.0f;
}

// The matrix is returned through an out pointer, so the caller provides the storage for all
// sixteen elements.
void identityMatrixThunk(Matrix4x4* out) { *out = Matrix4x4::identity(); }

// Paired by position with the function table below, 25 entries each before the closing null. An
// entry inserted in only one table shifts every later call onto the wrong function.
constexpr const char* kEntityCallNames[] = {
    "Engine.GameEntity::GetComponent",
    "Engine.GameEntity::GetComponentInChildren",
    "Engine.GameEntity::GetComponentInParent",
    "Engine.GameEntity::GetComponentsOfType",
    "Engine.GameEntity::GetTransform",
    "Engine.GameEntity::GetLayer",
    "Engine.GameEntity::SetLayer",
    "Engine.GameEntity::GetActiveSelf",
    "Engine.GameEntity::SetActive",
    "Engine.GameEntity::GetActiveInHierarchy",
    "Engine.GameEntity::SetActiveRecursively",
    "Engine.GameEntity::CompareTag",
    "Engine.GameEntity::AddComponent",
    "Engine.GameEntity::GetComponentByName",
    "Engine.GameEntity::AddComponentByName",
    "Engine.GameEntity::SetTag",
    "Engine.GameEntity::GetTag",
    "Engine.GameEntity::SendMessageUpwards",
    "Engine.GameEntity::SendMessage",
    "Engine.GameEntity::BroadcastMessage",
    "Engine.GameEntity::CreateEntity",
    "Engine.GameEntity::Find",
    "Engine.GameEntity::FindEntitiesWithTag",
    "Engine.GameEntity::GetFourOnes",
    "Engine.GameEntity::GetIdentityMatrix",
    nullptr,
};
// The three sendThunk entries share one signature, so mixing up their order would still run and
// quietly send messages the wrong way; keep them as upwards, plain, broadcast, like the names.
const void* const kEntityCallFunctions[] = {
    reinterpret_cast<const void*>(&getComponentThunk),
    reinterpret_cast<const void*>(&getComponentInChildrenThunk),
    reinterpret_cast<const void*>(&getComponentInParentsThunk),
    reinterpret_cast<const void*>(&getComponentsThunk),
    reinterpret_cast<const void*>(&transformThunk),
    reinterpret_cast<const void*>(&layerThunk),
    reinterpret_cast<const void*>(&setLayerThunk),
    reinterpret_cast<const void*>(&activeSelfThunk),
    reinterpret_cast<const void*>(&setActiveThunk),
    reinterpret_cast<const void*>(&activeInHierarchyThunk),
    reinterpret_cast<const void*>(&setActiveRecursivelyThunk),
    reinterpret_cast<const void*>(&compareTagThunk),
    reinterpret_cast<const void*>(&addComponentThunk),
    reinterpret_cast<const void*>(&componentByNameThunk),
    reinterpret_cast<const void*>(&addComponentByNameThunk),
    reinterpret_cast<const void*>(&setTagThunk),
    reinterpret_cast<const void*>(&tagThunk),
    reinterpret_cast<const void*>(&sendThunk<&sendScriptMessageUpwardsByText>),
    reinterpret_cast<const void*>(&sendThunk<&sendScriptMessageByText>),
    reinterpret_cast<const void*>(&sendThunk<&broadcastScriptMessageByText>),
    reinterpret_cast<const void*>(&createEntityThunk),
    reinterpret_cast<const void*>(&findEntityThunk),
    reinterpret_cast<const void*>(&findEntitiesWithTagThunk),
    reinterpret_cast<const void*>(&fourOnesThunk),
    reinterpret_cast<const void*>(&identityMatrixThunk),
    nullptr,
};

}  // namespace

// Passes both tables together; they carry no count, only their closing null entries.
void registerEntityBindings() { registerInternalCalls(kEntityCallNames, kEntityCallFunctions); }

}  // namespace engine
