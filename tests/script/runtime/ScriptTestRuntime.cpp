/*
 * Starts the one managed runtime that these tests share and offers helpers to reach the fixture
 * assembly. A global test environment fills the function table, starts the runtime, loads both
 * assemblies and fills the seam; the helpers then look up classes and methods and call them
 * through that same table. Lookups that find nothing record a test failure instead of stopping, so
 * callers may still receive null or an empty method.
 */
#include "ScriptTestRuntime.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/mono/MonoScriptRuntime.h"
#include "script/runtime/ScriptRuntimeSeam.h"
#include "support/ScriptAssemblyFile.h"

namespace engine::test {
namespace {

// Lives as long as the process, because installScriptApi is given its address and monoApi() hands
// out references to it.
ScriptRuntimeApi api;
ScriptImage* engineAssemblyImage = nullptr;
ScriptImage* fixtureAssemblyImage = nullptr;

ScriptImage* loadAssembly(const char* path) { return loadScriptAssemblyFile(api, path); }

class ScriptRuntimeEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        platform::fillMonoScriptRuntimeApi(&api);
        installScriptApi(&api);
        // Signal chaining and debug support are set up before initRuntime, since Mono reads these
        // settings when it starts.
        api.configSignalChaining(1);
        api.configDebugSymbols(0, api.configDebugFormat(0), 0);
        ASSERT_NE(api.initRuntime("engine-tests", "v4.0.30319"), nullptr);
        registerTestInternalCalls();
        engineAssemblyImage = loadAssembly(ENGINE_TEST_ENGINE_ASSEMBLY);
        fixtureAssemblyImage = loadAssembly(ENGINE_TEST_SCRIPT_ASSEMBLY);
        ASSERT_NE(engineAssemblyImage, nullptr);
        ASSERT_NE(fixtureAssemblyImage, nullptr);
        ScriptRuntimeSeam& seam = scriptRuntimeSeam();
        seam.managerPresent = true;
        seam.engineImage = engineAssemblyImage;
        // Exceptions of this class are looked up in the engine assembly, so its image must be
        // loaded by now.
        seam.engineExceptionClass = api.classFromName(engineAssemblyImage, "Engine", "EngineException");
        ScriptClass* errors = api.classFromName(engineAssemblyImage, "Engine.Internal", "ScriptErrors");
        ASSERT_NE(errors, nullptr);
        // A null iterator starts the enumeration at the first method; each call moves it on until
        // null comes back.
        void* iterator = nullptr;
        while (ScriptMethod* method = api.classNextMethod(errors, &iterator)) {
            if (std::strcmp(api.methodName(method), "ExtractDetails") == 0) seam.exceptionDetailsMethod = method;
            if (std::strcmp(api.methodName(method), "ProcessStackTrace") == 0) seam.stackTraceMethod = method;
        }
        ASSERT_NE(seam.exceptionDetailsMethod, nullptr);
        ASSERT_NE(seam.stackTraceMethod, nullptr);
    }
};

// Registered during static initialisation, before the tests run. GoogleTest takes ownership of the
// environment, so nothing here deletes it.
const ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new ScriptRuntimeEnvironment);

}  // namespace

const ScriptRuntimeApi& monoApi() { return api; }
ScriptImage* engineImage() { return engineAssemblyImage; }
ScriptImage* fixtureImage() { return fixtureAssemblyImage; }

ScriptClass* fixtureClass(const char* name) {
    ScriptClass* found = api.classFromName(fixtureAssemblyImage, "ScriptTests", name);
    EXPECT_NE(found, nullptr) << name;
    return found;
}

ScriptMethodRef fixtureMethod(const char* className, const char* methodName, int32_t parameterCount) {
    ScriptClass* scriptClass = fixtureClass(className);
    void* iterator = nullptr;
    while (ScriptMethod* method = api.classNextMethod(scriptClass, &iterator)) {
        if (std::strcmp(api.methodName(method), methodName) != 0) continue;
        ScriptMethodSignature* signature = api.methodSignature(method);
        // Tells overloads apart by parameter count. With -1 the first method of that name is
        // taken.
        if (parameterCount >= 0 && api.signatureParamCount(signature) != parameterCount) continue;
        return ScriptMethodRef{method, api.signatureNeedsTarget(signature)};
    }
    ADD_FAILURE() << "no method " << className << "." << methodName;
    return {};
}

int32_t fixtureLine(const char* marker) {
    std::ifstream file(ENGINE_TEST_SCRIPT_SOURCE);
    const std::string wanted = std::string("// line: ") + marker;
    std::string line;
    // Lines count from 1, as in compiler messages and stack traces.
    for (int32_t number = 1; std::getline(file, line); ++number) {
        if (line.find(wanted) != std::string::npos) return number;
    }
    ADD_FAILURE() << "no fixture line " << marker;
    return -1;
}

ScriptObject* callFixture(const char* className, const char* methodName, void** arguments,
                          ScriptObject** exception) {
    ScriptObject* local = nullptr;
    // Without a caller's slot the exception lands in local and fails the test below; with one,
    // judging it is left to the caller.
    ScriptObject** out = exception != nullptr ? exception : &local;
    *out = nullptr;
    // The target is null, so the method must be static. Any overload may be picked, as no
    // parameter count is passed.
    ScriptObject* result = api.invoke(fixtureMethod(className, methodName).method, nullptr, arguments, out);
    if (exception == nullptr) {
        EXPECT_EQ(local, nullptr) << className << "." << methodName << " threw";
    }
    return result;
}

int32_t unboxInt(ScriptObject* boxed) {
    int32_t value = 0;
    // A boxed value follows directly after the object header, so its four bytes are copied from
    // there. A null object gives 0.
    if (boxed != nullptr) std::memcpy(&value, reinterpret_cast<const char*>(boxed) + kScriptObjectHeaderSize, 4);
    return value;
}

}  // namespace engine::test
