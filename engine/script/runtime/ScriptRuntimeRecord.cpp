/*
 * Keeps the one runtime record behind a file-local pointer, which doubles as the test for whether
 * it exists, beside a flag for a finished shut-down. Creation sets the pointer and clears the
 * flag, destruction clears the pointer, and the shut-down sets the flag last, after the runtime
 * object has left the object model.
 */
#include "script/runtime/ScriptRuntimeRecord.h"

#include <new>

#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "script/runtime/ScriptManager.h"
#include "script/runtime/ScriptRuntime.h"

namespace engine {

namespace {

ScriptRuntimeRecord* processRecord = nullptr;
bool runtimeShutDown = false;

}  // namespace

void createScriptRuntimeRecord() {
    if (processRecord != nullptr) {
        reportError("The script runtime record exists already; the second creation is ignored", 0, __FILE__,
                    __LINE__, kReportError, 0);
        return;
    }
    void* memory = memAllocate(sizeof(ScriptRuntimeRecord), alignof(ScriptRuntimeRecord), kMemScriptRuntimeRecord, 0,
                               ENGINE_MEM_SITE);
    processRecord = new (memory) ScriptRuntimeRecord();
    // Lets shutdownScriptRuntime do its work again when a new record follows an earlier shut-down.
    runtimeShutDown = false;
}

void destroyScriptRuntimeRecord() {
    if (processRecord == nullptr) return;
    // The label lives inside the record, so it is copied out before the destructor ends the
    // record's lifetime.
    const MemoryLabel label = processRecord->memoryLabel;
    processRecord->~ScriptRuntimeRecord();
    memFree(processRecord, label);
    processRecord = nullptr;
}

ScriptRuntimeRecord* getScriptRuntimeRecord() { return processRecord; }

void shutdownScriptRuntime() {
    if (runtimeShutDown) return;
    if (processRecord != nullptr) {
        reportError("The script runtime was shut down before its runtime record was destroyed", 0, __FILE__, __LINE__,
                    kReportError, 0);
        destroyScriptRuntimeRecord();
    }
    // The engine's objects went first (shutdownEngine), so no wrapper needs the runtime any more.
    shutdownScriptRuntimeHost();
    uninstallScriptRuntime();
    runtimeShutDown = true;
}

bool isScriptRuntimeShutDown() { return runtimeShutDown; }

}  // namespace engine
