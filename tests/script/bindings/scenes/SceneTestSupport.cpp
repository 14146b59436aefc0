/*
 * Calls static fixture methods for the tests and sets up and takes down the scene loading they
 * use. User folders are redirected while the program starts; data files, the file-request thread
 * and the object file manager are made once per process, and the scene list anew for each test.
 * The take-down order matters: pending loads finish first, then root objects, scene list and
 * preload queue go, and last the build queries that point into the fixture.
 */
#include "SceneTestSupport.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "ScriptManagerTestSupport.h"
#include "files/AsyncFileRequest.h"
#include "loading/PreloadQueue.h"
#include "objects/entities/GameEntity.h"
#include "objects/files/ObjectFileManagerBase.h"
#include "objects/transform/TransformComponent.h"
#include "scenedata/SceneFixtureData.h"
#include "script/runtime/ScriptApi.h"
#include "script/runtime/ScriptMethodLookup.h"

namespace engine::test {
namespace {

// Before anything asks the system for its per-user folders (once per process).
const bool scratchFoldersSet = [] {
    const std::string cacheHome = scratchFolder() + "/cache-home";
    const std::string dataHome = scratchFolder() + "/data-home";
    std::filesystem::create_directories(cacheHome);
    std::filesystem::create_directories(dataHome);
    // The 1 overwrites a value already in the environment, so a run does not write to the user's
    // real folders.
    setenv("XDG_CACHE_HOME", cacheHome.c_str(), 1);
    setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
    return true;
}();

// Sets threw to true before the method is looked up, so a missing method counts as a failure like
// an exception and a null result is not taken for success.
ScriptObject* invokeFixture(const char* className, const char* methodName, std::vector<void*>& arguments,
                            bool* threw) {
    ScriptMethodRef method = findScriptMethodSilent("Game.dll", "Fixtures", className, methodName);
    *threw = true;
    if (method.empty()) return nullptr;
    ScriptObject* exception = nullptr;
    ScriptObject* result = scriptApi().invoke(method.method, nullptr, arguments.data(), &exception);
    *threw = exception != nullptr;
    return result;
}

}  // namespace

// Compares the whole text, case included; -1 means the path is not in the list.
int32_t FixtureBuildScenes::sceneIndexForPath(std::string_view text) const {
    for (size_t i = 0; i < paths.size(); ++i) {
        if (paths[i] == text) return static_cast<int32_t>(i);
    }
    return -1;
}

StdString FixtureBuildScenes::scenePathAt(int32_t index) const {
    return index >= 0 && index < sceneCount() ? StdString(paths[size_t(index)].c_str()) : StdString();
}

StdString FixtureBuildScenes::sceneFileNameAt(int32_t index) const {
    if (index < 0 || index >= sceneCount()) return StdString();
    // Any valid index other than 0 gets the second file, which is right only while paths has two
    // entries.
    return StdString(index == 0 ? tools::kFirstSceneFile : tools::kSecondSceneFile);
}

int32_t intFixture(const char* className, const char* methodName, std::vector<void*> arguments) {
    bool threw = false;
    ScriptObject* boxed = invokeFixture(className, methodName, arguments, &threw);
    int32_t value = -12345;
    if (!threw && boxed != nullptr) {
        // A boxed int is the object header followed by the value. A throw, a missing method or a
        // null result leaves -12345 in place.
        std::memcpy(&value, reinterpret_cast<const char*>(boxed) + kScriptObjectHeaderSize, sizeof value);
    }
    return value;
}

bool boolFixture(const char* className, const char* methodName, std::vector<void*> arguments) {
    bool threw = false;
    ScriptObject* boxed = invokeFixture(className, methodName, arguments, &threw);
    // Unlike intFixture, this has no spare value to signal a failure, so a throw fails the test
    // here.
    EXPECT_FALSE(threw) << className << "." << methodName;
    return !threw && boxed != nullptr && *(reinterpret_cast<const uint8_t*>(boxed) + kScriptObjectHeaderSize) != 0;
}

const std::string& scratchFolder() {
    // The process id keeps test processes running side by side apart. The text is built on first
    // use, as the start-up code above already needs it.
    static const std::string folder = std::string(ENGINE_TEST_SCRATCH) + "/scratch-" + std::to_string(getpid());
    return folder;
}

void SceneListTest::SetUp() {
    (void)scratchFoldersSet;
    GameplayTest::SetUp();
    if (IsSkipped()) return;
    static bool prepared = false;
    // Set only after all three steps succeed. A failed ASSERT leaves SetUp with list still null,
    // which TearDown allows for.
    if (!prepared) {
        ASSERT_TRUE(tools::writeSceneFixtureFiles(dataFolder()));
        ASSERT_TRUE(startFileRequestThread());
        ASSERT_NE(createObjectFileManager(), nullptr);
        prepared = true;
    }
    list = createSceneList();
    // Hands out the address of a member, so TearDown has to withdraw it before the fixture object
    // is destroyed.
    setBuildConfigurationQueries(&build);
}

void SceneListTest::TearDown() {
    getPreloadQueue()->completeAll();
    if (list != nullptr) {
        for (SceneEntry* scene : list->scenes()) scene->destroyRootObjects();
    }
    destroySceneList();
    list = nullptr;
    // The loading thread stays attached to the script domain; the next test's reload replaces that domain.
    stopPreloadQueue();
    setBuildConfigurationQueries(nullptr);
    GameplayTest::TearDown();
}

GameEntity* SceneListTest::makeRoot(const char* name, SceneEntry* scene) {
    GameEntity* root = entity(name);
    TransformComponent* transform = root->getTransform();
    // A new entity may already be a root of some scene. It is taken out there first, or two scenes
    // would list the same transform.
    if (LoadedScene* owner = transform->getOwnerScene()) owner->removeRootTransform(*transform);
    scene->addRootTransform(*transform);
    return root;
}

}  // namespace engine::test
