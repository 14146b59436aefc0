#pragma once
// The script runtime's services to the object model. Without an embedded
// managed runtime there are no script objects: handles are -1, nothing is
// detached and no script class exists; the heap walk runs and finds nothing.
//
// Main thread: installed at start-up before scripts run.

#include "objects/model/ScriptRuntimeServices.h"

namespace engine {

class ScriptRuntime : public ScriptRuntimeServices {
public:
    int32_t newScriptHandle(ScriptObject* scriptObject) override;
    void freeScriptHandle(int32_t handle) override;
    void detachScriptObject(ScriptObject* scriptObject, int32_t mode) override;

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
