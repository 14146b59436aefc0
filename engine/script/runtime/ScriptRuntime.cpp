#include "script/runtime/ScriptRuntime.h"

#include "script/runtime/ScriptHeapWalk.h"

namespace engine {

namespace {

class ProcessScriptRuntime final : public ScriptRuntime {};

ProcessScriptRuntime gScriptRuntime;

}  // namespace

int32_t ScriptRuntime::newScriptHandle(ScriptObject*) { return -1; }

void ScriptRuntime::freeScriptHandle(int32_t) {}

void ScriptRuntime::detachScriptObject(ScriptObject*, int32_t) {}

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
    if (getScriptRuntimeServices() == &gScriptRuntime) installScriptRuntimeServices(nullptr);
}

}  // namespace engine
