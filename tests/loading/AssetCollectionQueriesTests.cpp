/*
 * Checks the calls that look up and load assets of a collection directly, together with the naming
 * of archive mount folders. The fixture's collection "kit" lists one path twice and gives each
 * listed asset a script wrapper class, because that class decides whether an asset matches a type.
 * The fake manager records the ids loaded synchronously, so the tests see both what a call returns
 * and how much it loaded to get there.
 */
#include "loading/AssetCollectionQueries.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "files/archives/ArchiveMountBackend.h"
#include "loading/ArchiveFolders.h"
#include "loading/CollectionTestHelpers.h"

namespace engine::test {
namespace {

std::vector<std::string> strings(const DynamicArray<StdString>& list) {
    std::vector<std::string> out;
    for (const StdString& text : list) out.push_back(text.c_str());
    return out;
}

// Script classes: 1 the wanted type, 2 derived from it, 3 unrelated.
// "tool" lists 50 (wrapper class 2) with script asset 51 and plain 52; "junk"
// lists 53 (wrapper class 3) with script asset 54 and plain 55; "tool" again
// lists 56 (class 1) with plain 57. The main asset is 50.
class AssetCollectionQueriesTest : public CollectionFixture {
protected:
    void SetUp() override {
        CollectionFixture::SetUp();
        manager.loadSynchronously = true;
        scripts.bases[2] = 1;
        scripts.wrapperClasses = {{50, 2}, {53, 3}, {56, 1}};
        installScriptRuntimeServices(&scripts);
        for (InstanceId id : {50, 52, 53, 55, 56, 57}) addStored(id, &gTestPlainAssetDescriptor, 1, id);
        for (InstanceId id : {51, 54}) addStored(id, &gTestScriptAssetDescriptor, 1, id);
        // Start and count index the preload table given last: "junk" with 2 and 2 covers 54 and
        // 55, and the second "tool" with 4 and 1 covers 57.
        collection = makeCollection("kit", {{"tool", 50, 0, 2}, {"junk", 53, 2, 2}, {"tool", 56, 4, 1}},
                                    {51, 52, 54, 55, 57});
        AssetCollectionEntry main;
        main.asset.instanceId = 50;
        main.listStart = 0;
        main.listCount = 2;
        collection->setMainAsset(main);
    }

    // Sees the loads recorded since the list was last cleared, so a test that compares two calls
    // clears synchronousLoads in between.
    bool loaded(InstanceId id) const {
        return std::find(manager.synchronousLoads.begin(), manager.synchronousLoads.end(), id) !=
               manager.synchronousLoads.end();
    }

    static std::vector<InstanceId> ids(const DynamicArray<ReflectedObject*>& objects) {
        std::vector<InstanceId> out;
        for (ReflectedObject* object : objects) out.push_back(object->getInstanceId());
        return out;
    }

    FakeScriptRuntime scripts;
    AssetCollection* collection = nullptr;
};

TEST_F(AssetCollectionQueriesTest, AssetNamesListAPathOnceAndSceneCollectionsOnlyScenePaths) {
    DynamicArray<StdString> names(kMemDefault);
    collection->appendAssetNames(names);
    EXPECT_EQ(strings(names), (std::vector<std::string>{"junk", "tool"}));
    DynamicArray<StdString> scenePaths(kMemDefault);
    collection->appendScenePaths(scenePaths);
    EXPECT_TRUE(scenePaths.empty());

    AssetCollection* scenes = makeCollection("scenes", {{"a.scene", 60, 0, 0}, {"a.scene", 61, 0, 0}}, {}, {}, true);
    names.clear();
    scenes->appendAssetNames(names);
    EXPECT_TRUE(names.empty());
    // Scene paths are listed per entry, unlike asset names: two entries for "a.scene" give the
    // path twice, while "tool" appeared once above.
    scenes->appendScenePaths(scenePaths);
    EXPECT_EQ(strings(scenePaths), (std::vector<std::string>{"a.scene", "a.scene"}));
}

TEST_F(AssetCollectionQueriesTest, ADerivedScriptClassSatisfiesTheTypeAndUnrelatedOnesOnlyLoadTheirScripts) {
    // Asset 50 has class 2 and reaches the wanted class 1 through its base. The second "tool", 56,
    // would match too but is not loaded.
    ReflectedObject* found = loadAssetFromCollection(*collection, "tool", FakeScriptRuntime::scriptObject(1));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->getInstanceId(), 50);
    EXPECT_TRUE(loaded(51) && loaded(52)) << "a match loads its whole range";
    EXPECT_FALSE(loaded(56)) << "stops at the first";

    // The wrapper of 53 has class 3, so the result is null. Its script asset 54 is needed before
    // that class can be tested; the plain 55 would only be needed for a match.
    EXPECT_EQ(loadAssetFromCollection(*collection, "junk", FakeScriptRuntime::scriptObject(1)), nullptr);
    EXPECT_TRUE(loaded(54)) << "the script assets are loaded for the type test";
    EXPECT_FALSE(loaded(55)) << "the rest of an unrelated entry is not";
    EXPECT_EQ(loadAssetFromCollection(*collection, "nothing", FakeScriptRuntime::scriptObject(1)), nullptr);
}

TEST_F(AssetCollectionQueriesTest, AnEmptyNameSearchesEveryEntry) {
    DynamicArray<ReflectedObject*> out(kMemDefault);
    // "junk" is rejected by its type. Both "tool" entries are returned, in the order they were
    // listed, as this search goes on after a match.
    loadAllAssetsFromCollection(*collection, "", FakeScriptRuntime::scriptObject(1), out);
    EXPECT_EQ(ids(out), (std::vector<InstanceId>{50, 56}));
    out.clear();
    // Derivation counts one way only: 56 has the base class 1, which does not satisfy a request
    // for class 2.
    loadAllAssetsFromCollection(*collection, "tool", FakeScriptRuntime::scriptObject(2), out);
    EXPECT_EQ(ids(out), (std::vector<InstanceId>{50}));
}

TEST_F(AssetCollectionQueriesTest, TheMainAssetIsLoadedWithItsRangeOrTakenLive) {
    ReflectedObject* main = loadMainAssetOfCollection(*collection);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->getInstanceId(), 50);
    EXPECT_TRUE(loaded(51) && loaded(52));
    // Clearing the record isolates the second call, which must find 50 live and return the same
    // object.
    manager.synchronousLoads.clear();
    EXPECT_EQ(loadMainAssetOfCollection(*collection), main);
    EXPECT_TRUE(manager.synchronousLoads.empty()) << "live: nothing loaded";

    collection->setMainAsset(AssetCollectionEntry{});
    EXPECT_EQ(loadMainAssetOfCollection(*collection), nullptr);
}

TEST_F(AssetCollectionQueriesTest, VersionZeroFailsTheVersionCheck) {
    // The text starts out filled to show that a successful check clears it instead of leaving an
    // old message behind.
    StdString error("stale");
    EXPECT_TRUE(checkCollectionVersion(*collection, "kit", &error));
    EXPECT_TRUE(error.empty());
    collection->setCollectionVersion(0);
    EXPECT_FALSE(checkCollectionVersion(*collection, "kit", &error));
    EXPECT_NE(error.find("kit"), StdString::npos);
}

// Both functions work on the text alone, so no fixture is needed. For a scene pack the folder is
// the scene's file name without directories and extension, "Forest/"; for the other two prefixes
// it is the whole entry name. The mount folder puts the common mount prefix in front.
TEST(ArchiveFoldersTest, TheFirstEntryNamesTheMountFolder) {
    const std::pair<const char*, const char*> cases[] = {
        {"packed-assets-1234", "packed-assets-1234/"},
        {"custom-pack-abc", "custom-pack-abc/"},
        {"scene-pack-x/levels/Forest.scene", "Forest/"},
        {"Packed-assets-1234", ""},  // the prefixes compare as exact bytes
        {"level0", ""},
        {"", ""},
    };
    for (const auto& [name, folder] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(archiveFolderName(name), folder);
        EXPECT_EQ(archiveMountFolder(name), StdString(archives::kArchiveMountPrefix) + folder);
    }
}

}  // namespace
}  // namespace engine::test
