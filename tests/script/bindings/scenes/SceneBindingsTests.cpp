// Scenes through fixture scripts: queries by handle, names, merging, the
// active scene, unloading by name, path and build index, creating scenes and
// a background load started by a script, on scene files of the fixture writer.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "GameplayTestSupport.h"
#include "SceneTestSupport.h"
#include "script/bindings/InternalCallConventions.h"
#include "script/runtime/ScriptApi.h"
#include "script/runtime/ScriptMethodLookup.h"
#include "loading/AsyncOperation.h"
#include "loading/PreloadQueue.h"
#include "loading/SceneList.h"
#include "objects/transform/TransformComponent.h"
#include "scenedata/SceneFixtureData.h"

namespace engine::test {
namespace {

// Adds nothing to SceneListTest: each test gets a newly made scene list and the build list of two
// scenes.
class SceneBindingsTest : public SceneListTest {};

// The script method returns seven fields in one text: whether the handle names a scene, whether
// that scene is loaded, its state, build index, root count, path and name. The handle is passed by
// address, as the invoke call expects for value types.
std::string describe(int32_t handle) { return callFixture("Scenes", "Describe", {&handle}); }

TEST_F(SceneBindingsTest, AHandleThatNamesNoSceneReadsAsNone) {
    // Zero, a negative and a large unused handle all read alike. The build index is -1 rather than
    // 0, because 0 is the first scene of the build list.
    for (int32_t handle : {0, -1, 987654}) {
        EXPECT_EQ(describe(handle), "False False 0 -1 0 null null") << handle;
    }
}

TEST_F(SceneBindingsTest, AListedSceneReadsItsStateIndexRootsPathAndName) {
    SceneEntry* scene = list->createEmptyScene();
    scene->setPath("Content/Menu.scene");
    scene->setBuildIndex(0);
    makeRoot("One", scene);
    makeRoot("Two", scene);
    // No name was set: 'Menu' comes from the path, without its folder and extension.
    EXPECT_EQ(describe(scene->handle()), "True True 2 0 2 'Content/Menu.scene' 'Menu'");
    // Only the loaded flag and the state change with this. Index, roots, path and name can be read
    // while the scene is still loading.
    scene->setState(kSceneLoading);
    EXPECT_EQ(describe(scene->handle()), "True False 1 0 2 'Content/Menu.scene' 'Menu'");
}

TEST_F(SceneBindingsTest, ARunTimeSceneTakesANewNameAndALoadedOneRefuses) {
    // This scene has no path, which is what lets a script rename it.
    SceneEntry* made = list->createEmptyScene();
    int32_t handle = made->handle();
    EXPECT_EQ(callFixture("Scenes", "Rename", {&handle, text("Renamed")}), "ok");
    EXPECT_EQ(made->name(), "Renamed");
    SceneEntry* loaded = list->createEmptyScene();
    // Having a path is what marks the scene as loaded from a file, so this line alone brings about
    // the refusal below.
    loaded->setPath("Content/Forest.scene");
    handle = loaded->handle();
    EXPECT_EQ(callFixture("Scenes", "Rename", {&handle, text("Other")}),
              "InvalidOperationException: The scene 'Content/Forest.scene' was loaded from a file and keeps its name");
    EXPECT_EQ(loaded->name(), "Forest");
    int32_t none = 4242;
    EXPECT_EQ(callFixture("Scenes", "Rename", {&none, text("Nobody")}), "ok") << "no scene: nothing happens";
}

TEST_F(SceneBindingsTest, MergingMovesTheRootsAndUnloadsTheSourceButASceneIntoItselfStays) {
    SceneEntry* source = list->createEmptyScene();
    SceneEntry* target = list->createEmptyScene();
    makeRoot("Moved", source);
    makeRoot("Stays", target);
    // The handles are copied now because the merge removes the source scene, after which its
    // pointer must not be used to ask for one.
    int32_t from = source->handle();
    int32_t into = target->handle();
    // Merging a scene into itself succeeds without doing anything. Treated as an ordinary merge,
    // it would unload the scene together with the roots it had just received.
    EXPECT_EQ(callFixture("Scenes", "Merge", {&from, &from}), "ok");
    EXPECT_EQ(list->findSceneByHandle(from), source);
    EXPECT_EQ(source->countRootTransforms(), 1);

    EXPECT_EQ(callFixture("Scenes", "Merge", {&from, &into}), "ok");
    // Looked up by the saved handle, since source no longer points to a listed scene.
    EXPECT_EQ(list->findSceneByHandle(from), nullptr);
    EXPECT_EQ(callFixture("Scenes", "Roots", {&into}), "2:Moved,Stays");

    int32_t none = 0;
    EXPECT_EQ(callFixture("Scenes", "Merge", {&into, &none}), "ArgumentException: The destination scene is not valid");
    // The variable now holds a new scene that was never named, so the message quotes an empty
    // name. The target is still valid, which leaves the loading state as the only reason to
    // refuse.
    source = list->createEmptyScene();
    source->setState(kSceneLoading);
    from = source->handle();
    EXPECT_EQ(callFixture("Scenes", "Merge", {&from, &into}), "ArgumentException: The source scene '' is not loaded");
}

TEST_F(SceneBindingsTest, SetActiveIsFalseWhileLoadingAndRaisesForAnUnloadedScene) {
    SceneEntry* first = list->createEmptyScene();
    SceneEntry* second = list->createEmptyScene();
    second->setName("Second");
    struct Case {
        SceneEntry* scene;
        int32_t state;
        const char* result;
    } cases[] = {
        {second, kSceneLoaded, "True"},
        {second, kSceneLoaded, "False"},  // already active
        {first, kSceneLoading, "False"},
        {first, kSceneNotLoaded, "ArgumentException: The scene '' is not loaded"},
        {nullptr, 0, "ArgumentException: The scene is not valid"},
    };
    // The rows run in order on the same two scenes. The first makes Second active, so the second
    // row repeats the request and gets False, and the rows after it must not change the active
    // scene.
    for (const Case& c : cases) {
        if (c.scene != nullptr) c.scene->setState(c.state);
        // 777 stands for a handle that no listed scene has.
        int32_t handle = c.scene != nullptr ? c.scene->handle() : 777;
        EXPECT_EQ(callFixture("Scenes", "SetActive", {&handle}), c.result) << c.state;
    }
    // Checks both sides after the refused requests: the native list and the handle the script
    // reads still name Second.
    EXPECT_EQ(list->activeScene(), second);
    int32_t active = second->handle();
    EXPECT_EQ(intFixture("Scenes", "Active", {}), active);
}

TEST_F(SceneBindingsTest, UnloadingFindsByNameByPathWithASlashOrByBuildIndex) {
    // Stays loaded throughout, so the decoy is not the last scene when each round ends by
    // unloading it.
    SceneEntry* keep = list->createEmptyScene();
    keep->setName("Keep");
    struct Case {
        const char* name;
        int32_t buildIndex;
        const char* path;   // the scene to unload
        int32_t itsIndex;
    } cases[] = {
        {"Menu", -1, "Content/Menu.scene", 0},
        {"Content/Menu.scene", -1, "Content/Menu.scene", 0},
        {"", 1, "Content/Forest.scene", 1},
    };
    // In the first row both scenes answer to the name Menu, and the one made first must go. In the
    // second the text is a path, which the decoy has only as its name. In the third the name is
    // empty and the build index 1 decides.
    for (const Case& c : cases) {
        SceneEntry* scene = list->createEmptyScene();
        scene->setPath(c.path);
        scene->setBuildIndex(c.itsIndex);
        // A scene whose name is the path's text but that has no path: a path lookup must not take it.
        SceneEntry* decoy = list->createEmptyScene();
        decoy->setName(c.name);
        // Read before the unload, which leaves the scene pointer unusable.
        const int32_t handle = scene->handle();
        // The argument array takes plain void pointers, hence the cast; the row's index is passed
        // by address.
        EXPECT_EQ(callFixture("Scenes", "UnloadNow", {text(c.name), const_cast<int32_t*>(&c.buildIndex)}), "True")
            << c.name;
        EXPECT_EQ(list->findSceneByHandle(handle), nullptr) << c.name;
        ASSERT_NE(list->findSceneByHandle(decoy->handle()), nullptr) << c.name;
        // Removes the decoy so that its name cannot match in a later round.
        list->unloadSceneNow(decoy);
    }
    // With -1 no build index is asked for and the name alone has to match. The message still
    // quotes both values.
    int32_t minusOne = -1;
    EXPECT_EQ(callFixture("Scenes", "UnloadNow", {text("Nowhere"), &minusOne}),
              "ArgumentException: No loaded scene to unload is named 'Nowhere' or has build index -1");
}

TEST_F(SceneBindingsTest, UnloadingTheOnlySceneFailsWithTheEnginesReport) {
    SceneEntry* only = list->createEmptyScene();
    only->setName("Only");
    // Started before the two attempts, so it holds the report of each.
    LogRecorder log;
    int32_t minusOne = -1;
    // The immediate unload answers False and the asynchronous one gives no operation; neither
    // raises an exception.
    EXPECT_EQ(callFixture("Scenes", "UnloadNow", {text("Only"), &minusOne}), "False");
    EXPECT_EQ(callFixture("Scenes", "UnloadAsync", {text("Only")}), "null");
    // One report for each of the two attempts.
    EXPECT_EQ(log.matching("is the only loaded scene").size(), 2u);
    EXPECT_EQ(list->findSceneByHandle(only->handle()), only);
}

TEST_F(SceneBindingsTest, AnAsynchronousUnloadRunsInThePreloadQueue) {
    // A second scene is needed, because the only loaded scene is never unloaded.
    list->createEmptyScene()->setName("Stays");
    SceneEntry* going = list->createEmptyScene();
    going->setName("Going");
    const int32_t handle = going->handle();
    EXPECT_EQ(callFixture("Scenes", "UnloadAsync", {text("Going")}), "operation");
    // The scene is marked at once, but it is removed only when the queue runs the operation.
    EXPECT_EQ(going->state(), kSceneUnloading);
    getPreloadQueue()->completeAll();
    EXPECT_EQ(list->findSceneByHandle(handle), nullptr);
}

TEST_F(SceneBindingsTest, BuildIndexesAndPathsTranslateAndAnIndexOutsideTheListGivesAnEmptyPath) {
    const struct {
        int32_t index;
        const char* path;
    } paths[] = {{0, "'Content/Menu.scene'"}, {1, "'Content/Forest.scene'"}, {2, "''"}, {-1, "''"}, {-7, "''"}};
    // The build list has the indexes 0 and 1, so 2 is the first one past its end. The negative
    // ones must give an empty path too, not an exception.
    for (const auto& c : paths) {
        int32_t index = c.index;
        EXPECT_EQ(callFixture("Scenes", "PathOfBuildIndex", {&index}), c.path) << c.index;
    }
    const struct {
        const char* text;
        int32_t index;
    } indexes[] = {{"Content/Forest.scene", 1}, {"Content/Menu.scene", 0}, {"Content/Nowhere.scene", -1}, {"", -1}};
    // The way back from path to index. Unknown and empty texts both give -1, so neither can be
    // mistaken for index 0.
    for (const auto& c : indexes) EXPECT_EQ(intFixture("Scenes", "BuildIndexOf", {text(c.text)}), c.index) << c.text;
}

TEST_F(SceneBindingsTest, ScenesAreFoundByPlaceBuildIndexNameAndPath) {
    SceneEntry* menu = list->createEmptyScene();
    menu->setPath("Content/Menu.scene");
    menu->setBuildIndex(0);
    SceneEntry* extra = list->createEmptyScene();
    extra->setName("Extra");
    int32_t zero = 0;
    int32_t one = 1;
    int32_t two = 2;
    int32_t minusOne = -1;
    // Places count from 0 in the order the scenes were made: menu is at 0 and extra at 1.
    EXPECT_EQ(callFixture("Scenes", "At", {&one}), std::to_string(extra->handle()));
    // With two scenes, place 2 is the first outside the list.
    EXPECT_EQ(callFixture("Scenes", "At", {&two}), "IndexOutOfRangeException: The scene index 2 is outside the 2 loaded scenes");
    EXPECT_EQ(callFixture("Scenes", "At", {&minusOne}),
              "IndexOutOfRangeException: The scene index -1 is outside the 2 loaded scenes");
    EXPECT_EQ(callFixture("Scenes", "ByBuildIndex", {&zero}), std::to_string(menu->handle()));
    // Index 1 is a valid build index whose scene is not loaded, so the result is the handle 0 and
    // not an exception. Index 2, past the list of two, raises.
    EXPECT_EQ(callFixture("Scenes", "ByBuildIndex", {&one}), "0") << "in the build list but not loaded";
    EXPECT_EQ(callFixture("Scenes", "ByBuildIndex", {&two}),
              "ArgumentException: The build index 2 is outside the list of 2 build scenes");
    EXPECT_EQ(intFixture("Scenes", "ByName", {text("Extra")}), extra->handle());
    EXPECT_EQ(intFixture("Scenes", "ByName", {text("Nobody")}), 0);
    EXPECT_EQ(intFixture("Scenes", "ByPath", {text("Content/Menu.scene")}), menu->handle());
    // One letter short of the real path: a path has to match in full, not by its beginning.
    EXPECT_EQ(intFixture("Scenes", "ByPath", {text("Content/Menu.scen")}), 0);
    EXPECT_EQ(intFixture("Scenes", "Counts", {}), 202);
}

TEST_F(SceneBindingsTest, CreatingASceneNeedsAFreshName) {
    list->createEmptyScene()->setName("Taken");
    // The script returns the new scene's handle as text, which is compared below with the scene
    // found natively by its name.
    const std::string made = callFixture("Scenes", "Create", {text("Fresh")});
    SceneEntry* scene = list->findSceneByName("Fresh");
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(made, std::to_string(scene->handle()));
    EXPECT_EQ(scene->state(), kSceneLoaded);
    EXPECT_EQ(callFixture("Scenes", "Create", {text("Taken")}),
              "ArgumentException: A scene named 'Taken' is already loaded");
    EXPECT_EQ(callFixture("Scenes", "Create", {text("")}), "ArgumentException: A new scene needs a name");
    // Only the beginning is compared, so the test fixes the exception's type and leaves the rest
    // of its message open. The same check is used for the null entity in the MoveTo test.
    EXPECT_EQ(callFixture("Scenes", "Create", {nullptr}).rfind("ArgumentNullException", 0), 0u);
    // Only Taken and Fresh are listed: the three refused calls left no half-made scene behind.
    EXPECT_EQ(list->scenes().size(), 2u);
}

// The script's list starts with an item array of one; the scene has three roots.
TEST_F(SceneBindingsTest, RootObjectsFillAListWhoseItemArrayIsTooShort) {
    SceneEntry* scene = list->createEmptyScene();
    GameEntity* first = makeRoot("A", scene);
    makeRoot("B", scene);
    makeRoot("C", scene);
    // A child of A, which must not be counted or listed among the roots.
    entity("Child", first);
    int32_t handle = scene->handle();
    EXPECT_EQ(callFixture("Scenes", "Roots", {&handle}), "3:A,B,C");
    int32_t none = 5555;
    // The script's list begins with one null item. An unknown handle leaves that item in place
    // instead of emptying the list.
    EXPECT_EQ(callFixture("Scenes", "Roots", {&none}), "1:null") << "no scene leaves the list as it was";
}

TEST_F(SceneBindingsTest, OnlyRootEntitiesMoveToAListedScene) {
    SceneEntry* from = list->createEmptyScene();
    SceneEntry* to = list->createEmptyScene();
    GameEntity* root = makeRoot("Root", from);
    GameEntity* child = entity("Child", root);
    int32_t handle = to->handle();
    // The entity is passed as its script wrapper and the scene by the address of its handle.
    EXPECT_EQ(callFixture("Scenes", "MoveTo", {wrapperOf(root), &handle}), "ok");
    EXPECT_EQ(from->countRootTransforms(), 0);
    EXPECT_EQ(to->countRootTransforms(), 1);
    // Besides the root counts of both scenes, the transform's own link to its scene has to follow
    // the move.
    EXPECT_EQ(root->getTransform()->getOwnerScene(), to);
    // Child moved along below Root and still has a parent, so it cannot be moved by itself.
    EXPECT_EQ(callFixture("Scenes", "MoveTo", {wrapperOf(child), &handle}),
              "ArgumentException: Only root entities move to another scene; 'Child' is not one");
    EXPECT_EQ(callFixture("Scenes", "MoveTo", {nullptr, &handle}).rfind("NullReferenceException", 0), 0u);
    int32_t none = 31337;
    EXPECT_EQ(callFixture("Scenes", "MoveTo", {wrapperOf(root), &none}), "ArgumentException: The scene is not valid");
}

TEST_F(SceneBindingsTest, ABackgroundLoadFromAScriptCompletesThroughItsOperationWithTheFilesEntities) {
    list->createAndActivateEmptyScene();
    // Build index 1 is Content/Forest.scene, which is looked up by its path after the load.
    int32_t second = 1;
    EXPECT_EQ(callFixture("Scenes", "LoadInBackground", {&second}), "operation");
    ScriptObject* started = nullptr;
    {
        // Fetches the operation object that the script kept, because callFixture reports it only
        // as the text "operation".
        ScriptMethodRef method = findScriptMethodSilent("Game.dll", "Fixtures", "Scenes", "Started");
        ScriptObject* exception = nullptr;
        started = scriptApi().invoke(method.method, nullptr, nullptr, &exception);
        ASSERT_EQ(exception, nullptr);
    }
    ASSERT_NE(started, nullptr);
    auto* operation = static_cast<AsyncOperation*>(scriptWrapperNativePointer(started));
    ASSERT_NE(operation, nullptr);
    // Until the queue completes the load, the scene stands among the loading scenes.
    EXPECT_EQ(list->loadingScenes().size(), 1u);
    getPreloadQueue()->completeAll();
    EXPECT_TRUE(operation->isDone());
    SceneEntry* loaded = list->findSceneByPath("Content/Forest.scene");
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->state(), kSceneLoaded);
    EXPECT_EQ(loaded->buildIndex(), 1);
    int32_t handle = loaded->handle();
    const std::string roots = callFixture("Scenes", "Roots", {&handle});
    // The text begins with the count and a colon. Comparing two characters works because the
    // fixture scene's root count has a single digit.
    EXPECT_EQ(roots.substr(0, 2), std::to_string(tools::kSecondSceneRoots) + ":") << roots;
    DynamicArray<TransformComponent*> transforms(kMemDefault);
    loaded->collectRootTransforms(transforms);
    // Every loaded root must belong to the new scene and must not be marked persistent.
    for (TransformComponent* transform : transforms) {
        EXPECT_EQ(transform->getOwnerScene(), loaded);
        EXPECT_FALSE(transform->getEntity()->isPersistent());
    }
    // A path outside the build list gives no operation at all.
    EXPECT_EQ(callFixture("Scenes", "LoadUnknown", {text("Content/Nowhere.scene")}), "null");
}

// The loading thread is attached to the script runtime; a reload while it
// exists used to wait for ever in the domain's unload.
TEST_F(SceneBindingsTest, ReloadsWhileTheLoadingThreadExistsCompleteAndLaterBackgroundLoadsStillRun) {
    list->createAndActivateEmptyScene();
    int32_t second = 1;
    // This first load brings the loading thread into being, and completing it leaves the thread
    // idle when the reloads begin.
    EXPECT_EQ(callFixture("Scenes", "LoadInBackground", {&second}), "operation");
    getPreloadQueue()->completeAll();
    ASSERT_NE(list->findSceneByPath("Content/Forest.scene"), nullptr);
    // Two rounds, so that a reload is also tried on the domain that a reload has just made. ASSERT
    // ends the test at the first failure, since the steps below need a working domain.
    for (int reload = 0; reload < 2; ++reload) ASSERT_EQ(reloadScriptAssemblies(*getScriptManager()), 0) << reload;
    // The new domain's scripts start a load that the loading thread, started again, runs.
    int32_t first = 0;
    EXPECT_EQ(callFixture("Scenes", "LoadInBackground", {&first}), "operation");
    getPreloadQueue()->completeAll();
    // Index 0 is a different scene from the one loaded before the reloads, so finding it proves
    // that the second load really ran.
    SceneEntry* loaded = list->findSceneByPath("Content/Menu.scene");
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->state(), kSceneLoaded);
}

}  // namespace
}  // namespace engine::test
