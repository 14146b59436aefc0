/*
 * Checks the order in which the registry arranges instance ids for loading and which further ids
 * it adds from the preload lists of collections. Objects are stored with a file index and a local
 * id, the helper runs an id list through the registry, and the result is compared as a plain
 * vector. The second fixture chains three collections by dependency name, so expansion has to
 * cross from one to the next.
 */
#include "loading/PathRegistry.h"

#include <gtest/gtest.h>

#include "loading/CollectionTestHelpers.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

class PathRegistryLoadOrderTest : public CollectionFixture {
protected:
    // The registry reorders and extends the list in place, so the ids go into an engine array
    // first. A null collection is accepted and gives a plain sort.
    std::vector<InstanceId> sorted(const AssetCollection* collection, std::initializer_list<InstanceId> ids,
                                   bool scriptsOnly = false) {
        DynamicArray<InstanceId> list = toIds(ids);
        registry->sortIntoLoadOrder(collection, dependencyNameRange(collection), scriptsOnly, list);
        return idVector(list);
    }
};

// Scripts 14 (file -1) and 12 (file 3) lead whatever their file index. File 1 then runs by local
// id -4, 3, 9, which is 13, 15, 11; compared as unsigned, -4 would come last.
TEST_F(PathRegistryLoadOrderTest, ScriptsComeFirstThenFileIndexThenLocalIdAsSignedValues) {
    addStored(10, &gTestPlainAssetDescriptor, 2, 5);
    addStored(11, &gTestPlainAssetDescriptor, 1, 9);
    addStored(12, &gTestScriptAssetDescriptor, 3, 1);
    addStored(13, &gTestPlainAssetDescriptor, 1, -4);
    addStored(14, &gTestScriptAssetDescriptor, -1, 7);
    addStored(15, &gTestPlainAssetDescriptor, 1, 3);
    // 16 is unknown to the manager: file 0, local id 0, no script.
    EXPECT_EQ(sorted(nullptr, {10, 11, 12, 13, 14, 15, 16}), (std::vector<InstanceId>{14, 12, 16, 13, 15, 11, 10}));
    EXPECT_EQ(sorted(nullptr, {10, 11, 12, 13, 14, 15, 16}, true), (std::vector<InstanceId>{14, 12}));
}

TEST_F(PathRegistryLoadOrderTest, WithoutDependencyNamesTheIdsAreOnlySorted) {
    addStored(20, &gTestPlainAssetDescriptor, 1, 2);
    addStored(21, &gTestPlainAssetDescriptor, 1, 1);
    addStored(30, &gTestPlainAssetDescriptor, 0, 1);
    // The collection would add 30 for 20; without names it is not consulted.
    AssetCollection* collection = makeCollection("plain", {{"a", 20, 0, 1}}, {30});
    EXPECT_EQ(sorted(collection, {20, 21, 20}), (std::vector<InstanceId>{21, 20, 20})) << "a repeated id stays twice";

    DynamicArray<InstanceId> empty(kMemDefault);
    registry->sortIntoLoadOrder(collection, dependencyNameRange(collection), false, empty);
    EXPECT_TRUE(empty.empty());
}

// Collection "game" (depends on "shared") lists asset 20 with {21, 22}; "shared"
// (depends on "base") lists 22 with {23}; "base" lists 23 with {24}.
class DependencyExpansionTest : public PathRegistryLoadOrderTest {
protected:
    void SetUp() override {
        PathRegistryLoadOrderTest::SetUp();
        for (InstanceId id = 20; id <= 26; ++id) addStored(id, &gTestPlainAssetDescriptor, 1, id);
        game = makeCollection("game", {{"hero", 20, 0, 2}}, {21, 22}, {"shared"});
        shared = makeCollection("shared", {{"rock", 22, 0, 1}}, {23}, {"base"});
        base = makeCollection("base", {{"dust", 23, 0, 1}}, {24});
        for (AssetCollection* collection : {game, shared, base}) registry->addCollection(collection);
    }
    AssetCollection* game = nullptr;
    AssetCollection* shared = nullptr;
    AssetCollection* base = nullptr;
};

TEST_F(DependencyExpansionTest, PreloadRangesAreFollowedThroughEachCollectionsOwnNames) {
    // 20 brings 21 and 22 from "game", 22 brings 23 from "shared", and 23 brings 24 from "base",
    // which "game" does not name itself. Local ids equal instance ids here, so ascending ids are
    // the load order.
    EXPECT_EQ(sorted(game, {20}), (std::vector<InstanceId>{20, 21, 22, 23, 24}));
    EXPECT_EQ(sorted(game, {20, 20, 25}), (std::vector<InstanceId>{20, 21, 22, 23, 24, 25})) << "each id once";
}

TEST_F(DependencyExpansionTest, ALoadedObjectIsListedButAddsNothing) {
    makeLive(22);
    // 22 stays because "game" lists it, but its own preload 23 is not followed, and 24 is then out
    // of reach too.
    EXPECT_EQ(sorted(game, {20}), (std::vector<InstanceId>{20, 21, 22}));
}

TEST_F(DependencyExpansionTest, ACollectionNotRegisteredUnderADependencyNameAddsNothing) {
    registry->removeCollection(shared);
    EXPECT_EQ(sorted(game, {20}), (std::vector<InstanceId>{20, 21, 22}));
}

TEST_F(DependencyExpansionTest, PrepareLoadListGoesThroughTheCollectionItNames) {
    DynamicArray<InstanceId> ids = toIds({20});
    registry->prepareLoadList(game->getInstanceId(), false, ids);
    EXPECT_EQ(idVector(ids), (std::vector<InstanceId>{20, 21, 22, 23, 24}));

    // Another kind of object only sorts.
    ReflectedObject* other = makeLive(77);
    ids = toIds({21, 20, 21});
    registry->prepareLoadList(other->getInstanceId(), false, ids);
    // Nothing is expanded or merged on this route: 21 stays twice and the preloads of 20 are not
    // added.
    EXPECT_EQ(idVector(ids), (std::vector<InstanceId>{20, 21, 21}));
}

TEST_F(DependencyExpansionTest, PrepareLoadListRefusesAMissingCollection) {
    for (InstanceId missing : {0, 999}) {
        SCOPED_TRACE(missing);
        DynamicArray<InstanceId> ids = toIds({21, 20});
        ReportCapture capture;
        registry->prepareLoadList(missing, false, ids);
        EXPECT_EQ(capture.count(), 1u);
        EXPECT_EQ(idVector(ids), (std::vector<InstanceId>{21, 20})) << "the list is unchanged";
    }
}

}  // namespace
}  // namespace engine::test
