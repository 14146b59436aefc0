#pragma once
// The script runtime's services to the object model: strong handles on
// wrappers, detaching a wrapper from its engine object, wrappers on request,
// the script classes of engine classes, the engine assembly's answers about
// script classes, the domain threads attach to and the heap walk. Before the
// managed runtime is set up and after it is shut down there are no script
// objects: handles are -1, frees and detaches do nothing.
//
// Main thread: installed at start-up before scripts run.

#include "objects/model/ScriptRuntimeServices.h"

namespace engine {

class ScriptRuntime : public ScriptRuntimeServices {
public:
    int32_t newScriptHandle(ScriptObject* scriptObject) override;
    void freeScriptHandle(int32_t handle) override;
    void detachScriptObject(ScriptObject* scriptObject, int32_t mode) override;

    ScriptClass* linkedClassOf(ScriptClass* scriptClass) override;
    int32_t classRuleOf(ScriptClass* scriptClass) override;
    uintptr_t classInfoOf(ScriptClass* scriptClass) override;
    ScriptClass* scriptClassForEngineClass(ClassId classId) override;
    ScriptObject* getOrCreateScriptWrapper(ReflectedObject* object) override;
    ScriptClass* getScriptObjectClass(ScriptObject* scriptObject) override;
    // The class a script type object stands for, and the class test of the asset loads by type.
    ScriptClass* scriptClassFromType(ScriptObject* type) override;
    bool isScriptSubclassOf(const ScriptClass* scriptClass, const ScriptClass* base) override;
    ScriptClass* scriptClassOfComponent(const EntityComponent* component) override;
    ScriptDomain* getScriptDomain() override;
    ReflectedObject* findScriptAssetForClass(const ScriptClass* scriptClass) override;
    ReflectedObject* findScriptAssetByName(const char* name) override;
    ScriptClass* scriptAssetClass(ReflectedObject* asset) override;
    int32_t integrationBucketForClass(int32_t classIndex) override;
    int32_t integrationOrderKey(InstanceId id, const ClassDescriptor* type) override;
    void bindLoadedScriptComponent(ReflectedObject* component, InstanceId scriptAssetId,
                                   ReflectedObject* scriptAsset) override;
    void describeScriptComponent(ReflectedObject* component, char* text, uint32_t capacity) override;
    void notifyBeforeUnload(EntityComponent* component) override;
    void attachScriptThread(ScriptDomain* domain) override;
    void detachScriptThread() override;

    ScriptHeapWalkHandle startScriptHeapWalk(ScriptClass* scriptClass, int32_t capacityHint, ScriptHeapWalkBatch batch,
                                             void* context, ScriptHeapWalkHook before,
                                             ScriptHeapWalkHook after) override;
    void addScriptHeapWalkRoot(ScriptObject* object, ScriptHeapWalkHandle handle) override;
    void runScriptHeapWalk(ScriptHeapWalkHandle handle) override;
    void endScriptHeapWalk(ScriptHeapWalkHandle handle) override;

protected:
    ~ScriptRuntime() = default;
};

// The process's runtime object, installed into the object model (idempotent).
void installScriptRuntime();
// Takes it out again (the object model then has no script runtime).
void uninstallScriptRuntime();

}  // namespace engine
