/*
 * Runs scene loads to completion and checks what they leave behind: which scenes are listed, which
 * objects live, and what was set up in which order. Most tests call beginSceneLoad for an
 * operation and its scene, let the preload queue finish the work, then look at the scene list, the
 * live objects and the shared set-up log, and release the operation last. The file-based tests put
 * a file on the fixture's disk before the load begins. Objects that a load may destroy are
 * followed by instance id, since their pointers can't be used afterwards.
 */
#include "loading/LoadSceneOperation.h"

#include <algorithm>

#include "loading/SceneTestHelpers.h"
#include "loading/UnloadUnusedAssetsOperation.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

using LoadSceneOperationTest = SceneFixture;

// The callback is a plain function with no place for test data, so what it saw is passed on
// through this global.
SceneEntry* gSceneSeenBeforeSetUp = nullptr;
void recordCurrentScene(int32_t, LoadIntegrationQueue*, int32_t) {
    gSceneSeenBeforeSetUp = getSceneList()->getCurrentScene();
}

// "collect" after "scene state 2" when the collection ran behind a completed load.
SceneEntry* gLoadingScene = nullptr;
// Notes the scene's state at the moment of the collection, not after the load, which is what lets
// a test tell the order of the two. Without a scene the state is written as -1.
void recordCollection(int32_t flag) {
    setupLog().add("collect " + std::to_string(flag) + " after state " +
                   std::to_string(gLoadingScene != nullptr ? gLoadingScene->state() : -1));
}

// Matches the whole text of an event, so "collect 1 after state 1" does not count as "collect 1
// after state 2".
bool logged(const std::string& event) {
    const std::vector<std::string> events = setupLog().events();
    return std::count(events.begin(), events.end(), event) > 0;
}

TEST_F(LoadSceneOperationTest, CompletesOneStepAfterItsLastIntegration) {
    SceneEntry* scene = SceneEntry::create();
    auto* operation = createAsyncOperation<LoadSceneOperation>(kMemFiles, scene, "level0", kSceneLoadAdd, false);
    // The test gives up its own reference once the operation has been handed the scene, and
    // doesn't touch the scene again.
    scene->release();
    // No loading thread takes part here, so the end of the background part is set by hand. The
    // first step then still answers false, the second true, and a further one stays true.
    operation->setState(kAsyncOperationBackgroundDone);
    EXPECT_FALSE(operation->integrateStep(10));
    EXPECT_TRUE(operation->integrateStep(10));
    EXPECT_TRUE(operation->integrateStep(10));
    operation->release();
}

TEST_F(LoadSceneOperationTest, ActivationHeldBackAndBlockingAreTheQueueAnswers) {
    SceneEntry* scene = SceneEntry::create();
    auto* operation = createAsyncOperation<LoadSceneOperation>(kMemFiles, scene, "", kSceneLoadAdd, true);
    scene->release();
    EXPECT_TRUE(operation->requiresImmediateCompletion());
    // The background part hasn't run at this point, so this answer follows the activation switch
    // and not the progress of the load.
    EXPECT_TRUE(operation->isReadyToComplete());
    operation->setActivationAllowed(false);
    EXPECT_FALSE(operation->isReadyToComplete());
    operation->release();
}

TEST_F(LoadSceneOperationTest, AReplacingLoadKeepsKeptEntitiesAndActivatesTheNewScene) {
    SceneEntry* old = list->createAndActivateEmptyScene();
    old->setName("old");
    GameEntity* gone = makeEntity("gone");
    GameEntity* kept = makeEntity("kept");
    // The ids are read before the load, because "gone" no longer exists after it and a lookup by
    // id is the way left to ask about it.
    const InstanceId goneId = gone->getInstanceId();
    const InstanceId keptId = kept->getInstanceId();
    const InstanceId keptTransformId = kept->getTransform()->getInstanceId();
    ASSERT_TRUE(list->keepAcrossSceneLoads(kept));

    gSceneSeenBeforeSetUp = nullptr;
    // Added for this one load and removed right after it, so that loads of other tests don't call
    // it.
    getCallbackHub().asyncLoadFirst().add(&recordCurrentScene);
    ReportCapture capture;
    SceneEntry* scene = nullptr;
    LoadSceneOperation* operation =
        list->beginSceneLoad("Content/Next.scene", "next", "", nullptr, 1, kSceneLoadReplace, false, &scene);
    getPreloadQueue()->completeAll();
    getCallbackHub().asyncLoadFirst().remove(&recordCurrentScene);

    EXPECT_TRUE(operation->isDone());
    // When the first-load callbacks run, the new scene is already the current one.
    EXPECT_EQ(gSceneSeenBeforeSetUp, scene);
    EXPECT_FALSE(alive(goneId));
    EXPECT_TRUE(alive(keptId));
    // An entity that is kept has to bring its transform along; the entity alone would be left
    // without one.
    EXPECT_TRUE(alive(keptTransformId));
    // The protection mark is taken off again.
    EXPECT_EQ(kept->getFlags() & 0x8000u, 0u);
    ASSERT_EQ(list->scenes().size(), 1);
    EXPECT_EQ(list->scenes()[0], scene);
    EXPECT_EQ(list->activeScene(), scene);
    EXPECT_EQ(scene->state(), kSceneLoaded);
    EXPECT_TRUE(list->loadingScenes().empty());
    operation->release();
}

TEST_F(LoadSceneOperationTest, ModesDecideReplacementAndTheSetUpManager) {
    struct Case {
        int32_t mode;
        bool replaces;
        int32_t managerSetUps;
        bool collects;
    };
    // The expected results by mode. A plain replace sets the manager up once and collects; the
    // quiet replace sets it up twice and doesn't collect. The four other modes leave both the old
    // scene and the manager alone, and of these just kSceneLoadWithoutSetupCollecting collects.
    const Case cases[] = {
        {kSceneLoadReplace, true, 1, true},        {kSceneLoadAdd, false, 0, false},
        {kSceneLoadReplaceQuiet, true, 2, false},  {kSceneLoadWithoutSetupCollecting, false, 0, true},
        {kSceneLoadWithoutSetup, false, 0, false}, {kSceneLoadAddSecond, false, 0, false},
    };
    installUnusedObjectCollector(&recordCollection);
    for (const Case& c : cases) {
        SceneEntry* old = list->createAndActivateEmptyScene();
        ReflectedObject* manager =
            createObjectOfClass(&gTestPlainAssetDescriptor, 0, kMemObjectCreation, kCreateRegisterLocked);
        setGlobalManager(kSceneSetupManagerSlot, manager);
        // Cleared in each round, so that the counts below cover this load alone.
        setupLog().clear();
        ReportCapture capture;
        SceneEntry* scene = nullptr;
        LoadSceneOperation* operation =
            list->beginSceneLoad("Content/Next.scene", "next", "", nullptr, 1, c.mode, false, &scene);
        // The scene is known only after beginSceneLoad, and the collector may run inside
        // completeAll, so the global is set between the two. It is cleared afterwards so no later
        // collection reads an old pointer.
        gLoadingScene = scene;
        getPreloadQueue()->completeAll();
        gLoadingScene = nullptr;
        EXPECT_EQ(logged("collect 1 after state 2"), c.collects) << "mode " << c.mode;
        const std::string setUp = "setup " + std::to_string(manager->getInstanceId()) + " mode 0";
        const std::vector<std::string> events = setupLog().events();
        EXPECT_EQ(std::count(events.begin(), events.end(), setUp), c.managerSetUps) << "mode " << c.mode;
        // The old scene may be destroyed by now, so its pointer is only compared and never
        // followed.
        const bool oldListed = std::find(list->scenes().begin(), list->scenes().end(), old) != list->scenes().end();
        EXPECT_EQ(oldListed, !c.replaces) << "mode " << c.mode;
        EXPECT_EQ(scene->state(), kSceneLoaded) << "mode " << c.mode;
        operation->release();
        // The slot is emptied before the manager is destroyed, so the table never holds a pointer
        // to a dead object.
        setGlobalManager(kSceneSetupManagerSlot, nullptr);
        destroyObjectIgnoringFiles(manager);
        list->unloadAll();
    }
    installUnusedObjectCollector(nullptr);
}

TEST_F(LoadSceneOperationTest, ABlockingLoadIsCompletedByTheNextFrame) {
    list->createAndActivateEmptyScene();
    ReportCapture capture;
    SceneEntry* scene = nullptr;
    LoadSceneOperation* operation =
        list->beginSceneLoad("Content/Next.scene", "next", "", nullptr, 1, kSceneLoadAdd, true, &scene);
    // A single budgeted call has to be enough here; completeAll would finish a load that isn't
    // blocking too and so prove nothing.
    getPreloadQueue()->integrateWithinBudget();
    EXPECT_TRUE(operation->isDone());
    EXPECT_EQ(scene->state(), kSceneLoaded);
    operation->release();
}

}  // namespace
}  // namespace engine::test

namespace engine::test {
namespace {

using SceneFileTest = SceneFileFixture;

TEST_F(SceneFileTest, AssetsGoThroughTheRingsOwnObjectsAreSetUpAtCompletionManagersAreLeftOut) {
    // Four records: one texture, two plain assets and, between them, a global manager, which must
    // not be created by the load.
    writeFile("level0", {&gTestFlatTextureDescriptor, &gTestPlainAssetDescriptor, &gTestGlobalManagerDescriptor,
                         &gTestPlainAssetDescriptor});
    list->createAndActivateEmptyScene();
    SceneEntry* scene = nullptr;
    LoadSceneOperation* operation =
        list->beginSceneLoad("Content/Level.scene", "level0", "", nullptr, 0, kSceneLoadAdd, false, &scene);
    getPreloadQueue()->completeAll();
    ASSERT_TRUE(operation->isDone());
    EXPECT_EQ(liveIdsOf(&gTestFlatTextureDescriptor).size(), 1u);
    EXPECT_TRUE(liveIdsOf(&gTestGlobalManagerDescriptor).empty()) << "a project-wide manager is left out";
    const std::vector<InstanceId> owns = liveIdsOf(&gTestPlainAssetDescriptor);
    ASSERT_EQ(owns.size(), 2u);
    const InstanceId own = owns[0];
    const InstanceId secondOwn = owns[1];
    EXPECT_FALSE(findLiveObject(own)->isPersistent()) << "scene objects are instances, not file records";
    // The own objects' set-up is the freshly-loaded one, in ascending id order.
    const std::vector<std::string> events = setupLog().events();
    const auto at = [&](InstanceId id) {
        // Gives the position of an object's set-up in the log. An event that isn't there gives
        // events.size(), so the first check below shows that the first object was set up at all.
        return std::find(events.begin(), events.end(), "setup " + std::to_string(id) + " mode 3") - events.begin();
    };
    EXPECT_LT(at(own), static_cast<long>(events.size()));
    EXPECT_LT(at(own), at(secondOwn));
    EXPECT_EQ(scene->state(), kSceneLoaded);
    operation->release();
}

// A scene's entities are instances, not records of the file: their transforms
// join the scene's roots, and a replacing load destroys them.
TEST_F(SceneFileTest, SceneEntitiesBecomeRootsOfTheirSceneAndAReplacingLoadDestroysThem) {
    writeEntityFile("entities", 3);
    list->createAndActivateEmptyScene();
    SceneEntry* first = nullptr;
    LoadSceneOperation* operation =
        list->beginSceneLoad("Content/First.scene", "entities", "", nullptr, 0, kSceneLoadReplace, false, &first);
    getPreloadQueue()->completeAll();
    ASSERT_TRUE(operation->isDone());
    operation->release();
    // Collected while the first scene is still loaded, so that the same ids can be looked up once
    // the second load has replaced it.
    const std::vector<InstanceId> loaded = liveIdsOf(GameEntity::staticDescriptor());
    ASSERT_EQ(loaded.size(), 3u) << "each stored entity once";
    for (InstanceId id : loaded) {
        auto* entity = static_cast<GameEntity*>(findLiveObject(id));
        EXPECT_FALSE(entity->isPersistent());
        ASSERT_NE(entity->getTransform(), nullptr);
    }
    EXPECT_EQ(first->countRootTransforms(), 3);

    SceneEntry* second = nullptr;
    // The same file is loaded again. The ids from the first load must be dead while three entities
    // live, so the second load made new objects instead of taking over the old ones.
    operation =
        list->beginSceneLoad("Content/Second.scene", "entities", "", nullptr, 0, kSceneLoadReplace, false, &second);
    getPreloadQueue()->completeAll();
    ASSERT_TRUE(operation->isDone());
    operation->release();
    for (InstanceId id : loaded) EXPECT_FALSE(alive(id)) << "the replaced scene's entity " << id;
    EXPECT_EQ(liveIdsOf(GameEntity::staticDescriptor()).size(), 3u) << "only the new scene's entities";
    EXPECT_EQ(second->countRootTransforms(), 3);
}

TEST_F(SceneFileTest, AMissingSceneFileIsReportedAndTheLoadStillCompletes) {
    list->createAndActivateEmptyScene();
    ReportCapture capture;
    SceneEntry* scene = nullptr;
    LoadSceneOperation* operation =
        list->beginSceneLoad("Content/Gone.scene", "gone", "", nullptr, 0, kSceneLoadAdd, false, &scene);
    // Nothing was stored under "gone". The load must still finish, or whoever waits for the
    // operation would wait forever; the failure shows in the report alone.
    getPreloadQueue()->completeAll();
    EXPECT_TRUE(operation->isDone());
    EXPECT_TRUE(capture.contains("gone"));
    EXPECT_EQ(scene->state(), kSceneLoaded);
    operation->release();
}

TEST_F(SceneFileTest, ModesWithoutSetUpDestroyTheirObjects) {
    writeFile("level1", {&gTestPlainAssetDescriptor});
    list->createAndActivateEmptyScene();
    for (int32_t mode : {kSceneLoadWithoutSetupCollecting, kSceneLoadWithoutSetup}) {
        // No scene is asked for, so the receiver is null. The objects must already be gone while
        // the operation is still held, not just after its release.
        LoadSceneOperation* operation =
            list->beginSceneLoad("Content/Level.scene", "level1", "", nullptr, 0, mode, false, nullptr);
        getPreloadQueue()->completeAll();
        EXPECT_TRUE(operation->isDone()) << mode;
        EXPECT_TRUE(liveIdsOf(&gTestPlainAssetDescriptor).empty()) << mode;
        operation->release();
    }
}

}  // namespace
}  // namespace engine::test

namespace engine::test {
namespace {

TEST_F(SceneFileTest, PerSceneManagersArePickedOnceAndMissingOnesMade) {
    for (int32_t mode : {kSceneLoadReplace, kSceneLoadAdd}) {
        const std::string file = "managers" + std::to_string(mode);
        // Points into the string above, which lives until the end of the round and so outlasts the
        // load.
        const char* path = file.c_str();
        // Two managers of one class, to force the choice: the first in file order is taken and the
        // second is reported. The file holds no environment settings, so that manager has to be
        // made by the load.
        writeFile(file, {&gTestVisibilityDescriptor, &gTestVisibilityDescriptor});
        list->createAndActivateEmptyScene();
        // Both slots start empty. After an added load slot 24 therefore can't match the file's
        // manager through something an earlier round left there.
        setGlobalManager(24, nullptr);
        setGlobalManager(25, nullptr);
        setupLog().clear();
        ReportCapture capture;
        SceneEntry* scene = nullptr;
        // Managers that live before the load are noted here and left out below, so stored[0]
        // really comes from this round's file.
        const std::vector<InstanceId> before = liveIdsOf(&gTestVisibilityDescriptor);
        LoadSceneOperation* operation =
            list->beginSceneLoad("Content/Level.scene", path, "", nullptr, 0, mode, false, &scene);
        getPreloadQueue()->completeAll();
        EXPECT_TRUE(capture.contains("two 'SceneVisibilitySettings' managers")) << mode;
        // The file's two managers, in file order (an earlier round's may still live).
        std::vector<InstanceId> stored;
        for (InstanceId id : liveIdsOf(&gTestVisibilityDescriptor)) {
            if (std::find(before.begin(), before.end(), id) == before.end()) stored.push_back(id);
        }
        ASSERT_FALSE(stored.empty()) << mode;
        EXPECT_EQ(scene->perSceneManager(0), stored[0]) << mode;
        // The scene keeps its managers as ids, so the object is looked up, and the lookup is
        // checked before the object is used.
        ReflectedObject* made = findLiveObject(scene->perSceneManager(1));
        ASSERT_NE(made, nullptr) << mode;
        EXPECT_STREQ(made->getName(), kClassNameSceneEnvironmentSettings);
        EXPECT_EQ(made->getMemoryLabel(), kMemObjectCreation);
        const std::vector<std::string> events = setupLog().events();
        EXPECT_NE(std::find(events.begin(), events.end(), "manager " + std::to_string(made->getInstanceId()) + " mode 0"),
                  events.end());
        // Only a replacing load installs them; an added scene waits until it becomes active.
        EXPECT_EQ(getGlobalManager(24) == findLiveObject(stored[0]), mode == kSceneLoadReplace) << mode;
        operation->release();
        list->unloadAll();
    }
}

TEST_F(SceneFileTest, AStoredHierarchyLoadsWithItsParentsAndChildren) {
    // A root with two children, the second with a child of its own.
    GameEntity* root = makeEntity("Root");
    GameEntity* first = makeEntity("First");
    GameEntity* second = makeEntity("Second");
    GameEntity* leaf = makeEntity("Leaf");
    // The order of these calls sets the order of the children: First becomes child 0 and Second
    // child 1, which the checks after the load depend on.
    first->getTransform()->setParent(root->getTransform(), 0);
    second->getTransform()->setParent(root->getTransform(), 0);
    leaf->getTransform()->setParent(second->getTransform(), 0);
    tools::ObjectFileWriter writer;
    tools::addEntities(writer, {root, first, second, leaf});
    // Destroying the root takes its descendants with it, as the next check confirms. They have to
    // go before the load, or they would be counted among the loaded entities. The writer already
    // has what it needs from them, so the file can be built afterwards.
    destroyObjectChecked(root, true);
    ASSERT_TRUE(liveIdsOf(GameEntity::staticDescriptor()).empty());
    const tools::Bytes bytes = writer.build();
    disk.addFile("tree", std::vector<uint8_t>(bytes.begin(), bytes.end()));

    list->createAndActivateEmptyScene();
    SceneEntry* scene = nullptr;
    LoadSceneOperation* operation =
        list->beginSceneLoad("Content/Tree.scene", "tree", "", nullptr, 0, kSceneLoadReplace, false, &scene);
    getPreloadQueue()->completeAll();
    ASSERT_TRUE(operation->isDone());
    operation->release();
    ASSERT_EQ(liveIdsOf(GameEntity::staticDescriptor()).size(), 4u);
    EXPECT_EQ(scene->countRootTransforms(), 1);
    // Found by its missing parent, because the loaded objects have ids the test doesn't know. The
    // scene has one root, so one transform can match.
    TransformComponent* loadedRoot = nullptr;
    for (InstanceId id : liveIdsOf(TransformComponent::staticDescriptor())) {
        auto* transform = static_cast<TransformComponent*>(findLiveObject(id));
        if (transform->getParent() == nullptr) loadedRoot = transform;
    }
    ASSERT_NE(loadedRoot, nullptr);
    ASSERT_EQ(loadedRoot->childCount(), 2);
    EXPECT_EQ(loadedRoot->childAt(0)->childCount(), 0);
    ASSERT_EQ(loadedRoot->childAt(1)->childCount(), 1);
    // Checks the link upwards as well as downwards, since a load could restore the child list and
    // still leave the parent pointer wrong.
    EXPECT_EQ(loadedRoot->childAt(1)->childAt(0)->getParent(), loadedRoot->childAt(1));
    EXPECT_STREQ(loadedRoot->childAt(1)->childAt(0)->getEntity()->getName(), "Leaf");
    list->unloadAll();
}

}  // namespace
}  // namespace engine::test
