/*
 * Keeps one lazily made record of callback lists and a fixed table of module routines, and runs
 * engine start-up over both. Modules fill table positions first; the start-up run then calls those
 * routines, the module initialisers and finally the registration list. The installed hook ties
 * that run to the object model. The table is separate from the record and outlives its release.
 */
#include "app/callbacks/EngineCallbackLists.h"

#include <new>

#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "core/services/ModuleTable.h"
#include "objects/entities/EngineClasses.h"

namespace engine {

namespace {

// Where the record lives: the process utilities' label, aligned for the lists' atomic counts.
constexpr MemoryLabel kRecordLabel = kMemManagers;
constexpr size_t kRecordAlignment = 16;

EngineCallbackLists* gInstance;
// Zero-initialised, so unfilled positions read as null. Positions count from 1 and indices from 0:
// position 22 lives at index 21.
ModuleCallbackRoutine gRoutines[kModuleCallbackRoutineCount];

bool isRoutinePosition(int32_t position) { return position >= 1 && position <= kModuleCallbackRoutineCount; }

// Looks the record up when the hook runs, not when it is installed. If the allocation failed, the
// null is passed on and reported by the run.
void runStartupOnInstance() { runEngineStartupOnce(EngineCallbackLists::instance()); }

}  // namespace

EngineCallbackLists* EngineCallbackLists::instance() {
    if (gInstance == nullptr) {
        void* block = memAllocateSimple(sizeof(EngineCallbackLists), kRecordLabel, kRecordAlignment, ENGINE_MEM_SITE);
        if (block == nullptr) {
            reportError("The engine callback lists could not be allocated", 0, __FILE__, __LINE__, kReportError, 0);
            return nullptr;
        }
        // Built in place in a labelled block, so releaseInstance has to run the destructor itself
        // and free with the same label instead of using delete.
        gInstance = new (block) EngineCallbackLists();
    }
    return gInstance;
}

void EngineCallbackLists::releaseInstance() {
    if (gInstance == nullptr) return;
    gInstance->~EngineCallbackLists();
    memFree(gInstance, kRecordLabel);
    gInstance = nullptr;
}

void setModuleCallbackRoutine(int32_t position, ModuleCallbackRoutine routine) {
    if (!isRoutinePosition(position)) {
        reportError("A module callback routine was given a position outside 1..28 and was not stored", position,
                    __FILE__, __LINE__, kReportError, 0);
        return;
    }
    gRoutines[position - 1] = routine;
}

// Null stands for an empty position and for one outside the range; unlike the setter, this reports
// nothing.
ModuleCallbackRoutine getModuleCallbackRoutine(int32_t position) {
    return isRoutinePosition(position) ? gRoutines[position - 1] : nullptr;
}

void registerModuleCallbacks() {
    for (ModuleCallbackRoutine routine : gRoutines) {
        if (routine != nullptr) routine();
    }
}

void runEngineStartupOnce(EngineCallbackLists* lists) {
    if (lists == nullptr) {
        reportError("The engine start-up run was given no callback lists", 0, __FILE__, __LINE__, kReportError, 0);
        return;
    }
    // The flag belongs to the record: after releaseInstance a fresh record runs start-up again,
    // with the routines still in the table.
    if (lists->startupDone) return;
    // The routines come first because they fill the lists; registrationList fired earlier would
    // miss their entries.
    registerModuleCallbacks();
    runModuleInitializers();
    lists->registrationList.invokeWithArgument(reinterpret_cast<uintptr_t>(lists));
    lists->startupDone = true;
}

void installEngineStartupHook() { setEngineStartupHook(&runStartupOnInstance); }

}  // namespace engine
