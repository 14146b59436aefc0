/*
 * Exercises unloading the current scene's objects, unloading an asset collection, and the calls
 * that finish a scene activation. Entities are followed by instance id, because an unload may
 * destroy the objects behind the pointers. Callbacks, service slots, the path registry and the
 * file cache are reached through process-wide accessors, so the tests that install them also
 * remove them before they end. Activation is observed through small recording services that append
 * text to one shared list, so a single comparison checks the calls, their arguments and their
 * order.
 */
#include "loading/SceneUnloading.h"

#include "loading/SceneTestHelpers.h"

namespace engine::test {
namespace {

using SceneUnloadingTest = SceneFixture;

// The callback takes no arguments, so its count has to live outside it. A test sets it to zero
// before registering the callback.
int32_t gAfterUnloadCount = 0;
void countAfterUnload() { ++gAfterUnloadCount; }

TEST_F(SceneUnloadingTest, ProtectedAndPersistentRootsSurvive) {
    list->createAndActivateEmptyScene();
    struct Case {
        const char* name;
        bool isProtected;
        bool persistent;
        bool childOfFirst;
        bool survives;
    };
    // Row i describes the entity behind ids[i]. The plain row must stay first: childOfFirst
    // attaches to the first entity, and behind a surviving first row the child would hang under a
    // root that stays.
    const Case cases[] = {
        {"plain", false, false, false, false},
        {"protected", true, false, false, true},
        {"persistent", false, true, false, true},
        {"child of plain", false, false, true, false},
    };
    std::vector<InstanceId> ids;
    GameEntity* first = nullptr;
    for (const Case& c : cases) {
        GameEntity* entity = makeEntity(c.name);
        if (first == nullptr) first = entity;
        // The bit is defined for the whole flag word while the setter takes only the aux part,
        // hence the shift. Or-ing keeps the aux flags that are already set.
        if (c.isProtected) entity->setAuxFlags(entity->getAuxFlags() | (kObjectProtectedBit >> kObjectAuxFlagsShift));
        if (c.persistent) entity->setPersistent(true);
        if (c.childOfFirst) {
            // A refused link would leave the child a root, and the case would only repeat the
            // plain one.
            ASSERT_TRUE(entity->getTransform()->setParent(first->getTransform(), kParentRelinkOnly));
        }
        ids.push_back(entity->getInstanceId());
    }
    gAfterUnloadCount = 0;
    getCallbackHub().list(3).add(&countAfterUnload);
    unloadCurrentSceneObjects();
    // Removed right after the unload, so that later unloads in the process do not reach this
    // counter.
    getCallbackHub().list(3).remove(&countAfterUnload);
    for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(alive(ids[i]), cases[i].survives) << cases[i].name;
    // The callback runs once per unload, not once per entity: four entities are made and the count
    // is 1.
    EXPECT_EQ(gAfterUnloadCount, 1);
    // The scene list ends up empty even though two of the entities outlive the unload.
    EXPECT_EQ(list->activeScene(), nullptr);
    EXPECT_TRUE(list->scenes().empty());
}

TEST_F(SceneUnloadingTest, CollectsOnlyUnmarkedEntities) {
    GameEntity* plain = makeEntity("plain");
    GameEntity* marked = makeEntity("marked");
    marked->setAuxFlags(marked->getAuxFlags() | (kObjectProtectedBit >> kObjectAuxFlagsShift));
    DynamicArray<InstanceId> ids(kMemSmallArray);
    collectUnprotectedEntityIds(ids);
    // Asserted rather than expected, because the next line reads ids[0].
    ASSERT_EQ(ids.size(), 1);
    EXPECT_EQ(ids[0], plain->getInstanceId());
}

}  // namespace
}  // namespace engine::test

#include "loading/AssetCollection.h"
#include "loading/PathRegistry.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// The collection gets neither an archive reader nor a container folder. Unloading it then reports
// the fact and leaves the object alive, but its name can no longer be found.
TEST_F(SceneUnloadingTest, ACollectionWithoutContainerOnlyLosesItsRegistrations) {
    createPathRegistry();
    auto* collection = static_cast<AssetCollection*>(
        createObjectOfClass(AssetCollection::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
    collection->setCollectionName("props");
    getPathRegistry()->addCollection(collection);
    // Has to exist before the unload to catch the report made during it.
    ReportCapture capture;
    unloadAssetCollection(collection, true);
    EXPECT_TRUE(capture.contains("not loaded from a container"));
    EXPECT_TRUE(alive(collection->getInstanceId()));
    // The lookup by name is made while holding the registry's read lock.
    getPathRegistry()->lock().lockRead();
    EXPECT_EQ(getPathRegistry()->findCollectionByName("props"), nullptr);
    getPathRegistry()->lock().unlockRead();
    destroyPathRegistry();
}

}  // namespace
}  // namespace engine::test

#include <string>
#include <vector>

#include "loading/PreRenderUpdatesHook.h"
#include "loading/RenderTargetPool.h"
#include "loading/SceneActivationServices.h"
#include "objects/model/ScriptRuntimeServices.h"

namespace engine::test {
namespace {

// Built on first use and shared by all the recorders, so a test clears it before it starts.
std::vector<std::string>& activationCalls() {
    static std::vector<std::string> calls;
    return calls;
}

class RecordingPool final : public RenderTargetPool {
public:
    // The frame count goes into the text, so releaseUnused(0) reads "pool 0" and cannot be
    // confused with releaseAll.
    void releaseUnused(int32_t frames) override { activationCalls().push_back("pool " + std::to_string(frames)); }
    void releaseAll() override { activationCalls().push_back("pool all"); }
};

class RecordingActivation final : public SceneActivationServices {
public:
    void notifyDeviceSceneActivated() override { activationCalls().push_back("device"); }
    void applyCurrentQualityLevel(int32_t previous, bool expensive) override {
        activationCalls().push_back("quality " + std::to_string(previous) + (expensive ? " expensive" : " cheap"));
    }
};

// Only the garbage collection is recorded. The handle methods do nothing, and every object gets -1
// as its handle.
class CollectingScripts final : public ScriptRuntimeServices {
public:
    int32_t newScriptHandle(ScriptObject*) override { return -1; }
    void freeScriptHandle(int32_t) override {}
    void detachScriptObject(ScriptObject*, int32_t) override {}
    void collectScriptGarbage() override { activationCalls().push_back("collect"); }
};

void recordPreRender() { activationCalls().push_back("pre-render"); }

TEST_F(SceneUnloadingTest, ActivationReachesEachInstalledSlotInOrder) {
    // These services live on the stack, so each slot must be set back to null before the function
    // returns.
    RecordingPool pool;
    RecordingActivation activation;
    CollectingScripts scripts;
    activationCalls().clear();
    installRenderTargetPool(&pool);
    setSceneActivationServices(&activation);
    installScriptRuntimeServices(&scripts);
    installPreRenderUpdatesHook(&recordPreRender);
    finishSceneActivation();
    installPreRenderUpdatesHook(nullptr);
    installScriptRuntimeServices(nullptr);
    setSceneActivationServices(nullptr);
    installRenderTargetPool(nullptr);
    // The garbage collection comes before the pre-render hook, and the quality level is applied
    // last, with -1 as the previous level.
    const std::vector<std::string> expected = {"pool 0", "device", "collect", "pre-render", "quality -1 cheap"};
    EXPECT_EQ(activationCalls(), expected);
}

TEST_F(SceneUnloadingTest, ActivationWithoutSlotsSkipsThem) {
    activationCalls().clear();
    // Confirms that earlier tests left these slots empty. A leftover service would otherwise
    // receive the calls.
    ASSERT_EQ(getRenderTargetPool(), nullptr);
    ASSERT_EQ(getPreRenderUpdatesHook(), nullptr);
    finishSceneActivation();
    EXPECT_TRUE(activationCalls().empty());
}

}  // namespace
}  // namespace engine::test

#include <filesystem>

#include "files/cache/CacheFolders.h"
#include "files/cache/FileCache.h"
#include "files/cache/FileCacheManager.h"
#include "files/containers/BlockCompressedReader.h"
#include "files/vfs/FileSystem.h"
#include "support/TemporaryHome.h"

namespace engine::test {
namespace {

TEST_F(SceneUnloadingTest, ACachedFolderGoesBackToTheDownloadCache) {
    // One temporary home for the process: the cache asks for the user's folders once.
    const std::string home = temporaryHome("engine_unload_home_");
    // If the folder was resolved earlier in the process, it does not lie under this temporary home
    // and the checks below would work on another folder.
    if (cache::getLocalAppDataFolder() != StdString(home.c_str())) GTEST_SKIP() << "the cache folder was asked before";
    vfs::createFileSystem();
    cache::FileCacheManager* manager = cache::getFileCacheManager();
    ASSERT_NE(manager->cache(), nullptr);
    const StdString folder = manager->cache()->folderPath("entry", true);
    ASSERT_FALSE(folder.empty());
    manager->cache()->markInUse(folder.c_str());
    // The lock file must be there first, or its absence after the unload would prove nothing.
    ASSERT_TRUE(std::filesystem::exists(std::string(folder.c_str()) + "/__lock"));

    auto* collection = static_cast<AssetCollection*>(
        createObjectOfClass(AssetCollection::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
    collection->setArchiveReader(containers::createBlockCompressedReader());
    collection->setContainerFolder(folder.c_str(), true, false);
    unloadAssetCollection(collection, true);
    EXPECT_TRUE(std::filesystem::is_directory(folder.c_str())) << "a cached folder is never deleted";
    EXPECT_FALSE(std::filesystem::exists(std::string(folder.c_str()) + "/__lock")) << "its lock goes";
    EXPECT_FALSE(manager->cache()->isMarkedInUse(folder.c_str()));

    // Teardown runs against the order of setup: the cache manager, then the file system, then the
    // directory on disk.
    cache::destroyFileCacheManager();
    vfs::destroyFileSystem();
    std::filesystem::remove_all(home);
}

}  // namespace
}  // namespace engine::test
