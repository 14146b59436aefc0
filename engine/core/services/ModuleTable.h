#pragma once
// Start-up and shut-down hooks announced by static registrar objects, so that
// code in any translation unit takes part in start-up without a central list.
// The process start-up runs the initialisers in order-key order (a stable sort),
// each once; the final release runs the shut-down functions in reverse table order.
//
// Threads: main thread only, before other threads exist or after they are gone.
// The table is plain static storage, zero before any constructor runs, so
// registrars in other translation units may use it during static construction.

#include <cstdint>

namespace engine {

using ModuleFunction = void (*)(uint32_t argument);

struct ModuleEntry {
    int32_t orderKey;  // smaller runs earlier; equal keys run in registration order
    uint32_t argument;
    ModuleFunction init;      // may be null
    ModuleFunction shutdown;  // may be null
    uint8_t done;             // the init function has run
};

constexpr uint32_t kModuleTableCapacity = 400;

// Kept an aggregate without constructors: a static instance is constant-initialised.
struct ModuleTable {
    ModuleEntry entries[kModuleTableCapacity];
    uint32_t count;

    // Appends an entry. Into a full table this ends the process at once with exit
    // code -1, after writing the reason to standard error.
    void registerHooks(ModuleFunction init, ModuleFunction shutdown, int32_t orderKey, uint32_t argument);
    // Sorts the table by order key and runs every init function not run yet.
    // Entries registered by an init function run in the same pass, in registration order.
    void runInitializers();
    // From the last entry to the first: runs each shut-down function whose init
    // function has run or which has no init function.
    void runShutdowns();
};

// The process-wide table.
ModuleTable& getModuleTable();

void registerModuleHooks(ModuleFunction init, ModuleFunction shutdown, int32_t orderKey, uint32_t argument);
void runModuleInitializers();
void runModuleShutdowns();

// An init function that could not set its module up (the system gave too
// little memory) says so here; start-up then stops with this reason. The text
// is a static one; the first failure is kept.
void failModuleInitialization(const char* reason);
// The first failure's reason; null while every module started.
const char* moduleInitializationFailure();

class ModuleRegistrar {
public:
    ModuleRegistrar(ModuleFunction init, ModuleFunction shutdown, int32_t orderKey, uint32_t argument) {
        registerModuleHooks(init, shutdown, orderKey, argument);
    }
};

}  // namespace engine
