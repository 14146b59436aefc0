#include "core/services/ModuleTable.h"

#include <cstdio>
#include <cstdlib>

namespace engine {

namespace {

constinit ModuleTable gModuleTable{};
const char* gInitializationFailure = nullptr;

}  // namespace

void ModuleTable::registerHooks(ModuleFunction init, ModuleFunction shutdown, int32_t orderKey, uint32_t argument) {
    if (count >= kModuleTableCapacity) {
        // Registrations happen during static construction, before the reporter
        // exists, so the reason goes straight to standard error.
        std::fprintf(stderr,
                     "Fatal: the module table is full (%u entries); cannot register module with order key %d. "
                     "Exiting.\n",
                     kModuleTableCapacity, orderKey);
        std::fflush(stderr);
        std::_Exit(-1);
    }
    entries[count] = ModuleEntry{orderKey, argument, init, shutdown, 0};
    ++count;
}

void ModuleTable::runInitializers() {
    // A start-up of its own: a failure of an earlier one is not this one's.
    gInitializationFailure = nullptr;
    // Stable: entries with equal keys keep their registration order. An insertion
    // sort, as start-up may not allocate yet and the table holds at most 400 entries.
    for (uint32_t i = 1; i < count; ++i) {
        ModuleEntry entry = entries[i];
        uint32_t at = i;
        for (; at > 0 && entries[at - 1].orderKey > entry.orderKey; --at) entries[at] = entries[at - 1];
        entries[at] = entry;
    }
    // The count is read again after every call: an init function may register more modules.
    for (uint32_t i = 0; i < count; ++i) {
        if (entries[i].init && !entries[i].done) {
            entries[i].init(entries[i].argument);
            entries[i].done = 1;
        }
    }
}

void ModuleTable::runShutdowns() {
    for (uint32_t i = count; i-- > 0;) {
        const ModuleEntry& entry = entries[i];
        // A module whose initialiser never ran has nothing to shut down.
        if (entry.shutdown && (!entry.init || entry.done)) entry.shutdown(entry.argument);
    }
}

ModuleTable& getModuleTable() { return gModuleTable; }

void failModuleInitialization(const char* reason) {
    if (gInitializationFailure == nullptr) gInitializationFailure = reason != nullptr ? reason : "";
}

const char* moduleInitializationFailure() { return gInitializationFailure; }

void registerModuleHooks(ModuleFunction init, ModuleFunction shutdown, int32_t orderKey, uint32_t argument) {
    gModuleTable.registerHooks(init, shutdown, orderKey, argument);
}

void runModuleInitializers() { gModuleTable.runInitializers(); }

void runModuleShutdowns() { gModuleTable.runShutdowns(); }

}  // namespace engine
