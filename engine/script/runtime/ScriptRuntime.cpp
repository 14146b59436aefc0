/*
 * Answers the engine's script service calls by passing them to the glue, the script manager, the
 * heap walk or a script component. One shared instance is installed as the service and taken out
 * again at the end. Many methods first test whether the runtime is set up and otherwise give null,
 * false or -1 or do nothing, so callers may still ask before set-up and after shut-down. Methods
 * that take a component check its class descriptor before casting it to ScriptComponent.
 */
#include "script/runtime/ScriptRuntime.h"

#include <algorithm>
#include <cstring>

#include "core/text/Format.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "script/runtime/ScriptApi.h"
#include "script/runtime/ScriptAsset.h"
#include "script/runtime/ScriptComponent.h"
#include "script/runtime/ScriptHeapWalk.h"
#include "script/runtime/ScriptManager.h"
#include "script/runtime/ScriptObjectGlue.h"
#include "script/runtime/ScriptWrappers.h"

namespace engine {

namespace {

class ProcessScriptRuntime final : public ScriptRuntime {};

// Its address also serves as identity: uninstallScriptRuntime compares the installed services with
// it.
ProcessScriptRuntime gScriptRuntime;

}  // namespace

// The -1 given when no handle can be made is ignored by freeScriptHandle, so a caller can store
// the result and free it later without a test.
int32_t ScriptRuntime::newScriptHandle(ScriptObject* scriptObject) {
    if (scriptObject == nullptr || !isScriptRuntimeSetUp()) return -1;
    // The engine:: prefix is needed in this and similar methods: without it the name would find
    // the member itself, which would call itself without end.
    return engine::newScriptHandle(scriptObject);
}

void ScriptRuntime::freeScriptHandle(int32_t handle) {
    // After the shut-down the runtime's handles are gone with it.
    if (handle <= 0 || !isScriptRuntimeSetUp()) return;
    engine::freeScriptHandle(handle);
}

// Clears the wrapper's engine pointer and leaves the handle, the unused second argument, alone.
// The null test matters because the setter writes through the wrapper without checking it.
void ScriptRuntime::detachScriptObject(ScriptObject* scriptObject, int32_t) {
    if (scriptObject == nullptr || !isScriptRuntimeSetUp()) return;
    setScriptWrapperEngineObject(scriptObject, nullptr);
}

ScriptClass* ScriptRuntime::linkedClassOf(ScriptClass* scriptClass) { return scriptLinkedClassOf(scriptClass); }
int32_t ScriptRuntime::classRuleOf(ScriptClass* scriptClass) { return scriptClassRuleOf(scriptClass); }
uintptr_t ScriptRuntime::classInfoOf(ScriptClass* scriptClass) { return scriptClassInfoOf(scriptClass); }

// Asks for the entry of exactly this class, so a base class's script class is not given in its
// place. Without a type registry the answer is null.
ScriptClass* ScriptRuntime::scriptClassForEngineClass(ClassId classId) {
    const TypeRegistry* registry = getTypeRegistry();
    return registry != nullptr ? getScriptClassForNativeType(registry->findById(classId)) : nullptr;
}

ScriptObject* ScriptRuntime::getOrCreateScriptWrapper(ReflectedObject* object) {
    return isScriptRuntimeSetUp() ? engine::getOrCreateScriptWrapper(object) : nullptr;
}

ScriptClass* ScriptRuntime::scriptClassFromType(ScriptObject* type) {
    return type != nullptr && isScriptRuntimeSetUp()
               ? getScriptClassFromType(reinterpret_cast<ScriptTypeObject*>(type))
               : nullptr;
}

bool ScriptRuntime::isScriptSubclassOf(const ScriptClass* scriptClass, const ScriptClass* base) {
    if (scriptClass == nullptr || base == nullptr) return false;
    // Equal classes are answered before the runtime is asked, so this case is true even when the
    // runtime is not set up.
    if (scriptClass == base) return true;
    return isScriptRuntimeSetUp() &&
           engine::isScriptSubclassOf(const_cast<ScriptClass*>(scriptClass), const_cast<ScriptClass*>(base));
}

ScriptClass* ScriptRuntime::getScriptObjectClass(ScriptObject* scriptObject) {
    return scriptObject != nullptr && isScriptRuntimeSetUp() ? engine::getScriptObjectClass(scriptObject) : nullptr;
}

ScriptClass* ScriptRuntime::scriptClassOfComponent(const EntityComponent* component) {
    // This test is what makes the cast below valid; a component of another class has no script
    // class to give.
    if (component == nullptr || !component->isDerivedFrom(*ScriptComponent::staticDescriptor())) return nullptr;
    return static_cast<const ScriptComponent*>(component)->scriptClass();
}

// Threads attach to the root domain: script domains come and go with reloads.
ScriptDomain* ScriptRuntime::getScriptDomain() { return isScriptRuntimeSetUp() ? scriptApi().rootDomain() : nullptr; }

// A null domain is ignored, so the null that getScriptDomain gives before set-up can be passed
// straight on.
void ScriptRuntime::attachScriptThread(ScriptDomain* domain) {
    if (domain != nullptr && isScriptRuntimeSetUp()) engine::attachScriptThread(domain);
}

void ScriptRuntime::detachScriptThread() {
    if (!isScriptRuntimeSetUp()) return;
    // A thread with no current script thread has nothing to detach, and the call does nothing.
    if (ScriptThread* thread = getCurrentScriptThread()) engine::detachScriptThread(thread);
}

// The handle returned here is what the three methods below take, to add roots, run the walk and
// end it.
ScriptHeapWalkHandle ScriptRuntime::startScriptHeapWalk(ScriptClass* scriptClass, int32_t capacityHint,
                                                        ScriptHeapWalkBatch batch, void* context,
                                                        ScriptHeapWalkHook before, ScriptHeapWalkHook after) {
    return engine::startScriptHeapWalk(scriptClass, capacityHint, batch, context, before, after);
}

void ScriptRuntime::addScriptHeapWalkRoot(ScriptObject* object, ScriptHeapWalkHandle handle) {
    engine::addScriptHeapWalkRoot(object, handle);
}

void ScriptRuntime::runScriptHeapWalk(ScriptHeapWalkHandle handle) { engine::runScriptHeapWalk(handle); }

void ScriptRuntime::endScriptHeapWalk(ScriptHeapWalkHandle handle) { engine::endScriptHeapWalk(handle); }

void installScriptRuntime() { installScriptRuntimeServices(&gScriptRuntime); }

void uninstallScriptRuntime() {
    // Removes the services only while this instance is the installed one, so services installed by
    // someone else stay in place.
    if (getScriptRuntimeServices() == &gScriptRuntime) installScriptRuntimeServices(nullptr);
}

ReflectedObject* ScriptRuntime::findScriptAssetForClass(const ScriptClass* scriptClass) {
    return engine::findScriptAssetForClass(const_cast<ScriptClass*>(scriptClass));
}

ReflectedObject* ScriptRuntime::findScriptAssetByName(const char* name) {
    ScriptManager* manager = getScriptManager();
    return manager != nullptr ? engine::findScriptAssetByName(manager->scriptAssets(), name) : nullptr;
}

ScriptClass* ScriptRuntime::scriptAssetClass(ReflectedObject* asset) {
    ScriptAsset* script = asScriptAsset(asset);
    return script != nullptr ? script->scriptClass() : nullptr;
}

int32_t ScriptRuntime::integrationBucketForClass(int32_t classIndex) { return classBucketOverride(classIndex); }

// A script component's order is read from the object itself, other classes' order from a table
// indexed by class. Where neither has an answer the key is 0.
int32_t ScriptRuntime::integrationOrderKey(InstanceId id, const ClassDescriptor* type) {
    if (type != nullptr && type->isDerivedFrom(*ScriptComponent::staticDescriptor())) {
        ReflectedObject* object = findLiveObject(id);
        // The cast rests on `type` being the class of the object behind `id`. An id with no live
        // object gives 0.
        return object != nullptr ? static_cast<ScriptComponent*>(object)->executionOrder() : 0;
    }
    DynamicArray<ClassIntegrationOrder>* orders = getClassIntegrationOrderTable();
    const int32_t index = type != nullptr ? int32_t(type->classIndex) : -1;
    // A null type has become index -1 and ends here, as does a class beyond the table: index 7 in
    // a table of 5 gives 0.
    if (orders == nullptr || index < 0 || index >= orders->size()) return 0;
    return (*orders)[index].integrationOrder;
}

void ScriptRuntime::bindLoadedScriptComponent(ReflectedObject* component, InstanceId scriptAssetId,
                                              ReflectedObject* scriptAsset) {
    if (component == nullptr || !component->isDerivedFrom(*ScriptComponent::staticDescriptor())) return;
    ScriptComponent* script = static_cast<ScriptComponent*>(component);
    // The asset's id is stored even when the asset itself is null or not a script asset, so the
    // component keeps its reference while it is bound to a null class.
    script->scriptReference() = ObjectReference{scriptAssetId};
    ScriptAsset* asset = asScriptAsset(scriptAsset);
    script->bindScriptClass(asset != nullptr ? asset->scriptClass() : nullptr, nullptr, asset);
}

void ScriptRuntime::notifyBeforeUnload(EntityComponent* component) {
    if (component != nullptr && component->isDerivedFrom(*ScriptComponent::staticDescriptor())) {
        static_cast<ScriptComponent*>(component)->notifyBeforeUnload();
    }
}

void ScriptRuntime::describeScriptComponent(ReflectedObject* component, char* text, uint32_t capacity) {
    // Must come first: with no room even the terminator cannot be written, and capacity - 1 below
    // would wrap around.
    if (capacity == 0) return;
    // Leaves an empty string for the caller when the component is null or not a script component.
    text[0] = 0;
    if (component == nullptr || !component->isDerivedFrom(*ScriptComponent::staticDescriptor())) return;
    ScriptComponent* script = static_cast<ScriptComponent*>(component);
    const char* name = script->getName();
    StdString described = formatString("the script component '%s'", name != nullptr ? name : "");
    const StdString className = script->scriptFullName();
    if (!className.empty()) described += formatString(" of script class '%s'", className.c_str());
    // One byte is kept for the terminator. For a component named Door without a script class the
    // text has 27 bytes; a capacity of 16 copies 15 of them, "the script comp", and puts the zero
    // at index 15. The cut counts bytes, so it can fall inside a multi-byte character.
    const uint32_t length = std::min<uint32_t>(uint32_t(described.size()), capacity - 1);
    std::memcpy(text, described.data(), length);
    text[length] = 0;
}

}  // namespace engine
