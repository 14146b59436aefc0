// Asset collections through fixture scripts: collections made in code over
// live entities for the loads, look-ups and lists; collections made from the
// fixture writer's container (from bytes and from the file) for creation and
// unloading; a collection table asset made in code for its queries.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SceneTestSupport.h"
#include "ScriptManagerTestSupport.h"
#include "loading/ArchiveFolders.h"
#include "loading/AssetCollection.h"
#include "loading/IdentifierTableAsset.h"
#include "loading/LoadingClasses.h"
#include "loading/PreloadQueue.h"
#include "objects/entities/GameEntity.h"
#include "objects/model/ObjectFileManager.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/transform/TransformComponent.h"
#include "scenedata/SceneFixtureData.h"
#include "script/runtime/ScriptApi.h"
#include "script/runtime/ScriptMethodLookup.h"

namespace engine::test {
namespace {

// The collection classes register with the process's classes, before main.
const bool loadingClassesAdded = (addLoadingClassRegistration(), true);

// One row of a collection under test. A path may appear in several rows, which is how an asset and
// its sub-asset share a name, and a null asset gives an entry that refers to no object.
struct EntryRow {
    const char* path;
    ReflectedObject* asset;
};

// Builds collections in memory, without any archive behind them, and hands their script wrappers
// to the fixture methods.
class AssetCollectionBindingsTest : public SceneListTest {
protected:
    void TearDown() override {
        // Objects made by the test go first, while the base fixture is still set up. They are kept
        // as ids, so no pointer can dangle if a test has already destroyed one.
        for (InstanceId id : ownObjects) destroyObjectByInstanceId(id);
        ownObjects.clear();
        SceneListTest::TearDown();
    }

    // Makes a native collection, fills its path map from the rows and returns the script wrapper
    // for it. The collection's id is noted for TearDown.
    ScriptObject* makeCollection(const char* name, const std::vector<EntryRow>& entries, bool scenes = false) {
        EXPECT_TRUE(loadingClassesAdded);
        auto* collection = static_cast<AssetCollection*>(
            createObjectOfClass(AssetCollection::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
        collection->setName(name);
        collection->setCollectionName(name);
        collection->setSceneCollection(scenes);
        for (const EntryRow& row : entries) {
            AssetCollectionEntry entry;
            // Entries refer to assets by instance id, with 0 for a row that has none.
            entry.asset.instanceId = row.asset != nullptr ? row.asset->getInstanceId() : 0;
            // Rows with the same path must both stay in the map; the two props/crate entries rely
            // on it.
            collection->lookup().pathMap.emplace(row.path, entry);
        }
        // Has to run after the last row is in, since look-ups go through indexes built from the
        // path map.
        collection->lookup().rebuildIndexes();
        ownObjects.push_back(collection->getInstanceId());
        return wrapperOf(collection);
    }

    // props/barrel, props/crate (the entity and, as its sub-asset, its transform) and tools/hammer.
    ScriptObject* makeProps() {
        GameEntity* crate = entity("Crate");
        // Crate is listed before barrel here, yet the expected lists below begin with Barrel:
        // their order comes from the paths and not from the order of adding. Within props/crate
        // the entity stays ahead of its transform.
        return makeCollection("props", {{"props/crate", crate},
                                        {"props/crate", crate->getTransform()},
                                        {"props/barrel", entity("Barrel")},
                                        {"tools/hammer", entity("Hammer")}});
    }

    ScriptObject* makeScenes() {
        // A collection of scenes holds paths only, so both assets are null; the last argument
        // marks it as one.
        return makeCollection("levels", {{"content/menu.scene", nullptr}, {"content/forest.scene", nullptr}}, true);
    }

    std::vector<InstanceId> ownObjects;
};

// The type filters what the name selects. The empty name selects all four entries: "object" keeps
// four, "entity" three and "transform" one. A name that matches nothing gives an empty array and
// no exception.
TEST_F(AssetCollectionBindingsTest, LoadsWithSubAssetsTakeEveryMatchOfTheTypeAndAnEmptyNameEveryEntry) {
    ScriptObject* props = makeProps();
    const struct {
        const char* name;
        const char* type;
        const char* found;
    } cases[] = {
        {"", "entity", "[GameEntity Barrel,GameEntity Crate,GameEntity Hammer]"},
        {"", "transform", "[TransformComponent of Crate]"},
        {"", "object", "[GameEntity Barrel,GameEntity Crate,TransformComponent of Crate,GameEntity Hammer]"},
        {"props/crate", "object", "[GameEntity Crate,TransformComponent of Crate]"},
        {"Props/CRATE", "transform", "[TransformComponent of Crate]"},
        {"props/nothing", "object", "[]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(callFixture("Col", "LoadWithSubAssets", {props, text(c.name), text(c.type)}), c.found)
            << c.name << " " << c.type;
    }
    // A single load takes the first entry of the path that fits the type, so asking for the
    // transform passes over the entity stored ahead of it.
    EXPECT_EQ(callFixture("Col", "Load", {props, text("props/crate"), text("transform")}),
              "TransformComponent of Crate");
    EXPECT_EQ(callFixture("Col", "Load", {props, text("props/crate"), text("entity")}), "GameEntity Crate");
    // The path exists but nothing under it is a transform, which gives null; only a null type
    // raises.
    EXPECT_EQ(callFixture("Col", "Load", {props, text("props/barrel"), text("transform")}), "null");
    EXPECT_EQ(callFixture("Col", "Load", {props, text("props/crate"), text("null")}),
              "NullReferenceException: The type of the asset to load is null");
}

TEST_F(AssetCollectionBindingsTest, LoadsFromACollectionOfScenesRaiseInvalidOperation) {
    ScriptObject* levels = makeScenes();
    for (const char* fixture : {"Load", "LoadWithSubAssets", "StartLoadWithSubAssets"}) {
        // rfind with position 0 is a test for a prefix, so the message may go on after these
        // words.
        EXPECT_EQ(callFixture("Col", fixture, {levels, text("content/menu.scene"), text("object")}).rfind(
                      "InvalidOperationException: Assets cannot be loaded from an asset collection of scenes", 0),
                  0u)
            << fixture;
    }
}

// Only a whole path matches: the folder "props" is not contained, and neither is the empty name,
// although the loads take an empty name to mean every entry.
TEST_F(AssetCollectionBindingsTest, ContainsIgnoresCase) {
    ScriptObject* props = makeProps();
    const struct {
        const char* name;
        const char* found;
    } cases[] = {{"props/crate", "true"}, {"PROPS/Crate", "true"},  {"Tools/HAMMER", "true"},
                 {"props", "false"},      {"props/crates", "false"}, {"", "false"}};
    for (const auto& c : cases) EXPECT_EQ(callFixture("Col", "Contains", {props, text(c.name)}), c.found) << c.name;
}

TEST_F(AssetCollectionBindingsTest, NamesOfAScenesCollectionAndScenePathsOfAnAssetCollectionAreEmptyArrays) {
    // The first list holds asset names and the second scene paths. Four entries give three names,
    // because props/crate is listed once for both of its objects.
    EXPECT_EQ(callFixture("Col", "Names", {makeProps()}), "[props/barrel,props/crate,tools/hammer] []");
    EXPECT_EQ(callFixture("Col", "Names", {makeScenes()}), "[] [content/forest.scene,content/menu.scene]");
}

TEST_F(AssetCollectionBindingsTest, CreatingFromANullArrayGivesNullWithoutRaising) {
    EXPECT_EQ(callFixture("Col", "FromNullMemory"), "null,null");
    EXPECT_EQ(callFixture("Col", "NullRequest"),
              "NullReferenceException: The asset collection request has no operation behind it");
}

// Adds a real container on disk, written anew for each test along with its checksum, for the paths
// that read an archive.
class CollectionContainerTest : public AssetCollectionBindingsTest {
protected:
    void SetUp() override {
        AssetCollectionBindingsTest::SetUp();
        // A skip in the base SetUp only returns from that function, so it has to be checked here
        // before anything is written.
        if (IsSkipped()) return;
        containerPath = dataFolder() + "/" + tools::kCollectionContainerFile;
        ASSERT_TRUE(tools::writeCollectionContainer(containerPath, &crc));
    }

    // The first entity of the container's object file, loaded from the mounted archive.
    InstanceId loadFirstEntity() {
        const StdString path = archiveEntryPath(tools::kCollectionObjectFile, tools::kCollectionObjectFile);
        const InstanceId id = getObjectFileManager()->instanceIdForFileObject(path.c_str(), 1);
        // A failed load is recorded but does not stop the helper; the caller gets the id and
        // asserts that the object is live.
        EXPECT_NE(loadObjectForInstanceId(id), nullptr) << path;
        return id;
    }

    std::string containerPath;
    uint32_t crc = 0;
};

TEST_F(CollectionContainerTest, UnloadingWithoutTheFlagKeepsLoadedObjectsAndWithItDestroysThem) {
    const struct {
        const char* unload;
        bool kept;
    } cases[] = {{"UnloadKeeping", true}, {"UnloadDestroying", false}};
    for (const auto& c : cases) {
        // The checksum "0" is accepted although it is not the container's own, so no comparison
        // takes place for it.
        ASSERT_EQ(callFixture("Col", "FromMemory", {text(containerPath.c_str()), text("0")}), "collection") << c.unload;
        const InstanceId loaded = loadFirstEntity();
        ASSERT_NE(findLiveObject(loaded), nullptr);
        EXPECT_EQ(callFixture("Col", c.unload), "gone") << "the collection goes either way";
        // The collection is gone in both cases; the flag only decides whether the entity loaded
        // from it lives on.
        EXPECT_EQ(findLiveObject(loaded) != nullptr, c.kept) << c.unload;
        // A kept object no longer goes away with its collection, so it is destroyed by hand;
        // otherwise the next case would find it already live.
        if (c.kept) destroyObjectByInstanceId(loaded);
    }
}

TEST_F(CollectionContainerTest, AFileOrBytesAreCheckedAgainstTheirChecksum) {
    const std::string right = std::to_string(crc);
    // Flipping the lowest bit always gives a different number, for example 6 becomes 7.
    const std::string wrong = std::to_string(crc ^ 1u);
    const struct {
        const char* fixture;
        const std::string* checksum;
        const char* outcome;
    } cases[] = {{"FromFile", &right, "collection"},
                 {"FromFile", &wrong, "null"},
                 {"FromMemory", &right, "collection"},
                 {"FromMemory", &wrong, "null"}};
    for (const auto& c : cases) {
        LogRecorder log;
        EXPECT_EQ(callFixture("Col", c.fixture, {text(containerPath.c_str()), text(c.checksum->c_str())}), c.outcome)
            << c.fixture << " " << *c.checksum;
        if (std::string(c.outcome) == "collection") {
            // Unloaded before the next case, which opens the same container again.
            EXPECT_EQ(callFixture("Col", "UnloadDestroying"), "gone");
        } else {
            EXPECT_FALSE(log.matching("does not match its checksum").empty()) << c.fixture;
        }
    }
}

TEST_F(CollectionContainerTest, ABackgroundCreationFromBytesIsWaitedForThroughItsRequest) {
    EXPECT_EQ(callFixture("Col", "FromMemoryInTheBackground", {text(containerPath.c_str())}), "collection");
    EXPECT_EQ(callFixture("Col", "UnloadDestroying"), "gone");
}

class IdentifierTableBindingsTest : public AssetCollectionBindingsTest {
protected:
    // Builds a table of three names with ids 1 to 3: levels/forest, common and levels/menu. Names
    // and entries are separate lists joined by id, and an entry's index is its id less one.
    ScriptObject* makeTable() {
        auto* table = static_cast<IdentifierTableAsset*>(createObjectOfClass(
            IdentifierTableAsset::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
        ownObjects.push_back(table->getInstanceId());
        const char* names[] = {"levels/forest", "common", "levels/menu"};
        for (int32_t id = 1; id <= 3; ++id) {
            IdentifierTableNameById& name = table->namesById().emplace_back();
            name.id = id;
            name.name.assignText(names[id - 1], kMemString);
            IdentifierTableEntryById& entry = table->entriesById().emplace_back();
            entry.id = id;
            // Gives each id its own run of bytes, so a hash shows which entry it came from: id 1
            // has 0x10 to 0x1f and id 3 has 0x30 to 0x3f.
            for (int32_t i = 0; i < 16; ++i) entry.entry.identifier.bytes[i] = uint8_t(id * 16 + i);
        }
        // forest -> menu -> common
        table->entriesById()[0].entry.dependencyIds.push_back(3);
        // Index 2 is id 3, levels/menu, which now depends on id 2, common.
        table->entriesById()[2].entry.dependencyIds.push_back(2);
        table->markedIds().push_back(3);
        return wrapperOf(table);
    }
};

TEST_F(IdentifierTableBindingsTest, TheEntryHashOfAnAbsentNameIsSixteenZeroBytesWithAWarning) {
    ScriptObject* table = makeTable();
    LogRecorder log;
    // Sixteen zero bytes print as 32 hexadecimal digits.
    EXPECT_EQ(callFixture("Col", "EntryHash", {table, text("levels/nowhere")}), std::string(32, '0'));
    EXPECT_EQ(log.matching("levels/nowhere").size(), 1u);
    // The words as they lie in memory: bytes 0x10..0x13 make the first.
    EXPECT_EQ(callFixture("Col", "EntryHash", {table, text("Levels\\Forest")}), "13121110171615141b1a19181f1e1d1c");
}

// The four lists are all names, the marked names, the direct dependencies and the dependencies
// followed to their end. Forest needs menu directly and common through it; the last list is
// sorted, so common comes first. An absent name empties only the last two.
TEST_F(IdentifierTableBindingsTest, NamesAndDependenciesAreSortedAndEmptyForAnAbsentName) {
    ScriptObject* table = makeTable();
    EXPECT_EQ(callFixture("Col", "TableLists", {table, text("levels/forest")}),
              "[common,levels/forest,levels/menu] [levels/menu] [levels/menu] [common,levels/menu]");
    EXPECT_EQ(callFixture("Col", "TableLists", {table, text("absent")}),
              "[common,levels/forest,levels/menu] [levels/menu] [] []");
}

}  // namespace
}  // namespace engine::test
