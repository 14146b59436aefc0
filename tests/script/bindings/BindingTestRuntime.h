#pragma once
// The managed runtime of the binding tests: started once per process with
// the test binding module stored in an empty position of the binding table
// before the binding start-up runs, then the engine and fixture assemblies
// loaded. Never shut down.

#include <cstdint>

#include "core/containers/EngineString.h"
#include "script/runtime/ScriptWrappers.h"

namespace engine::test {

// The engine record behind a BindingTests.Probe wrapper.
struct ProbeRecord {
    int32_t calls = 0;
    bool lastBool = false;
    EngineString lastName;
    float position[3] = {1.0f, 2.0f, 3.0f};
    bool marked = false;
};

// The table position the test module joins (after the module of that row).
constexpr int32_t kTestModulePosition = 1;

const ScriptRuntimeApi& bindingApi();
ScriptClass* bindingFixtureClass(const char* name);
// A new wrapper bound to the record (null: a wrapper whose engine object is gone).
ScriptObject* newProbe(ProbeRecord* record);
// Calls BindingTests.Calls.<name>; the exception, if any, in *exception.
ScriptObject* callBindingFixture(const char* methodName, void** arguments, ScriptObject** exception);
// Whether the binding start-up list ran, and how often.
int32_t bindingStartupListRuns();
// What the last FindPart thunk returned to the runtime.
ScriptObject* lastFindPartResult();
void resetLastFindPartResult();

}  // namespace engine::test
