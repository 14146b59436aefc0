/*
 * Carries one walk over script objects through start, add roots, run and end, all on one opaque
 * handle. Starting allocates the record and, if a script runtime is installed, a tracer that does
 * the traversal; running goes to that tracer or, without one, calls just the two hooks. Roots must
 * be added before the run, and the end call frees both record and tracer.
 */
#include "script/runtime/ScriptHeapWalk.h"

#include <new>

#include "core/memory/Memory.h"
#include "script/runtime/ScriptApi.h"
#include "script/runtime/ScriptReferenceTracer.h"

namespace engine {

namespace {

struct ScriptHeapWalk {
    ScriptClass* scriptClass;
    ScriptHeapWalkBatch batch;
    void* context;
    ScriptHeapWalkHook before;
    ScriptHeapWalkHook after;
    int32_t rootCount;
    // The managed heap's tracer once a runtime is installed; null before.
    ScriptReferenceTracer* tracer;
};

}  // namespace

ScriptHeapWalkHandle startScriptHeapWalk(ScriptClass* scriptClass, int32_t capacityHint, ScriptHeapWalkBatch batch,
                                         void* context, ScriptHeapWalkHook before, ScriptHeapWalkHook after) {
    void* block = memAllocate(sizeof(ScriptHeapWalk), alignof(ScriptHeapWalk), kMemManagers, 0, ENGINE_MEM_SITE);
    // Decided once: a runtime installed after this point gives the walk no tracer.
    ScriptReferenceTracer* tracer =
        installedScriptApi() != nullptr
            ? createScriptReferenceTracer(scriptClass, capacityHint, batch, context, before, after)
            : nullptr;
    return new (block) ScriptHeapWalk{scriptClass, batch, context, before, after, 0, tracer};
}

void addScriptHeapWalkRoot(ScriptObject* object, ScriptHeapWalkHandle handle) {
    if (object == nullptr || handle == nullptr) return;
    auto* walk = static_cast<ScriptHeapWalk*>(handle);
    // Counted before the tracer is involved, so an object added twice counts as two, and roots
    // count without a tracer too.
    ++walk->rootCount;
    addScriptTracerRoot(object, walk->tracer);
}

void runScriptHeapWalk(ScriptHeapWalkHandle handle) {
    auto* walk = static_cast<ScriptHeapWalk*>(handle);
    if (walk == nullptr) return;
    if (walk->tracer != nullptr) {
        runScriptReferenceTracer(walk->tracer);
        return;
    }
    if (walk->before != nullptr) walk->before(walk->context);
    // No managed runtime: no reachable script object of the class to report.
    if (walk->after != nullptr) walk->after(walk->context);
}

void endScriptHeapWalk(ScriptHeapWalkHandle handle) {
    if (handle == nullptr) return;
    // The tracer goes first, because the pointer to it lives in the record freed below.
    freeScriptReferenceTracer(static_cast<ScriptHeapWalk*>(handle)->tracer);
    static_cast<ScriptHeapWalk*>(handle)->~ScriptHeapWalk();
    memFree(handle, kMemManagers);
}

int32_t scriptHeapWalkRootCount(ScriptHeapWalkHandle handle) {
    return handle != nullptr ? static_cast<ScriptHeapWalk*>(handle)->rootCount : 0;
}

}  // namespace engine
