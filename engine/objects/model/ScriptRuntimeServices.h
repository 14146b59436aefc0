#pragma once
// What the object model needs of the script runtime: strong handles on script
// objects, detaching a script object from its native counterpart, the class
// and instance size of a script object (schema generation describes the
// script-side data of script components with them), integration order, the
// binding of loaded script components, attaching threads to the runtime, the
// script classes of script components with the rules they declare, script
// assets, the pre-unload notice and the heap walk of the unreferenced-object
// collection. The script runtime installs its implementation at start-up;
// without one, objects keep script handle 0, nothing is detached or attached,
// schemas describe no script-side data and every script path acts as if no
// script class existed. The operations with bodies answer that way by default.
//
// Threads: installed on the main thread before scripts run; the operations are
// called where the script counterpart of an object changes (the main thread),
// by schema generation on the thread that generates, and the thread attachment
// by the thread concerned.

#include <cstdint>

#include "objects/model/ClassDescriptor.h"
#include "objects/model/InstanceId.h"

namespace engine {

struct ClassDescriptor;
class ReflectedObject;

// The script-side counterpart of an engine object and its class; opaque to the object model.
class ScriptObject;
// A script class (the runtime's class of script objects); opaque to the object model.
class ScriptClass;
// The managed runtime's domain that threads attach to; opaque here.
class ScriptDomain;
// A method of a script class; opaque to the object model.
class ScriptMethod;
class EntityComponent;

// The heap walk's callbacks: a batch of live, reachable script objects of the
// walked class, and the hooks run before and after the walk.
using ScriptHeapWalkBatch = void (*)(ScriptObject* const* objects, int32_t count, void* context);
using ScriptHeapWalkHook = void (*)(void* context);
using ScriptHeapWalkHandle = void*;

class ScriptRuntimeServices {
public:
    // A strong handle that keeps the script object alive; -1 for a null object.
    virtual int32_t newScriptHandle(ScriptObject* scriptObject) = 0;
    // Releases a handle; -1 is ignored.
    virtual void freeScriptHandle(int32_t handle) = 0;
    // The script object no longer has a native counterpart (the runtime clears its native pointer).
    virtual void detachScriptObject(ScriptObject* scriptObject, int32_t mode) = 0;
    // The load-integration bucket the runtime's class-index table gives a class
    // index; 14 (no bucket of its own) by default.
    virtual int32_t integrationBucketForClass(int32_t classIndex) {
        (void)classIndex;
        return 14;
    }
    // The order key of a queued object in the script bucket: a script component's
    // execution order, else its class's order key. Smaller keys run first.
    virtual int32_t integrationOrderKey(InstanceId id, const ClassDescriptor* type) {
        (void)id;
        (void)type;
        return 0;
    }
    // A freshly loaded script component (class 114): stores the script asset's
    // id in its script field and binds it to the asset's script class (none when
    // the asset is null). Nothing by default.
    virtual void bindLoadedScriptComponent(ReflectedObject* component, InstanceId scriptAssetId,
                                           ReflectedObject* scriptAsset) {
        (void)component;
        (void)scriptAssetId;
        (void)scriptAsset;
    }
    // Writes a text naming the script component and, when its script asset
    // resolves, its script class, for messages. Nothing by default.
    virtual void describeScriptComponent(ReflectedObject* component, char* text, uint32_t capacity) {
        (void)component;
        if (capacity) text[0] = 0;
    }
    // The class of a script object; null when unknown.
    virtual ScriptClass* getScriptObjectClass(ScriptObject* scriptObject) {
        (void)scriptObject;
        return nullptr;
    }
    // The bytes of an instance's data, which begins at the script object's
    // address; 0 when unknown.
    virtual int32_t getScriptClassInstanceSize(ScriptClass* scriptClass) {
        (void)scriptClass;
        return 0;
    }

    // Threads that run script-facing work outside the main thread (the loading
    // thread) attach to the runtime's current domain and detach before they end.
    // A runtime without domains keeps these bodies: null and nothing.
    virtual ScriptDomain* getScriptDomain() { return nullptr; }
    // Attaches the calling thread to the domain.
    virtual void attachScriptThread(ScriptDomain* domain) { (void)domain; }
    // Detaches the calling thread again.
    virtual void detachScriptThread() {}
    // Script classes. requiredScriptTypes lists the classes a script class
    // declares as required components (types already turned into classes).
    virtual ScriptClass* scriptClassOfComponent(const EntityComponent* component) {
        (void)component;
        return nullptr;
    }
    virtual bool isScriptSubclassOf(const ScriptClass* scriptClass, const ScriptClass* base) {
        return scriptClass != nullptr && scriptClass == base;
    }
    virtual int32_t requiredScriptTypeCount(const ScriptClass* scriptClass) {
        (void)scriptClass;
        return 0;
    }
    virtual ScriptClass* requiredScriptTypeAt(const ScriptClass* scriptClass, int32_t index) {
        (void)scriptClass;
        (void)index;
        return nullptr;
    }
    virtual ScriptClass* singleInstanceBaseClass(const ScriptClass* scriptClass) {
        (void)scriptClass;
        return nullptr;
    }
    virtual const char* scriptClassName(const ScriptClass* scriptClass) {
        (void)scriptClass;
        return "";
    }
    virtual const char* scriptClassNamespace(const ScriptClass* scriptClass) {
        (void)scriptClass;
        return "";
    }
    // The engine assembly's answers about a script class: the class whose
    // components a new component of this class links to (null when none), the
    // class rule and the class information word. Null and 0 by default.
    virtual ScriptClass* linkedClassOf(ScriptClass* scriptClass) {
        (void)scriptClass;
        return nullptr;
    }
    virtual int32_t classRuleOf(ScriptClass* scriptClass) {
        (void)scriptClass;
        return 0;
    }
    virtual uintptr_t classInfoOf(ScriptClass* scriptClass) {
        (void)scriptClass;
        return 0;
    }
    // The script manager's script class of an engine class (null entries allowed).
    virtual ScriptClass* scriptClassForEngineClass(ClassId classId) {
        (void)classId;
        return nullptr;
    }

    // Script assets.
    virtual ReflectedObject* findScriptAssetForClass(const ScriptClass* scriptClass) {
        (void)scriptClass;
        return nullptr;
    }
    virtual ReflectedObject* findScriptAssetByName(const char* name) {
        (void)name;
        return nullptr;
    }
    virtual ScriptClass* scriptAssetClass(ReflectedObject* asset) {
        (void)asset;
        return nullptr;
    }
    // 0 when usable; -1 (no compiled information) to -6 otherwise.
    virtual int32_t scriptAssetStateCode(ReflectedObject* asset) {
        (void)asset;
        return -1;
    }
    // The asset's byte flag that picks one of the check-failure messages.
    virtual bool scriptAssetMessageFlag(ReflectedObject* asset) {
        (void)asset;
        return false;
    }

    // Script components. Giving a new component its script may destroy it
    // (callers check that it still exists).
    virtual void assignScriptToNewComponent(EntityComponent* component, ReflectedObject* asset,
                                            ScriptClass* scriptClass) {
        (void)component;
        (void)asset;
        (void)scriptClass;
    }
    virtual bool isNotDestroyable(const EntityComponent* component) {
        (void)component;
        return false;
    }
    virtual void notifyBeforeUnload(EntityComponent* component) { (void)component; }
    // The instance id of the component's script asset, 0 when none.
    virtual InstanceId scriptAssetIdOfComponent(const EntityComponent* component) {
        (void)component;
        return 0;
    }

    // The heap walk. Without a managed runtime a walk finds no script objects.
    virtual ScriptClass* engineObjectWrapperClass() { return nullptr; }
    virtual ReflectedObject* engineObjectOfWrapper(ScriptObject* wrapper) {
        (void)wrapper;
        return nullptr;
    }
    virtual ScriptHeapWalkHandle startScriptHeapWalk(ScriptClass* scriptClass, int32_t capacityHint,
                                                     ScriptHeapWalkBatch batch, void* context,
                                                     ScriptHeapWalkHook before, ScriptHeapWalkHook after) {
        (void)scriptClass;
        (void)capacityHint;
        (void)batch;
        (void)context;
        (void)before;
        (void)after;
        return nullptr;
    }
    virtual void addScriptHeapWalkRoot(ScriptObject* object, ScriptHeapWalkHandle handle) {
        (void)object;
        (void)handle;
    }
    // A script component's script object and the script objects of its pending invocations.
    virtual void addComponentHeapWalkRoots(EntityComponent* component, ScriptHeapWalkHandle handle) {
        (void)component;
        (void)handle;
    }
    virtual void runScriptHeapWalk(ScriptHeapWalkHandle handle) { (void)handle; }
    virtual void endScriptHeapWalk(ScriptHeapWalkHandle handle) { (void)handle; }

    // Cloning. The clone of a script component (class 114) takes its source's
    // script class before its state is copied: the class of the source's
    // script asset when that reference resolves, else the class recorded in
    // the source. Nothing by default.
    virtual void bindCloneToSourceClass(ReflectedObject* clone, ReflectedObject* source) {
        (void)clone;
        (void)source;
    }

    // Static calls by name (the scene-load method table). A runtime that finds
    // no class calls nothing. The class `className` of the namespace in the
    // assembly; null when there is none.
    virtual ScriptClass* findScriptClass(const char* assemblyName, const char* namespaceName, const char* className) {
        (void)assemblyName;
        (void)namespaceName;
        (void)className;
        return nullptr;
    }
    // A method of the class by name; a parameter count of -1 takes any count. Null when none.
    virtual ScriptMethod* findScriptMethod(ScriptClass* scriptClass, const char* methodName, int32_t parameterCount) {
        (void)scriptClass;
        (void)methodName;
        (void)parameterCount;
        return nullptr;
    }
    // Calls the method as a static one, without a target object or arguments;
    // the result is dropped. An exception inside the method is logged by the
    // call and does not leave it.
    virtual void invokeStaticScriptMethod(ScriptMethod* method) { (void)method; }

    // Rect layout transforms. After a rect transform's set-up and its subtree
    // requests the runtime's rect-transform callback runs with the object's
    // script wrapper as its one argument. Nothing by default.
    virtual void notifyRectTransform(ReflectedObject* rectTransform) { (void)rectTransform; }

    // Asset collections' loads by script type (loading/). A script type
    // handle is the script object that stands for a type; its class is what
    // the type tests compare. The wrapper is the script object through which
    // scripts see an engine object, made on first request. Without a runtime
    // neither exists.
    virtual ScriptClass* scriptClassFromType(ScriptObject* type) {
        (void)type;
        return nullptr;
    }
    virtual ScriptObject* getOrCreateScriptWrapper(ReflectedObject* object) {
        (void)object;
        return nullptr;
    }

    // The scene list's forwarders (loading/): the script class cache's
    // scene methods, called with scene values {handle} (0 for no scene) and
    // the load mode. A runtime without those methods calls nothing.
    virtual void onSceneUnloaded(int32_t sceneHandle) { (void)sceneHandle; }
    virtual void onSceneLoaded(int32_t sceneHandle, int32_t mode) {
        (void)sceneHandle;
        (void)mode;
    }
    virtual void onActiveSceneChanged(int32_t previousHandle, int32_t newHandle) {
        (void)previousHandle;
        (void)newHandle;
    }

    // The managed runtime's collection up to its newest generation, run when a
    // scene has replaced the previous ones. Nothing without a managed runtime.
    virtual void collectScriptGarbage() {}

    // Calls the method with one integer argument; the result is dropped and
    // an exception inside it is logged by the call. The frame calls the script
    // class cache's per-frame method with 1. Nothing without a managed runtime.
    virtual void invokeScriptMethodWithInteger(ScriptMethod* method, int32_t argument) {
        (void)method;
        (void)argument;
    }

protected:
    ~ScriptRuntimeServices() = default;
};

// Null until the script runtime installs itself.
ScriptRuntimeServices* getScriptRuntimeServices();
void installScriptRuntimeServices(ScriptRuntimeServices* services);

}  // namespace engine
