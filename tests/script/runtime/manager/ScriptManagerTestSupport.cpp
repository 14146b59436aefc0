/*
 * Prepares a process in which script assemblies can be swapped on disk and loaded again. A global
 * environment builds the object model, starts the managed runtime once and points it at a
 * temporary folder; the fixture then restores the assemblies and loads them through a new manager
 * before each test. The file helpers change what the next reload finds, and callGameInt runs code
 * from whatever the last reload loaded. The fixture relies on the environment having run first.
 */
#include "ScriptManagerTestSupport.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "files/vfs/FileSystem.h"
#include "objects/entities/EngineClasses.h"
#include "objects/model/ClassIds.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "platform/mono/MonoScriptRuntime.h"
#include "script/runtime/ScriptApi.h"
#include "script/runtime/ScriptCall.h"
#include "script/runtime/ScriptMethodLookup.h"
#include "script/runtime/ScriptRuntime.h"
#include "script/runtime/ScriptRuntimeRecord.h"
#include "script/runtime/StringPairAsset.h"

namespace engine::test {
namespace {

// Static because the installed API is handed this object's address, which has to stay valid after
// SetUp returns.
ScriptRuntimeApi api;
std::string folder;
ClassDescriptor gTestToggleDescriptor;

void registerTestClasses() {
    ClassRegistration record =
        makeClassRegistration(&gTestToggleDescriptor, ToggleableComponent::staticDescriptor(),
                              &createObjectFactory<TestToggle>, "TestToggle", kTestToggleId, sizeof(TestToggle), false);
    registerClassRecord(record);
}

class ManagerEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // folders.
        folder = (std::filesystem::temp_directory_path() / ("engine-script-manager-" + std::to_string(getpid())))
                     .string();
        std::filesystem::create_directories(folder + "/Scripts");
        ASSERT_EQ(chdir(folder.c_str()), 0);
        installAssembly(ENGINE_TEST_ENGINE_ASSEMBLY, "Engine.dll");
        installAssembly(ENGINE_TEST_GAME_V1, "Game.dll");

        vfs::createFileSystem()->setBaseFolder(folder.c_str());
        // Registration functions have to be added before registerAllClasses, and the type registry
        // is finalized only once the classes are in it.
        addClassRegistrationFunction(&registerTestClasses);
        addScriptRuntimeClassRegistrations();
        initObjectRegistry();
        registerAllClasses();
        getTypeRegistry()->finalize();
        initGlobalManagerTable();
        installScriptRuntime();
        createScriptMethodLookupCache();
        createClassIntegrationOrderTable();

        platform::fillMonoScriptRuntimeApi(&api);
        installScriptApi(&api);
        StringList folders;
        folders.push_back(StdString(api.runtimeAssemblyFolder()));
        folders.push_back(StdString((folder + "/Scripts").c_str()));
        ASSERT_TRUE(setupScriptRuntime(folders, api.runtimeConfigurationFolder(), "", nullptr));
    }

    void TearDown() override {
        // The error_code form does not throw, so a folder that cannot be removed does not fail the
        // run.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

// Initialising this variable registers the environment before the tests run; GoogleTest then owns
// the object and deletes it.
const ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new ManagerEnvironment);

}  // namespace

ClassDescriptor* TestToggle::staticDescriptor() { return &gTestToggleDescriptor; }

const std::string& dataFolder() { return folder; }

// A file that cannot be opened gives an empty string, not an error.
std::string readFileBytes(const char* path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

void installAssembly(const char* source, const char* name) { writeAssemblyBytes(name, readFileBytes(source)); }

// Truncation matters when a shorter file replaces a longer one, since no old tail may remain. The
// stream closes on return, so a following reload sees all the bytes.
void writeAssemblyBytes(const char* name, const std::string& bytes) {
    std::ofstream file(folder + "/Scripts/" + name, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), std::streamsize(bytes.size()));
}

void removeAssembly(const char* name) { std::filesystem::remove(folder + "/Scripts/" + name); }

void ScriptManagerTest::SetUp() {
    if (isScriptRuntimeShutDown()) GTEST_SKIP() << "the runtime was shut down earlier in this process";
    // An earlier test may have replaced or removed either assembly, so both are copied again
    // before loading.
    installAssembly(ENGINE_TEST_ENGINE_ASSEMBLY, "Engine.dll");
    installAssembly(ENGINE_TEST_GAME_V1, "Game.dll");
    manager = static_cast<ScriptManager*>(
        createObjectOfClass(ScriptManager::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
    ASSERT_NE(manager, nullptr);
    manager->assemblyNames().push_back(StdString(kEngineAssemblyName));
    manager->assemblyNames().push_back(StdString());
    manager->assemblyNames().push_back(StdString("Game.dll"));
    ASSERT_EQ(reloadScriptAssemblies(*manager), 0);
}

void ScriptManagerTest::TearDown() {}

// A missing method, an exception and a null result all give -1, so a game method used here should
// not return -1 itself. The int comes back boxed, with its value directly behind the object
// header.
int32_t callGameInt(const char* className, const char* methodName) {
    ScriptMethodRef method = findScriptMethodSilent("Game.dll", "GameTests", className, methodName);
    if (method.empty()) return -1;
    ScriptCall call(method);
    ScriptObject* exception = nullptr;
    ScriptObject* boxed = call.invoke(&exception);
    if (exception != nullptr || boxed == nullptr) return -1;
    int32_t value = 0;
    std::memcpy(&value, reinterpret_cast<const char*>(boxed) + kScriptObjectHeaderSize, sizeof value);
    return value;
}

}  // namespace engine::test
