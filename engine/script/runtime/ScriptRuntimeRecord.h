#pragma once
// The record of the managed runtime's state for the engine's run: the domain
// scripts run in and whether the runtime was shut down. Created in the first
// start-up phase, destroyed in the engine's shut-down; the managed runtime
// itself is shut down after the engine (shutdownScriptRuntime). No managed
// runtime is embedded yet: the domain is null.
//
// Threads: the main thread.

#include "core/memory/MemoryLabel.h"

namespace engine {

class ScriptDomain;

// The runtime record's label; the core's label table names none for it yet.
constexpr MemoryLabel kMemScriptRuntimeRecord = 91;

struct ScriptRuntimeRecord {
    ScriptDomain* domain = nullptr;
    MemoryLabel memoryLabel = kMemScriptRuntimeRecord;
};

// A second creation reports and keeps the first.
void createScriptRuntimeRecord();
void destroyScriptRuntimeRecord();
// Null outside creation and destruction.
ScriptRuntimeRecord* getScriptRuntimeRecord();

// Shuts the managed runtime down and takes the script runtime out of the
// object model. The runtime record must be gone by then (reported otherwise,
// and destroyed). A second call does nothing.
void shutdownScriptRuntime();
bool isScriptRuntimeShutDown();

}  // namespace engine
