/*
 * Brings up the managed runtime once for the whole test process and gives the tests native thunks
 * to call into. The environment's SetUp fills the shared function table, hooks the test module
 * into the binding table, runs the binding start-up and loads the two assemblies, so the helpers
 * below it work only once SetUp has finished. A test then puts a record behind a wrapper with
 * newProbe and calls a fixture method through callBindingFixture. The script side calls back into
 * a thunk, which reads or writes that record, and the test inspects the record afterwards.
 */
#include "BindingTestRuntime.h"

#include <gtest/gtest.h>

#include <cstring>

#include "app/callbacks/EngineCallbackLists.h"
#include "platform/mono/MonoScriptRuntime.h"
#include "script/bindings/BindingRegistration.h"
#include "script/bindings/InternalCallConventions.h"
#include "script/bindings/ScriptStringArg.h"
#include "script/runtime/BindingStartupSlot.h"
#include "script/runtime/ScriptApi.h"
#include "script/runtime/ScriptRuntimeSeam.h"
#include "support/ScriptAssemblyFile.h"

namespace engine::test {
namespace {

ScriptRuntimeApi api;
ScriptImage* fixtureImage = nullptr;
int32_t startupListRuns = 0;
// Address 1 is neither null nor a real object, so a test can tell a thunk that returned null from
// one that never ran.
ScriptObject* const kUnset = reinterpret_cast<ScriptObject*>(uintptr_t(0x1));
ScriptObject* findPartResult = kUnset;

// --- The test module's thunks -------------------------------------------------------

void touchThunk(ScriptObject* self) {
    callOnReceiver<ProbeRecord>(self, [](ProbeRecord& record) { ++record.calls; });
}

// The value arrives as a whole 32-bit word, not a C++ bool, so that scriptBoolArg decides which
// bits count. Two script names, TakeBool and TakeBoolWord, are registered on this one thunk.
void takeBoolThunk(ScriptObject* self, int32_t value) {
    callOnReceiver<ProbeRecord>(self, [value](ProbeRecord& record) { record.lastBool = scriptBoolArg(value); });
}

void takeNameThunk(ScriptObject* self, ScriptString* name) {
    // Built outside the lambda, which captures it by reference; it lives until callOnReceiver has
    // returned.
    const ScriptStringArg text(name);
    callOnReceiver<ProbeRecord>(self, [&text](ProbeRecord& record) { record.lastName = text.asStdString(); });
}

uint8_t isMarkedThunk(ScriptObject* self) {
    return callOnReceiver<ProbeRecord>(self, [](ProbeRecord& record) { return scriptBoolResult(record.marked); });
}

void getPositionThunk(ScriptObject* self, float* out) {
    // sizeof sees the array, not a pointer, so three floats are copied and out must have room for
    // them.
    callOnReceiver<ProbeRecord>(self,
                                [out](ProbeRecord& record) { std::memcpy(out, record.position, sizeof record.position); });
}

ScriptObject* findPartThunk(ScriptObject* self) {
    // The result is kept in a static before it goes back to the runtime, because a test can't
    // otherwise see the raw pointer when the script side turns it into an exception. The new
    // wrapper shares the receiver's record.
    findPartResult = callOnReceiverWithSlot<ProbeRecord>(self, [](ProbeRecord& record, ScriptResultSlot& slot) {
        ++record.calls;
        slot.store(newProbe(&record));
    });
    return findPartResult;
}

// Names and functions are matched by index and each list ends with a null, so an entry added here
// needs its function at the same place in kTestFunctions.
constexpr const char* kTestNames[] = {
    "BindingTests.Probe::Touch",       "BindingTests.Probe::TakeBool",    "BindingTests.Probe::TakeBoolWord",
    "BindingTests.Probe::TakeName",    "BindingTests.Probe::IsMarked",    "BindingTests.Probe::GetPosition",
    "BindingTests.Probe::FindPart",    nullptr,
};
const void* const kTestFunctions[] = {
    reinterpret_cast<const void*>(&touchThunk),       reinterpret_cast<const void*>(&takeBoolThunk),
    reinterpret_cast<const void*>(&takeBoolThunk),    reinterpret_cast<const void*>(&takeNameThunk),
    reinterpret_cast<const void*>(&isMarkedThunk),    reinterpret_cast<const void*>(&getPositionThunk),
    reinterpret_cast<const void*>(&findPartThunk),    nullptr,
};

// The module the test module shares its row with, registered first.
BindingRegistration rowModule = nullptr;

// This function takes over a table row, so it first runs whatever module stood there; otherwise
// that module's calls would go unregistered.
void registerTestBindingModule() {
    if (rowModule != nullptr) rowModule();
    registerInternalCalls(kTestNames, kTestFunctions);
}

void countStartupListRun() { ++startupListRuns; }

ScriptImage* loadAssembly(const char* path) { return loadScriptAssemblyFile(api, path); }

class BindingRuntimeEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        platform::fillMonoScriptRuntimeApi(&api);
        installScriptApi(&api);
        // Mono takes the signal chaining setting before its runtime is initialised, hence the
        // order.
        api.configSignalChaining(1);
        ASSERT_NE(api.initRuntime("engine-binding-tests", "v4.0.30319"), nullptr);
        // Positions count from 1, so position 1 is index 0. The old entry must be saved before the
        // next line overwrites it, or registerTestBindingModule would call itself without end.
        rowModule = BindingRegistrationTable[kTestModulePosition - 1];
        BindingRegistrationTable[kTestModulePosition - 1] = &registerTestBindingModule;
        EngineCallbackLists::instance()->bindingStartupList.add(&countStartupListRun);
        // As the script manager's set-up does: through the slot, before any assembly loads.
        installScriptBindings();
        ASSERT_TRUE(runInstalledBindingStartup());
        ScriptImage* engine = loadAssembly(ENGINE_TEST_ENGINE_ASSEMBLY);
        fixtureImage = loadAssembly(ENGINE_TEST_BINDING_ASSEMBLY);
        // A failed ASSERT returns from SetUp, so the seam never receives a null engine image.
        ASSERT_NE(engine, nullptr);
        ASSERT_NE(fixtureImage, nullptr);
        ScriptRuntimeSeam& seam = scriptRuntimeSeam();
        seam.managerPresent = true;
        seam.engineImage = engine;
    }
};

// Initialising this constant registers the environment before the tests run. GoogleTest takes
// ownership of the object and deletes it itself.
const ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new BindingRuntimeEnvironment);

}  // namespace

const ScriptRuntimeApi& bindingApi() { return api; }

ScriptClass* bindingFixtureClass(const char* name) {
    ScriptClass* found = api.classFromName(fixtureImage, "BindingTests", name);
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// Only the record's address is written into the wrapper, so the record must outlive every call
// made through it. A null record writes a null pointer, which makes the wrapper count as one whose
// object is gone.
ScriptObject* newProbe(ProbeRecord* record) {
    ScriptObject* wrapper = newScriptObject(bindingFixtureClass("Probe"));
    std::memcpy(reinterpret_cast<char*>(wrapper) + kScriptWrapperNativeOffset, &record, sizeof record);
    return wrapper;
}

ScriptObject* callBindingFixture(const char* methodName, void** arguments, ScriptObject** exception) {
    ScriptClass* calls = bindingFixtureClass("Calls");
    void* iterator = nullptr;
    ScriptMethod* found = nullptr;
    // Methods are matched by name alone and the loop doesn't stop at a match, so with overloads
    // the last one listed would be called.
    while (ScriptMethod* method = api.classNextMethod(calls, &iterator)) {
        if (std::strcmp(api.methodName(method), methodName) == 0) found = method;
    }
    EXPECT_NE(found, nullptr) << methodName;
    *exception = nullptr;
    // The receiver is null because the fixture methods are static; a probe travels as an ordinary
    // argument.
    return api.invoke(found, nullptr, arguments, exception);
}

int32_t bindingStartupListRuns() { return startupListRuns; }
ScriptObject* lastFindPartResult() { return findPartResult; }
void resetLastFindPartResult() { findPartResult = kUnset; }

}  // namespace engine::test
