#include "script/runtime/ScriptClassCache.h"

#include <new>

#include "core/log/Report.h"
#include "core/memory/Memory.h"

namespace engine {

namespace {

ScriptClassCache* processCache = nullptr;

}  // namespace

void createScriptClassCache() {
    if (processCache != nullptr) {
        reportError("The script class cache exists already; the second creation is ignored", 0, __FILE__, __LINE__,
                    kReportError, 0);
        return;
    }
    void* memory =
        memAllocate(sizeof(ScriptClassCache), alignof(ScriptClassCache), kMemObjectCreation, 0, ENGINE_MEM_SITE);
    processCache = new (memory) ScriptClassCache();
}

void destroyScriptClassCache() {
    if (processCache == nullptr) return;
    processCache->~ScriptClassCache();
    memFree(processCache, kMemObjectCreation);
    processCache = nullptr;
}

ScriptClassCache* getScriptClassCache() { return processCache; }

}  // namespace engine
