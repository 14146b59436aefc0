#include "script/runtime/ScriptHeapWalk.h"

#include <new>

#include "core/memory/Memory.h"

namespace engine {

namespace {

struct ScriptHeapWalk {
    ScriptClass* scriptClass;
    ScriptHeapWalkBatch batch;
    void* context;
    ScriptHeapWalkHook before;
    ScriptHeapWalkHook after;
    int32_t rootCount;
};

}  // namespace

ScriptHeapWalkHandle startScriptHeapWalk(ScriptClass* scriptClass, int32_t capacityHint, ScriptHeapWalkBatch batch,
                                         void* context, ScriptHeapWalkHook before, ScriptHeapWalkHook after) {
    (void)capacityHint;
    void* block = memAllocate(sizeof(ScriptHeapWalk), alignof(ScriptHeapWalk), kMemManagers, 0, ENGINE_MEM_SITE);
    return new (block) ScriptHeapWalk{scriptClass, batch, context, before, after, 0};
}

void addScriptHeapWalkRoot(ScriptObject* object, ScriptHeapWalkHandle handle) {
    if (object == nullptr || handle == nullptr) return;
    ++static_cast<ScriptHeapWalk*>(handle)->rootCount;
}

void runScriptHeapWalk(ScriptHeapWalkHandle handle) {
    auto* walk = static_cast<ScriptHeapWalk*>(handle);
    if (walk == nullptr) return;
    if (walk->before != nullptr) walk->before(walk->context);
    // No managed heap: no reachable script object of the class to report.
    if (walk->after != nullptr) walk->after(walk->context);
}

void endScriptHeapWalk(ScriptHeapWalkHandle handle) {
    if (handle == nullptr) return;
    static_cast<ScriptHeapWalk*>(handle)->~ScriptHeapWalk();
    memFree(handle, kMemManagers);
}

int32_t scriptHeapWalkRootCount(ScriptHeapWalkHandle handle) {
    return handle != nullptr ? static_cast<ScriptHeapWalk*>(handle)->rootCount : 0;
}

}  // namespace engine
