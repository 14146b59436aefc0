#pragma once
// The glue between engine objects and their script wrappers. Every engine
// object a script sees has at most one wrapper, created on first request and
// kept alive by a strong handle in the object; destroying the object clears
// the wrapper's engine pointer, so later internal calls on it raise the
// null-reference exception. Native classes map to the script classes that
// stand for them (the script manager's table, filled at each load) and back.
// And the object services scripts reach through the glue: finding objects and
// components, standalone script objects, destruction and unloading, adding
// components and entities.
//
// Threads: binding takes the object registry's lock, so two threads asking
// for one object's wrapper get the same one; the rest runs on the calling
// thread, normally the main thread. Failures are reported and give null or
// change nothing; none raises a script exception.

#include <cstdint>

#include "objects/model/InstanceId.h"
#include "script/runtime/ScriptWrappers.h"

namespace engine {

class GameEntity;
struct ClassDescriptor;
class ReflectedObject;

// The engine assembly's base classes, looked up after each load.
struct EngineScriptBaseClasses {
    // Engine.ReflectedObject: every wrapper class derives from it.
    ScriptClass* objectBase = nullptr;
    // Engine.ScriptComponent: game scripts on entities.
    ScriptClass* behaviourBase = nullptr;
    // Engine.StandaloneScript: game scripts without an entity.
    ScriptClass* standaloneBase = nullptr;
};
EngineScriptBaseClasses& engineScriptBaseClasses();

// The engine object in a wrapper's first field; null for null.
inline ReflectedObject* scriptWrapperEngineObject(ScriptObject* wrapper) {
    if (wrapper == nullptr) return nullptr;
    return *reinterpret_cast<ReflectedObject**>(reinterpret_cast<char*>(wrapper) + kScriptWrapperNativeOffset);
}
inline void setScriptWrapperEngineObject(ScriptObject* wrapper, void* object) {
    *reinterpret_cast<void**>(reinterpret_cast<char*>(wrapper) + kScriptWrapperNativeOffset) = object;
}

ScriptObject* getOrCreateScriptWrapper(ReflectedObject* object);
ScriptObject* getOrCreateScriptWrapperForId(InstanceId id);
// Under the object registry's lock: an object that has a wrapper keeps it
// (the new one stays unbound); else the new one is bound. The object's wrapper.
ScriptObject* bindWrapperToNative(ScriptObject* wrapper, ReflectedObject* object);
InstanceId getInstanceIdFromScriptWrapper(ScriptObject* wrapper);
// The first class of the descriptor and its bases that has a script class.
ScriptClass* scriptClassForNativeClass(const ClassDescriptor* descriptor);
// Exactly this class's entry, no base walk.
ScriptClass* getScriptClassForNativeType(const ClassDescriptor* descriptor);
const ClassDescriptor* nativeClassForScriptClass(ScriptClass* scriptClass);
ScriptArray* newScriptArrayOf(ScriptObject* const* objects, int32_t count, ScriptClass* elementClass);
// A record whose first word is a ScriptHandle.
ScriptObject* getOrCreatePlainRecordWrapper(void* record, ScriptClass* scriptClass);
ScriptObject* newScriptObjectLogged(ScriptClass* scriptClass);

// Mode 0: objects not hidden from scripts (flags bit 15); 1: of those, the
// active ones; 2: all.
ScriptArray* findObjectsOfTypeForScript(ScriptTypeObject* type, int32_t mode);
bool isObjectActiveForScript(ReflectedObject& object);
ScriptObject* findComponentByNameForScript(GameEntity& entity, const char* name);
ScriptObject* createStandaloneScriptObject(ScriptTypeObject* type, bool finish);
ScriptObject* createStandaloneScriptObjectByName(const char* name);
void bindOrphanStandaloneScript(ScriptObject* scriptObject);
struct ScriptDestroyRequest {
    InstanceId id;
    float delaySeconds;
};
void destroyObjectFromScript(ScriptDestroyRequest request);
void destroyObjectImmediateFromScript(ReflectedObject* object);
void unloadAssetFromScript(ReflectedObject* object);
bool isExcludedCoreClass(ScriptClass* scriptClass);
ScriptClass* findFirstPlainBaseClass(ScriptClass* scriptClass, ScriptClass* limitClass);
ScriptObject* addComponentByNameForScript(GameEntity& entity, const char* className);
ScriptObject* addComponentByTypeForScript(GameEntity& entity, ScriptTypeObject* type);
// A null name takes the default; the entity has the default components.
GameEntity* createEntityForScript(const char* name);
inline constexpr const char kDefaultScriptEntityName[] = "New Entity";

// The three questions the engine asks its assembly about a script class.
ScriptClass* scriptLinkedClassOf(ScriptClass* scriptClass);
int32_t scriptClassRuleOf(ScriptClass* scriptClass);
uintptr_t scriptClassInfoOf(ScriptClass* scriptClass);

}  // namespace engine
