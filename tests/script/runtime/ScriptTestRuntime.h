#pragma once
// The managed runtime of the script runtime's tests: started once per test
// process before the first test (it cannot start again), with the engine
// assembly and the fixture assembly loaded and the runtime seam filled from
// them, and the test internal calls registered. Never shut down: the process
// ends with it (the shut-down has its own test process).

#include <cstdint>

#include "script/runtime/ScriptApi.h"
#include "script/runtime/ScriptWrappers.h"

namespace engine {
class Mutex;
}

namespace engine::test {

// The real table, as filled by the Mono adapter.
const ScriptRuntimeApi& monoApi();
ScriptImage* engineImage();
ScriptImage* fixtureImage();
// A class of the fixture assembly's ScriptTests namespace; fails the test when missing.
ScriptClass* fixtureClass(const char* name);
// A method of a fixture class by name and parameter count (-1 = any).
ScriptMethodRef fixtureMethod(const char* className, const char* methodName, int32_t parameterCount = -1);
// The line of the fixture source that carries "// line: <marker>".
int32_t fixtureLine(const char* marker);

// Calls a static fixture method and returns its (boxed) result; the exception, if any, in *exception.
ScriptObject* callFixture(const char* className, const char* methodName, void** arguments,
                          ScriptObject** exception = nullptr);
int32_t unboxInt(ScriptObject* boxed);

// The fixtures' internal calls (ScriptTests.Internal), registered before the
// fixture assembly loads.
void registerTestInternalCalls();
// The engine mutex that ScriptTests.Internal.RaiseUnderLock holds while it raises.
Mutex& raiseTestMutex();

}  // namespace engine::test
