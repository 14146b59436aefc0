/*
 * Runs one embedded script runtime through its whole life in a single test. The function table is
 * filled and installed first, then the runtime starts, loads the test assembly from memory and
 * calls one method whose result proves that scripts really ran. The shut-down calls follow in a
 * fixed order, and the table is uninstalled last because the clean-up still goes through it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/mono/MonoScriptRuntime.h"
#include "script/runtime/ScriptApi.h"
#include "script/runtime/ScriptCall.h"
#include "script/runtime/ScriptMethodLookup.h"

namespace engine::test {
namespace {

// Start, run a script method, then the four shut-down calls and the clean-up:
// the process must reach its end normally (a hang or crash fails the test).
TEST(ScriptRuntimeShutdownTest, RuntimeShutsDownAfterRunningScripts) {
    // Static, because the installed pointer refers to it for as long as scripts run.
    static ScriptRuntimeApi api;
    platform::fillMonoScriptRuntimeApi(&api);
    installScriptApi(&api);
    api.configSignalChaining(1);
    ScriptDomain* root = api.initRuntime("engine-shutdown-test", "v4.0.30319");
    ASSERT_NE(root, nullptr);

    std::ifstream file(ENGINE_TEST_SCRIPT_ASSEMBLY, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    int32_t status = 0;
    ScriptImage* image = api.openImageFromMemory(bytes.data(), uint32_t(bytes.size()), 1, &status, 0,
                                                 ENGINE_TEST_SCRIPT_ASSEMBLY);
    ASSERT_NE(image, nullptr);
    ScriptAssembly* assembly = api.loadAssemblyFromImage(image, ENGINE_TEST_SCRIPT_ASSEMBLY, &status, 0);
    ASSERT_NE(assembly, nullptr);
    api.closeImage(image);

    ScriptClass* calls = getScriptClassFromNameRaw(api.assemblyImage(assembly), "ScriptTests", "Calls");
    ScriptCall call(findScriptMethodWithCount(calls, "Add", 2));
    // 40 and 2.5 give 42, not 42.5: the result is an integer.
    call.addIntArg(40);
    call.addFloatArg(2.5f);
    ScriptObject* exception = nullptr;
    ScriptObject* result = call.invokeChecked(&exception);
    ASSERT_NE(result, nullptr);
    int32_t sum = 0;
    // The integer comes back boxed, so its value lies just behind the object header.
    std::memcpy(&sum, reinterpret_cast<const char*>(result) + kScriptObjectHeaderSize, sizeof sum);
    EXPECT_EQ(sum, 42);

    api.shutdownEnterRoot();
    api.shutdownCollect();
    api.shutdownFinalize();
    api.shutdownBegin();
    api.cleanUp(api.rootDomain());
    installScriptApi(nullptr);
    SUCCEED();
}

}  // namespace
}  // namespace engine::test
