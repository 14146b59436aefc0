/*
 * Registers hand-built asset collections and then checks what the registry's lookups return. Plain
 * collections are entered by name, scene collections by the paths and scene names of their
 * entries. A lookup helper takes the registry's lock for reading around its query, while adding
 * and removing are called with no such scope open. Later tests follow a text through completion by
 * the build configuration to a stored path, and end at the query for the file that holds a scene.
 */
#include "files/loading/PathRegistry.h"

#include <gtest/gtest.h>

#include "files/containers/BlockCompressedReader.h"
#include "files/loading/CollectionTestHelpers.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

class PathRegistryTest : public CollectionFixture {
protected:
    // The lock ends with the return, so it guards the search and not the collection behind the
    // pointer.
    AssetCollection* findByName(const char* name) {
        ReadLockScope hold(registry->lock());
        return registry->findCollectionByName(name);
    }

    // {collection found, path written}.
    std::pair<AssetCollection*, std::string> findScene(const char* text) {
        AssetCollection* collection = nullptr;
        // The marker text lets a caller tell a path that was not written from one that was written
        // empty.
        StdString path("untouched");
        ReadLockScope hold(registry->lock());
        registry->findCollectionForScene(text, &collection, &path);
        // The path is copied into the result while the lock is still held.
        return {collection, std::string(path.c_str())};
    }

    // The trailing true makes this a scene collection. Without it, as in the direct makeCollection
    // calls, a collection is entered under its name.
    AssetCollection* makeScenes(const char* name, std::initializer_list<CollectionEntryRow> entries) {
        return makeCollection(name, entries, {}, {}, true);
    }
};

TEST_F(PathRegistryTest, PathStringsAndPointersHashAsTheStoredTablesExpect) {
    // The start value 5381 is multiplied by 33 and combined with the byte by exclusive or: 5381 *
    // 33 is 0x2B5A5, and with 0x61 that gives 0x2B5C4.
    EXPECT_EQ(hashPathString("a"), 0x0002B5C4u);
    // As a signed byte 0xE9 widens to 0xFFFFFFE9, which flips the upper bits of 0x0002B5A5 as
    // well. Taken unsigned, the result would be 0x0002B54C.
    EXPECT_EQ(hashPathString("\xE9"), 0xFFFD4A4Cu) << "bytes are taken as signed";
    EXPECT_EQ(hashPathString(""), 5381u);
    EXPECT_EQ(hashPathString(std::string_view("a\0b", 3)), hashPathString("a")) << "the hash stops at a zero";
    EXPECT_EQ(hashPointer(reinterpret_cast<void*>(uintptr_t(1))), 0x5497FDB5u);
    EXPECT_EQ(hashPointer(reinterpret_cast<void*>(uintptr_t(3))), 0x5497FDB5u * 3u);
    // A 32-bit build has no upper half to ignore, and the constant would not fit its pointers.
    if constexpr (sizeof(uintptr_t) == 8) {
        const auto wide = static_cast<uintptr_t>(0x1234567800000002ull);
        EXPECT_EQ(hashPointer(reinterpret_cast<void*>(wide)), 0x5497FDB5u * 2u) << "only the low 32 bits count";
    }
    EXPECT_EQ(std::strlen(kDeletedPathKey), 10u);
}

TEST_F(PathRegistryTest, NamesStaySortedAndALaterCollectionTakesTheName) {
    AssetCollection* b = makeCollection("b", {});
    AssetCollection* a = makeCollection("a", {});
    AssetCollection* ab = makeCollection("ab", {});
    AssetCollection* later = makeCollection("a", {});
    // The order of adding is deliberately unsorted, and the second "a" comes last, so neither the
    // sorting nor the replacement can pass by luck.
    for (AssetCollection* collection : {b, a, ab, later}) registry->addCollection(collection);
    {
        ReadLockScope hold(registry->lock());
        std::vector<std::string> names;
        // Names are read in the map's own order. Four additions leave three entries because both
        // collections called "a" share one.
        for (const auto& entry : registry->collectionsByName()) names.push_back(entry.first.text());
        EXPECT_EQ(names, (std::vector<std::string>{"a", "ab", "b"}));
    }
    EXPECT_EQ(findByName("a"), later);
    EXPECT_EQ(findByName("A"), nullptr) << "names compare exactly";

    // The replaced collection's removal leaves the live one registered.
    registry->removeCollection(a);
    EXPECT_EQ(findByName("a"), later);
    // This time the collection removed is the one the name refers to, so the entry goes too.
    registry->removeCollection(later);
    EXPECT_EQ(findByName("a"), nullptr);
    // Removing null is accepted and must leave the remaining entries alone, which the lookup of
    // "ab" confirms.
    registry->removeCollection(nullptr);
    EXPECT_EQ(findByName("ab"), ab);
}

TEST_F(PathRegistryTest, ASceneCollectionEntersItsPathsAndSceneNamesButNotItsName) {
    AssetCollection* scenes = makeScenes("levels", {{"Content/World/One.scene", 10, 0, 0}, {"Content/Two.scene", 11, 0, 0}});
    registry->addCollection(scenes);
    EXPECT_EQ(findByName("levels"), nullptr);
    ReadLockScope hold(registry->lock());
    EXPECT_EQ(registry->collectionsByScenePath().size(), 2u);
    // A scene name is the part after the last '/' without the extension, so
    // "Content/World/One.scene" is entered as "One".
    EXPECT_EQ(registry->collectionsBySceneName().count(PathRegistry::PathKey(std::string_view("One"))), 1u);
    EXPECT_EQ(registry->collectionsBySceneName().count(PathRegistry::PathKey(std::string_view("Two"))), 1u);
}

TEST_F(PathRegistryTest, PathsThatCannotBeKeysAreLeftOut) {
    // The maps reserve the empty text and the deleted marker; a path ending in
    // '/' has an empty scene name.
    AssetCollection* scenes = makeScenes("odd", {{"", 10, 0, 0}, {kDeletedPathKey, 11, 0, 0}, {"Content/dir/", 12, 0, 0}});
    registry->addCollection(scenes);
    {
        ReadLockScope hold(registry->lock());
        // Of three entries only "Content/dir/" gets a path key, and it adds no scene name.
        EXPECT_EQ(registry->collectionsByScenePath().size(), 1u);
        EXPECT_EQ(registry->collectionsBySceneName().size(), 0u);
    }
    EXPECT_EQ(findScene("Content/dir/").first, scenes);
    EXPECT_EQ(findScene("").first, nullptr);
    // Removal has to cope with entries that were never put into the maps, here the empty path and
    // the marker.
    registry->removeCollection(scenes);
    ReadLockScope hold(registry->lock());
    EXPECT_EQ(registry->collectionsByScenePath().size(), 0u);
}

TEST_F(PathRegistryTest, AScenePathInTwoCollectionsStaysWithTheFirstAndReportsOnce) {
    AssetCollection* first = makeScenes("first", {{"Content/Shared.scene", 10, 0, 0}});
    // The first row clashes only by scene name, "Shared", and the second by its full path.
    AssetCollection* second = makeScenes("second", {{"Content/Other/Shared.scene", 12, 0, 0},
                                                    {"Content/Shared.scene", 11, 0, 0}});
    registry->addCollection(first);
    // Capturing starts after the first collection is in, so only reports from adding the second
    // are counted.
    ReportCapture capture;
    registry->addCollection(second);
    // One report for two clashes: losing a scene name is silent, losing a path is not. The text
    // looked for next does not occur inside "Content/Other/Shared.scene", so it identifies the
    // path clash.
    ASSERT_EQ(capture.count(), 1u);
    EXPECT_TRUE(capture.contains("Content/Shared.scene"));
    EXPECT_TRUE(capture.contains("second"));
    EXPECT_TRUE(capture.contains("first"));
    EXPECT_EQ(findScene("Content/Shared.scene").first, first);
    EXPECT_EQ(findScene("Shared").first, first) << "the scene name keeps its first collection";
    EXPECT_EQ(findScene("Content/Other/Shared.scene").first, second);

    // Removing the second leaves the first's entries; removing the first then empties the maps.
    registry->removeCollection(second);
    EXPECT_EQ(findScene("Content/Shared.scene").first, first);
    EXPECT_EQ(findScene("Shared").first, first);
    EXPECT_EQ(findScene("Content/Other/Shared.scene").first, nullptr);
    registry->removeCollection(first);
    EXPECT_EQ(findScene("Shared").first, nullptr);
}

TEST_F(PathRegistryTest, SceneNamesMatchExactlyAndTheirPathIsFoundIgnoringCase) {
    // Static storage keeps the object valid after the test body ends, because this test does not
    // reset the pointer it hands over.
    static FakeBuildConfiguration paths;
    setBuildConfigurationQueries(&paths);
    AssetCollection* scenes =
        makeScenes("levels", {{"content/maps/forest.scene", 10, 0, 0}, {"Content/Desert.scene", 11, 0, 0}});
    registry->addCollection(scenes);
    struct Case {
        const char* text;
        bool found;
        const char* path;  // "untouched" when nothing is written
    };
    // A hit writes the path in its stored spelling, and a miss leaves the output as it was, so the
    // two results must agree in each row.
    const Case cases[] = {
        {"forest", true, "content/maps/forest.scene"},
        {"Forest", false, "untouched"},  // the name key compares exactly
        {"Desert", true, "Content/Desert.scene"},
        {"Content/Desert.scene", true, "Content/Desert.scene"},
        {"CONTENT/Desert.SCENE", false, "untouched"},  // used as given, and keys compare exactly
        {"Desert.scene", false, "untouched"},  // no '/': a scene name, and none has the extension
        {"maps/forest", false, "untouched"},             // completed to Content/maps/forest.scene: case differs
        {"content/maps/forest.scene", true, "content/maps/forest.scene"},
        {"nowhere", false, "untouched"},
        {"", false, "untouched"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto [collection, path] = findScene(c.text);
        EXPECT_EQ(collection != nullptr, c.found);
        EXPECT_EQ(path, c.path);
    }
}

TEST_F(PathRegistryTest, ScenePathsWithoutPrefixOrExtensionAreCompleted) {
    static FakeBuildConfiguration paths;
    setBuildConfigurationQueries(&paths);
    AssetCollection* scenes = makeScenes("levels", {{"Content/maps/Forest.scene", 10, 0, 0}});
    registry->addCollection(scenes);
    // The four spellings lack both parts, the prefix or the extension, or nothing, and must arrive
    // at the same key.
    for (const char* text : {"maps/Forest", "Content/maps/Forest", "maps/Forest.scene", "Content/maps/Forest.scene"}) {
        SCOPED_TRACE(text);
        auto [collection, path] = findScene(text);
        EXPECT_EQ(collection, scenes);
        EXPECT_EQ(path, "Content/maps/Forest.scene");
    }
    // Clearing the queries turns completion off: "maps/Forest" is then no key, while the full path
    // still is.
    setBuildConfigurationQueries(nullptr);
    EXPECT_EQ(findScene("maps/Forest").first, nullptr) << "without the build configuration the text is used as given";
    EXPECT_EQ(findScene("Content/maps/Forest.scene").first, scenes);
}

TEST_F(PathRegistryTest, FindSceneFileNeedsAnArchiveWithALoadedDirectory) {
    AssetCollection* scenes = makeScenes("levels", {{"Content/One.scene", 10, 0, 0}});
    registry->addCollection(scenes);
    // The conditions are failed one after another: no reader, then a reader without a directory,
    // then a scene that is not registered. The file path has to survive the first two failures
    // unchanged.
    StdString scenePath("untouched");
    StdString filePath("untouched");
    EXPECT_FALSE(registry->findSceneFile("One", &scenePath, &filePath)) << "no archive reader";
    EXPECT_EQ(filePath, "untouched");

    // A newly created reader has read no archive, so its directory is not loaded yet.
    containers::BlockCompressedReader* reader = containers::createBlockCompressedReader();
    scenes->setArchiveReader(reader);
    EXPECT_FALSE(registry->findSceneFile("One", &scenePath, &filePath)) << "directory not loaded";
    EXPECT_EQ(filePath, "untouched");
    EXPECT_FALSE(registry->findSceneFile("Elsewhere", &scenePath, &filePath)) << "unknown scene";
    // The collection lets go of the reader before the test releases it, so it is not left with a
    // pointer to a released object.
    scenes->setArchiveReader(nullptr);
    reader->release();
}

}  // namespace
}  // namespace engine::test
