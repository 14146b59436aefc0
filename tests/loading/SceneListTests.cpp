/*
 * Checks the scene list: root membership, unloading, lookup, refused loads, and entities kept
 * across scene loads. Tests act on the fixture's list and then inspect scene entries, captured
 * reports or the log returned by sceneEvents(). A ReportCapture is created before the call whose
 * report it must hold. Ids and handles are copied out before an unload or destruction, because the
 * objects they came from cannot be read afterwards.
 */
#include "loading/SceneList.h"

#include "loading/LoadSceneOperation.h"
#include "loading/SceneTestHelpers.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

using SceneListTest = SceneFixture;

// The context pointer refers to the watched id, which must outlive the registration. The object is
// looked up at the moment of the callback, so the log shows whether it still existed then.
void recordRootAlive(void* id, SceneEntry*, SceneEntry*) {
    sceneEvents().push_back(findLiveObject(*static_cast<InstanceId*>(id)) ? "root alive" : "root gone");
}

TEST_F(SceneListTest, RootsJoinTheCurrentSceneAndAreCountedInLinkOrder) {
    SceneEntry* scene = list->createAndActivateEmptyScene();
    ASSERT_EQ(list->getCurrentScene(), scene);
    GameEntity* first = makeEntity("first");
    GameEntity* second = makeEntity("second");
    // Neither entity was added by hand: creating one while a scene is current links its transform
    // as a root.
    EXPECT_EQ(scene->countRootTransforms(), 2);
    EXPECT_EQ(scene->firstRootTransform(), first->getTransform());
    // Linking again changes nothing.
    scene->addRootTransform(*first->getTransform());
    EXPECT_EQ(scene->countRootTransforms(), 2);
    // Removal moves the second root to the front and also clears the removed transform's owner
    // scene.
    scene->removeRootTransform(*first->getTransform());
    EXPECT_EQ(scene->firstRootTransform(), second->getTransform());
    EXPECT_EQ(first->getTransform()->getOwnerScene(), nullptr);
}

TEST_F(SceneListTest, TheOnlyLoadedSceneIsNotUnloaded) {
    SceneEntry* scene = list->createAndActivateEmptyScene();
    ReportCapture capture;
    EXPECT_FALSE(list->unloadSceneNow(scene));
    EXPECT_TRUE(capture.contains("only loaded scene"));
    // A refused unload returns false and leaves the scene loaded.
    EXPECT_EQ(list->countLoadedScenes(), 1);
}

TEST_F(SceneListTest, UnloadingTheActiveSceneHandsActivityOnBeforeItsRootsGo) {
    SceneEntry* a = list->createAndActivateEmptyScene();
    a->setName("a");
    GameEntity* root = makeEntity("root");
    const InstanceId rootId = root->getInstanceId();
    // Creating b does not activate it, so a is still the active scene. Having b also matters
    // because a sole loaded scene would be refused.
    SceneEntry* b = list->createEmptyScene();
    b->setName("b");
    const int32_t handle = a->handle();
    sceneEvents().clear();
    InstanceId watched = rootId;
    // This registers on the callback hub, whereas the sceneEvents() cleared above is the log that
    // callbacks write to.
    getCallbackHub().sceneEvents().add(nullptr, &recordRootAlive, &watched);
    EXPECT_TRUE(list->unloadSceneNow(a));
    // The callback holds a pointer to the local id, so it is removed before that variable goes out
    // of scope.
    getCallbackHub().sceneEvents().remove(&recordRootAlive, &watched);
    EXPECT_EQ(list->activeScene(), b);
    ASSERT_GE(sceneEvents().size(), 3u);
    // Activity passes to b while the root still exists. The unload event follows, and by the end
    // the root is gone.
    EXPECT_EQ(sceneEvents()[0], "active a -> b");
    EXPECT_EQ(sceneEvents()[1], "root alive");
    EXPECT_EQ(sceneEvents()[2], "unloaded " + std::to_string(handle));
    EXPECT_FALSE(alive(rootId));
    EXPECT_EQ(list->scenes().size(), 1);
}

TEST_F(SceneListTest, FindsScenesByPathExactlyAndByNameIgnoringCase) {
    SceneEntry* scene = list->createEmptyScene();
    scene->setPath("Content/Levels/Forest.scene");
    // The name is the last part of the path without its extension.
    EXPECT_EQ(scene->name(), "Forest");
    struct Case {
        const char* text;
        bool byPath;
        bool found;
    };
    const Case cases[] = {
        {"Content/Levels/Forest.scene", true, true}, {"content/levels/forest.scene", true, false},
        {"forest", false, true},                       {"FOREST", false, true},
        {"Levels/Forest", false, false},               {"Desert", false, false},
    };
    for (const Case& c : cases) {
        // Paths must match in case, names need not. A name is only the last path part, so
        // Levels/Forest finds nothing.
        SceneEntry* found = c.byPath ? list->findSceneByPath(c.text) : list->findSceneByName(c.text);
        EXPECT_EQ(found != nullptr, c.found) << c.text;
    }
}

TEST_F(SceneListTest, AnIndexAtTheSceneCountIsReportedAndGivesNull) {
    ReportCapture capture;
    // The build scenes are 0 and 1, so 2 is the first index out of range.
    EXPECT_EQ(list->loadSceneByNameOrIndex(nullptr, 2, kSceneLoadReplace, false), nullptr);
    EXPECT_TRUE(capture.contains("build index 2"));
    // An index of -1 leaves the name to decide, and the report quotes the name that was not found.
    EXPECT_EQ(list->loadSceneByNameOrIndex("Nowhere", -1, kSceneLoadReplace, false), nullptr);
    EXPECT_TRUE(capture.contains("'Nowhere'"));
    EXPECT_TRUE(list->scenes().empty());
}

TEST_F(SceneListTest, ASceneFileOrPackageOutsideTheDataFolderIsRefused) {
    struct Case {
        const char* file;
        const char* package;
    };
    // The first file climbs one folder up and the second is an absolute path. In the third case
    // the package enters a and climbs twice, ending one folder above the start, so a climb in the
    // middle of a path counts too.
    const Case cases[] = {
        {"../level0", "sceneassets0"},
        {"/etc/passwd", "sceneassets0"},
        {"level0", "a/../../sceneassets0"},
    };
    for (const Case& c : cases) {
        ReportCapture capture;
        // The pointer starts as a non-null marker that is never dereferenced. Finding null
        // afterwards proves that a refusal writes the output argument.
        SceneEntry* scene = reinterpret_cast<SceneEntry*>(1);
        EXPECT_EQ(list->beginSceneLoad("Content/Menu.scene", c.file, c.package, nullptr, 0, kSceneLoadReplace, false,
                                       &scene),
                  nullptr)
            << c.file << " " << c.package;
        EXPECT_EQ(scene, nullptr);
        EXPECT_TRUE(capture.contains("refused")) << c.file << " " << c.package;
        // The immediate load must refuse the same paths as the queued one.
        EXPECT_EQ(list->loadSceneNow("Content/Menu.scene", c.file, c.package, nullptr, 0, kSceneLoadReplace), nullptr);
    }
    // A refused load must not leave an entry behind in the list.
    EXPECT_TRUE(list->scenes().empty());
}

TEST_F(SceneListTest, ResolvesBuildScenesByNameAndIndex) {
    SceneLookupResult result;
    // With index -1 the path selects the scene, and build index 1 then gives level1 and
    // sceneassets1.
    ASSERT_TRUE(resolveSceneReference("Content/Forest.scene", -1, result));
    EXPECT_EQ(result.buildIndex, 1);
    EXPECT_EQ(result.sceneFilePath, "level1");
    EXPECT_EQ(result.assetPackagePath, "sceneassets1");
    ASSERT_TRUE(resolveSceneReference(nullptr, 0, result));
    EXPECT_EQ(result.scenePath, "Content/Menu.scene");
    EXPECT_FALSE(resolveSceneReference(nullptr, 2, result));
    // The result object is reused from the successful lookup of index 0, so -1 shows that a failed
    // lookup overwrites the index.
    EXPECT_EQ(result.buildIndex, -1);
}

TEST_F(SceneListTest, KeepsOnlyRootEntities) {
    SceneEntry* scene = list->createAndActivateEmptyScene();
    GameEntity* parent = makeEntity("parent");
    GameEntity* child = makeEntity("child");
    // Once it has a parent, the child is no longer a root, which is the reason for the refusal
    // below.
    ASSERT_TRUE(child->getTransform()->setParent(parent->getTransform(), kParentRelinkOnly));
    ReportCapture capture;
    EXPECT_FALSE(list->keepAcrossSceneLoads(child));
    EXPECT_TRUE(capture.contains("has a parent"));
    EXPECT_FALSE(list->keepAcrossSceneLoads(nullptr));
    // A component stands for its entity, which leaves the scene's roots.
    EXPECT_TRUE(list->keepAcrossSceneLoads(parent->getTransform()));
    ASSERT_EQ(list->keptEntities().size(), 1);
    // The list stores the entity's id even though its transform was passed in.
    EXPECT_EQ(list->keptEntities()[0], parent->getInstanceId());
    // The parent was the only root left, as the child hangs below it, so keeping it empties the
    // scene.
    EXPECT_EQ(scene->countRootTransforms(), 0);
}

TEST_F(SceneListTest, CollectingKeptObjectsDropsVanishedEntities) {
    list->createAndActivateEmptyScene();
    GameEntity* kept = makeEntity("kept");
    GameEntity* gone = makeEntity("gone");
    ASSERT_TRUE(list->keepAcrossSceneLoads(kept));
    ASSERT_TRUE(list->keepAcrossSceneLoads(gone));
    // The entity is destroyed after it was kept, so its id is still in the kept list until the
    // next collection.
    destroyObjectChecked(gone, true);
    DynamicArray<InstanceId> objects(kMemSmallArray);
    // Collecting also prunes the kept list itself, which is why its size is checked afterwards.
    list->collectKeptObjects(objects);
    ASSERT_EQ(list->keptEntities().size(), 1);
    EXPECT_EQ(list->keptEntities()[0], kept->getInstanceId());
    // The entity and its transform, ascending.
    ASSERT_EQ(objects.size(), 2);
    EXPECT_LT(objects[0], objects[1]);
}

TEST_F(SceneListTest, UnloadAllKeepsLoadingScenesAndClearsTheActiveOne) {
    list->createAndActivateEmptyScene();
    SceneEntry* loading = nullptr;
    // The load has only begun, so this entry is still loading when unloadAll() runs.
    LoadSceneOperation* operation =
        list->beginSceneLoad("Content/Next.scene", "next", "", nullptr, 3, kSceneLoadAdd, false, &loading);
    // Earlier events are dropped so that the count below covers unloadAll() alone.
    sceneEvents().clear();
    list->unloadAll();
    EXPECT_EQ(list->activeScene(), nullptr);
    ASSERT_EQ(list->scenes().size(), 1);
    EXPECT_EQ(list->scenes()[0], loading);
    EXPECT_EQ(sceneEvents().size(), 1u);
    // The preload queue goes first, and only then does the test give up its own reference to the
    // operation.
    destroyPreloadQueue();
    operation->release();
}

}  // namespace
}  // namespace engine::test
