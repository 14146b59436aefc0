/*
 * Checks how a load operation picks entries of a collection by name and script type, and what it
 * then does with them. Creating an operation gathers the matching paths and splits the ids of
 * their preload ranges into those still to load and those already loaded. With nothing to load the
 * operation is done at once; otherwise it waits in the preload queue until the queue runs it or
 * getResults loads the rest synchronously. The fixture keeps one collection, "items", which load()
 * queries, and releases the operations before the base teardown.
 */
#include "loading/AssetCollectionLoadOperation.h"

#include <gtest/gtest.h>

#include "loading/CollectionTestHelpers.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// Script classes: 1 the requested type, 2 derived from it, 3 unrelated. Plain
// assets have class 2, meshes class 3; script components have none.
//
// Collection "items": "sword" -> 30 {pre 0..1: 31, 32}, "shield" -> 33 {pre 1..2:
// 32, 34}, "mesh" -> 35 {pre 3: 36}, "script" -> 37 (a script component) {pre 4: 38},
// "sword" again -> 39 {pre 5: 40}; main asset 30.
class AssetCollectionLoadOperationTest : public CollectionFixture {
protected:
    void SetUp() override {
        CollectionFixture::SetUp();
        // Class 2 derives from 1, so a request for 1 accepts plain assets through their base.
        scripts.bases[2] = 1;
        scripts.engineClasses[kTestPlainAssetId] = 2;
        scripts.engineClasses[kClassIdMeshAsset] = 3;
        installScriptRuntimeServices(&scripts);
        for (InstanceId id : {30, 31, 32, 33, 34, 36, 38, 39, 40}) addStored(id, &gTestPlainAssetDescriptor, 1, id);
        addStored(35, &gTestMeshDescriptor, 1, 35);
        addStored(37, &gTestScriptComponentDescriptor, 1, 37);
        // An entry is a name, an asset id, then the first index and the count in the preload table
        // below. "shield" with 1 and 2 picks 32 and 34, so it shares 32 with the first "sword".
        items = makeCollection("items",
                               {{"sword", 30, 0, 2}, {"shield", 33, 1, 2}, {"mesh", 35, 3, 1}, {"script", 37, 4, 1},
                                {"sword", 39, 5, 1}},
                               {31, 32, 34, 36, 38, 40});
    }

    void TearDown() override {
        for (AssetCollectionLoadOperation* operation : operations) operation->release();
        CollectionFixture::TearDown();
    }

    // The operation stays owned by the operations list, which TearDown releases; a test that
    // releases it earlier must also clear the list.
    AssetCollectionLoadOperation* load(const char* name, uintptr_t type, bool all) {
        operations.push_back(
            AssetCollectionLoadOperation::create(items, name, FakeScriptRuntime::scriptObject(type), all));
        return operations.back();
    }

    // Results are keyed by path, so the names come in the sorted order of the map and not in the
    // order of the entry list.
    static std::vector<std::string> resultPaths(const AssetCollectionLoadOperation* operation) {
        std::vector<std::string> paths;
        for (const auto& [path, entry] : operation->results()) paths.push_back(path.c_str());
        return paths;
    }

    FakeScriptRuntime scripts;
    AssetCollection* items = nullptr;
    std::vector<AssetCollectionLoadOperation*> operations;
};

TEST_F(AssetCollectionLoadOperationTest, AnEmptyNameGathersEveryMatchingEntryAndDedupsTheIds) {
    AssetCollectionLoadOperation* operation = load("", 1, true);
    // The mesh's class 3 is unrelated; the script component matches whatever its type.
    EXPECT_EQ(resultPaths(operation), (std::vector<std::string>{"script", "shield", "sword"}));
    // Ids come out ascending and once each: 32 is in the ranges of both "sword" and "shield". 40
    // comes from the second "sword", whose path adds no second result.
    EXPECT_EQ(idVector(operation->idsToLoad()), (std::vector<InstanceId>{31, 32, 34, 38, 40}));
    EXPECT_TRUE(operation->idsAlreadyLoaded().empty());
    EXPECT_FALSE(operation->isDone()) << "queued";
    EXPECT_EQ(getPreloadQueue()->queuedCount(), 1);
}

TEST_F(AssetCollectionLoadOperationTest, WithoutTheAllFlagTheFirstTypeMatchEndsTheGathering) {
    struct Case {
        const char* name;
        uintptr_t type;
        std::vector<std::string> paths;
        std::vector<InstanceId> ids;
    };
    const Case cases[] = {
        // Map order is mesh, script, shield, sword: the script component is
        // taken and does not stop the gathering, "shield" matches by type and does.
        {"", 1, {"script", "shield"}, {32, 34, 38}},
        {"sword", 1, {"sword"}, {31, 32}},          // the first "sword" only
        {"sword", 2, {"sword"}, {31, 32}},          // the derived class itself
        {"mesh", 1, {}, {}},                        // unrelated class
        {"mesh", 3, {"mesh"}, {36}},
        {"nothing", 1, {}, {}},
        {"script", 99, {"script"}, {38}},           // a script component matches any type
    };
    // Nothing is loaded between the rounds, so each operation gathers from the same state. In the
    // first row the script's 38 is met before 32 and 34, yet the expected list is ascending.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.type));
        AssetCollectionLoadOperation* operation = load(c.name, c.type, false);
        EXPECT_EQ(resultPaths(operation), c.paths);
        EXPECT_EQ(idVector(operation->idsToLoad()), c.ids);
        EXPECT_EQ(operation->isDone(), c.ids.empty()) << "nothing to load completes at once";
    }
}

TEST_F(AssetCollectionLoadOperationTest, LoadedAssetsAreHeldAndAnAllLoadedRequestCompletesAtOnce) {
    // Only 30 is made live here, not 31 or 32. Whether a range counts as already loaded follows
    // from the entry's own asset, so both ids land in that list together.
    makeLive(30);
    AssetCollectionLoadOperation* operation = load("sword", 1, false);
    EXPECT_EQ(idVector(operation->idsAlreadyLoaded()), (std::vector<InstanceId>{31, 32}));
    EXPECT_TRUE(operation->idsToLoad().empty());
    EXPECT_TRUE(operation->isDone());
    EXPECT_EQ(getPreloadQueue()->queuedCount(), 0);
}

TEST_F(AssetCollectionLoadOperationTest, ACollectionThatIsNotLiveIsAWarningAndCompletesAtOnce) {
    // Read but never registered: the instance-id map does not hold it.
    auto* unregistered = static_cast<AssetCollection*>(createObjectOfClass(
        AssetCollection::staticDescriptor(), 555, kMemObjectCreation, kCreateWithoutRegistering));
    unregistered->setCollectionName("elsewhere");
    // This entry would match the request, so the empty results below come from the collection not
    // being live and not from a lack of matches.
    AssetCollectionEntry entry;
    entry.asset.instanceId = 30;
    unregistered->lookup().pathMap.emplace("sword", entry);
    for (const AssetCollection* collection : {static_cast<const AssetCollection*>(unregistered),
                                              static_cast<const AssetCollection*>(nullptr)}) {
        ReportCapture capture;
        // Created directly because load() always uses items; each round therefore releases its own
        // operation.
        AssetCollectionLoadOperation* operation =
            AssetCollectionLoadOperation::create(collection, "", FakeScriptRuntime::scriptObject(1), true);
        EXPECT_EQ(capture.countWithSeverity(kSeverityWarning), 1u);
        if (collection != nullptr) {
            EXPECT_TRUE(capture.contains("elsewhere"));
        }
        EXPECT_TRUE(operation->isDone());
        EXPECT_TRUE(operation->results().empty());
        operation->release();
    }
    // The object was never registered, so the test deletes it itself.
    unregistered->deleteUnregisteredObject();
}

TEST_F(AssetCollectionLoadOperationTest, OperationsRegisterForTheirLifetimeAndHoldTheirIdsOnceCompleted) {
    // The 5 plays the part of ids a caller has already collected. It must survive the calls below,
    // since they append.
    DynamicArray<InstanceId> held = toIds({5});
    registry->collectIdsHeldByLoadOperations(held);
    EXPECT_EQ(idVector(held), (std::vector<InstanceId>{5})) << "no operation: the output is left alone";

    makeLive(33);
    // Asset 30 is not live, so this operation waits with 31, 32 and 40. The 32 expected below
    // comes from "shield" instead.
    AssetCollectionLoadOperation* pending = load("sword", 1, true);  // queued, not done
    AssetCollectionLoadOperation* done = load("shield", 1, true);    // 33 is live: done at once
    {
        // The count is read under the registry's read lock. The inner scope drops the lock before
        // the registry is asked for ids again.
        ReadLockScope hold(registry->lock());
        EXPECT_EQ(registry->liveLoadOperationCount(), 2u);
    }
    registry->collectIdsHeldByLoadOperations(held);
    EXPECT_EQ(idVector(held), (std::vector<InstanceId>{5, 32, 34})) << "only completed operations hold";
    (void)pending;
    (void)done;
    DynamicArray<InstanceId> viaServices(kMemDefault);
    getPathRegistryServices()->collectObjectIds(viaServices);
    EXPECT_EQ(idVector(viaServices), (std::vector<InstanceId>{32, 34}));

    // The list is cleared so that TearDown does not release these a second time. The pending
    // operation was queued as well, so the queue is destroyed before the count is expected to be
    // zero.
    for (AssetCollectionLoadOperation* operation : operations) operation->release();
    operations.clear();
    destroyPreloadQueue();
    ReadLockScope hold(registry->lock());
    EXPECT_EQ(registry->liveLoadOperationCount(), 0u);
}

TEST_F(AssetCollectionLoadOperationTest, ResultsBeforeCompletionLoadTheRestAndKeepOnlyTheRequestedType) {
    manager.loadSynchronously = true;
    scripts.wrapperClasses[30] = 2;  // derived: returned
    scripts.wrapperClasses[37] = 3;  // the script component's script class is unrelated: dropped
    scripts.wrapperClasses[33] = 1;
    AssetCollectionLoadOperation* operation = load("", 1, true);
    ASSERT_FALSE(operation->isDone());
    DynamicArray<ScriptObject*> out(kMemDefault);
    // The null is a leftover that must vanish, as getResults replaces the content of the list. The
    // fake wrappers are numbers, 1000 plus the instance id, so asset 33 shows up as 1033.
    out.push_back(nullptr);
    operation->getResults(out, false);
    std::vector<uintptr_t> wrappers;
    for (ScriptObject* wrapper : out) wrappers.push_back(reinterpret_cast<uintptr_t>(wrapper));
    // Map order: script (37, dropped), shield (33), sword (30).
    EXPECT_EQ(wrappers, (std::vector<uintptr_t>{1033, 1030}));
    // All gathered ids are loaded, even 38, whose asset the type test drops, and 40, whose entry
    // lost its path to the first "sword".
    for (InstanceId id : {31, 32, 34, 38, 40}) {
        EXPECT_NE(std::find(manager.synchronousLoads.begin(), manager.synchronousLoads.end(), id),
                  manager.synchronousLoads.end())
            << id;
    }
    // With the flag set only the first wrapper that passes is returned. The script component comes
    // earlier in map order but is dropped, which leaves 33.
    operation->getResults(out, true);
    ASSERT_EQ(out.size(), 1);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(out[0]), 1033u);
}

TEST_F(AssetCollectionLoadOperationTest, TheBackgroundPartLoadsTheIdsInLoadOrder) {
    // Load order follows the file location before the id: 40 moves to the front and the rest stay
    // ascending.
    manager.locations[40] = {0, 1};  // an earlier file
    AssetCollectionLoadOperation* operation = load("", 1, true);
    PreloadQueue* queue = getPreloadQueue();
    updateUntilCompleted(queue);
    EXPECT_TRUE(operation->isDone());
    EXPECT_EQ(manager.backgroundIds, (std::vector<InstanceId>{40, 31, 32, 34, 38}));
    EXPECT_EQ(idVector(operation->idsToLoad()), (std::vector<InstanceId>{31, 32, 34, 38, 40}))
        << "the loading thread orders a copy: results asked for meanwhile read the gathered list undisturbed";
}

}  // namespace
}  // namespace engine::test
