/*
 * Checks how the registry finds collections by name, by scene path and by scene name, and how it
 * turns a scene into the path of a file inside a mounted archive. Collections are built by the
 * fixture helpers, entered with addCollection and looked up through small wrappers that hold the
 * registry's read lock. Lock scopes end before the next addCollection or removeCollection call.
 * Output strings start as "untouched", so a test can tell a lookup that wrote nothing from one
 * that wrote an empty path. The archive fixture adds real containers, written to and opened from
 * the memory backend.
 */
#include "loading/PathRegistry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/io/Compression.h"
#include "files/archives/ArchiveMountBackend.h"
#include "files/containers/BlockCompressedReader.h"
#include "files/containers/BlockCompressedWriter.h"
#include "files/vfs/FileSystem.h"
#include "loading/ArchiveFolders.h"
#include "loading/CollectionTestHelpers.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

class PathRegistryTest : public CollectionFixture {
protected:
    AssetCollection* findByName(const char* name) {
        ReadLockScope hold(registry->lock());
        return registry->findCollectionByName(name);
    }

    // {collection found, path written}.
    std::pair<AssetCollection*, std::string> findScene(const char* text) {
        // Both outputs start with recognisable values, so a failed lookup comes back as {null,
        // "untouched"}. The path is copied into a std::string while the lock is still held.
        AssetCollection* collection = nullptr;
        StdString path("untouched");
        ReadLockScope hold(registry->lock());
        registry->findCollectionForScene(text, &collection, &path);
        return {collection, std::string(path.c_str())};
    }

    AssetCollection* makeScenes(const char* name, std::initializer_list<CollectionEntryRow> entries) {
        // The final true makes this a scene collection, whose entries are entered by path and
        // scene name. The two empty lists are the preload ids and the dependency names.
        return makeCollection(name, entries, {}, {}, true);
    }
};

TEST_F(PathRegistryTest, PathStringsAndPointersHashAsTheStoredTablesExpect) {
    // The value equals 5381 * 33 = 0x2B5A5, xored with 'a' (0x61). With the byte 0xE9
    // sign-extended to 0xFFFFFFE9 the same step gives 0xFFFD4A4C; taken as unsigned it would give
    // 0x2B54C, and stored tables would no longer match.
    EXPECT_EQ(hashPathString("a"), 0x0002B5C4u);
    EXPECT_EQ(hashPathString("\xE9"), 0xFFFD4A4Cu) << "bytes are taken as signed";
    EXPECT_EQ(hashPathString(""), 5381u);
    // The explicit length 3 keeps the zero and the 'b' inside the view, so the hash function
    // itself has to stop at the zero.
    EXPECT_EQ(hashPathString(std::string_view("a\0b", 3)), hashPathString("a")) << "the hash stops at a zero";
    EXPECT_EQ(hashPointer(reinterpret_cast<void*>(uintptr_t(1))), 0x5497FDB5u);
    EXPECT_EQ(hashPointer(reinterpret_cast<void*>(uintptr_t(3))), 0x5497FDB5u * 3u);
    // The wide value needs a 64-bit pointer. Its low word is 2, so the expected hash is twice that
    // of pointer 1, and the high word 0x12345678 leaves no trace.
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
    // Added out of order and with "a" twice: the second "a" replaces the first in the same slot,
    // which leaves three names for four collections.
    for (AssetCollection* collection : {b, a, ab, later}) registry->addCollection(collection);
    {
        ReadLockScope hold(registry->lock());
        std::vector<std::string> names;
        for (const auto& entry : registry->collectionsByName()) names.push_back(entry.first.text());
        EXPECT_EQ(names, (std::vector<std::string>{"a", "ab", "b"}));
    }
    EXPECT_EQ(findByName("a"), later);
    EXPECT_EQ(findByName("A"), nullptr) << "names compare exactly";

    // The replaced collection's removal leaves the live one registered.
    registry->removeCollection(a);
    EXPECT_EQ(findByName("a"), later);
    registry->removeCollection(later);
    EXPECT_EQ(findByName("a"), nullptr);
    // A null collection is accepted and changes nothing.
    registry->removeCollection(nullptr);
    EXPECT_EQ(findByName("ab"), ab);
}

TEST_F(PathRegistryTest, ASceneCollectionEntersItsPathsAndSceneNamesButNotItsName) {
    AssetCollection* scenes = makeScenes("levels", {{"Content/World/One.scene", 10, 0, 0}, {"Content/Two.scene", 11, 0, 0}});
    registry->addCollection(scenes);
    EXPECT_EQ(findByName("levels"), nullptr);
    ReadLockScope hold(registry->lock());
    EXPECT_EQ(registry->collectionsByScenePath().size(), 2u);
    // The scene name is the part after the last '/' without its extension, so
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
        // Of the three entries just "Content/dir/" becomes a path key. Its scene name would be the
        // empty text, so the scene name map stays empty.
        EXPECT_EQ(registry->collectionsByScenePath().size(), 1u);
        EXPECT_EQ(registry->collectionsBySceneName().size(), 0u);
    }
    EXPECT_EQ(findScene("Content/dir/").first, scenes);
    EXPECT_EQ(findScene("").first, nullptr);
    // Removal meets the same unusable paths again and has to pass over them while it erases the
    // one that was entered.
    registry->removeCollection(scenes);
    ReadLockScope hold(registry->lock());
    EXPECT_EQ(registry->collectionsByScenePath().size(), 0u);
}

TEST_F(PathRegistryTest, AScenePathInTwoCollectionsStaysWithTheFirstAndReportsOnce) {
    AssetCollection* first = makeScenes("first", {{"Content/Shared.scene", 10, 0, 0}});
    // Both entries of the second collection have the scene name "Shared", which the first already
    // holds. One report is expected in all, for the repeated path, so a repeated scene name is
    // passed over silently.
    AssetCollection* second = makeScenes("second", {{"Content/Other/Shared.scene", 12, 0, 0},
                                                    {"Content/Shared.scene", 11, 0, 0}});
    registry->addCollection(first);
    ReportCapture capture;
    registry->addCollection(second);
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

TEST_F(PathRegistryTest, ScenesStayFoundWhileTheMapsGrowShrinkAndReuseErasedSlots) {
    // Enough collections to make the maps grow several times; removing every
    // other one leaves erased slots that later probes pass and inserts reuse.
    constexpr int kCount = 300;
    std::vector<AssetCollection*> collections;
    std::vector<std::string> paths;
    for (int i = 0; i < kCount; ++i) {
        const std::string name = "pack" + std::to_string(i);
        paths.push_back("Content/World" + std::to_string(i % 7) + "/Level" + std::to_string(i) + ".scene");
        // The folder number repeats every seven levels, but the level number keeps each path and
        // each scene name unique, so no entry is refused as a duplicate.
        collections.push_back(makeCollection(name.c_str(), {{paths.back().c_str(), 10 + 2 * i, 0, 0}}, {}, {}, true));
        registry->addCollection(collections.back());
    }
    for (int i = 0; i < kCount; i += 2) registry->removeCollection(collections[i]);
    for (int round = 0; round < 2; ++round) {
        if (round == 1) {
            for (int i = 0; i < kCount; i += 2) registry->addCollection(collections[i]);
        }
        for (int i = 0; i < kCount; ++i) {
            SCOPED_TRACE(paths[i]);
            // In round 0 the even collections are gone and the odd ones must still be found past
            // the erased slots. In round 1 the even ones are back and all 300 must be found.
            const bool present = round == 1 || i % 2 == 1;
            auto [collection, path] = findScene(paths[i].c_str());
            EXPECT_EQ(collection, present ? collections[i] : nullptr);
            if (present) {
                EXPECT_EQ(path, paths[i]);
            }
            EXPECT_EQ(findScene(("Level" + std::to_string(i)).c_str()).first, present ? collections[i] : nullptr);
        }
    }
    ReadLockScope hold(registry->lock());
    // Exactly 300 entries show that adding the even collections again left no second copy of a key
    // behind.
    EXPECT_EQ(registry->collectionsByScenePath().size(), static_cast<size_t>(kCount));
    EXPECT_EQ(registry->collectionsBySceneName().size(), static_cast<size_t>(kCount));
}

TEST_F(PathRegistryTest, SceneNamesMatchExactlyAndTheirPathIsFoundIgnoringCase) {
    // Static, because the engine is handed a pointer that stays set when the test body ends.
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
    // Text without a '/' is looked up as a scene name, other text as a path. The row
    // "content/maps/forest.scene" is found as it stands, so "Content/" was not put in front of it
    // although the case of its folder differs.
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
    // The four spellings lack the prefix and the extension, the extension, the prefix, and
    // nothing. Each is completed to the same key, and the path written is the full one, not the
    // text passed in.
    for (const char* text : {"maps/Forest", "Content/maps/Forest", "maps/Forest.scene", "Content/maps/Forest.scene"}) {
        SCOPED_TRACE(text);
        auto [collection, path] = findScene(text);
        EXPECT_EQ(collection, scenes);
        EXPECT_EQ(path, "Content/maps/Forest.scene");
    }
    // Completion depends on the build configuration. Without it "maps/Forest" is looked up
    // unchanged and misses, while the full path still matches.
    setBuildConfigurationQueries(nullptr);
    EXPECT_EQ(findScene("maps/Forest").first, nullptr) << "without the build configuration the text is used as given";
    EXPECT_EQ(findScene("Content/maps/Forest.scene").first, scenes);
}

TEST(ArchiveFolders, EntryPathsJoinTheMountFolderWithOneSeparator) {
    struct Case {
        const char* firstEntry;
        const char* entry;
        const char* path;
    };
    // The folder comes from the container's first entry, with an extension such as ".pack"
    // dropped. A leading '/' of the entry is not doubled, and a first entry like "other" yields an
    // empty folder name, so its path continues with '/' right after the prefix.
    const Case cases[] = {
        {"packed-assets-1", "packed-assets-1", "::archives::packed-assets-1/packed-assets-1"},
        {"scene-pack-forest.pack", "level0", "::archives::scene-pack-forest/level0"},
        {"custom-pack-x", "/level1", "::archives::custom-pack-x/level1"},
        {"other", "level0", "::archives::/level0"},
    };
    for (const Case& c : cases) {
        const StdString path = archiveEntryPath(c.firstEntry, c.entry);
        EXPECT_EQ(path, c.path) << c.firstEntry << " " << c.entry;
        EXPECT_EQ(path.find("//"), StdString::npos) << path;
    }
}

TEST_F(PathRegistryTest, FindSceneFileNeedsAnArchiveWithALoadedDirectory) {
    AssetCollection* scenes = makeScenes("levels", {{"Content/One.scene", 10, 0, 0}});
    registry->addCollection(scenes);
    StdString scenePath("untouched");
    StdString filePath("untouched");
    EXPECT_FALSE(registry->findSceneFile("One", &scenePath, &filePath)) << "no archive reader";
    EXPECT_EQ(filePath, "untouched");

    // The reader is created but opens nothing, so the collection now has an archive whose
    // directory was not loaded. The lookup must refuse that as well, without writing the file
    // path.
    containers::BlockCompressedReader* reader = containers::createBlockCompressedReader();
    scenes->setArchiveReader(reader);
    EXPECT_FALSE(registry->findSceneFile("One", &scenePath, &filePath)) << "directory not loaded";
    EXPECT_EQ(filePath, "untouched");
    EXPECT_FALSE(registry->findSceneFile("Elsewhere", &scenePath, &filePath)) << "unknown scene";
    // The collection is detached first, so it does not keep pointing to the reader after the test
    // gives up its reference.
    scenes->setArchiveReader(nullptr);
    reader->release();
}

// A scene collection whose archive is a container written by the engine's
// writer into the memory backend and opened by the reader, as the container
// loaders hand it to the collection.
class PathRegistryArchiveTest : public PathRegistryTest {
protected:
    void SetUp() override {
        PathRegistryTest::SetUp();
        fileSystem = vfs::createFileSystem();
        fileSystem->acquireMemoryBackend();
    }
    // Runs against the order of SetUp. The collections let go of the readers while both still
    // exist, the readers go before the memory backend that holds their files, and the base fixture
    // comes last.
    void TearDown() override {
        for (AssetCollection* collection : archived) collection->setArchiveReader(nullptr);
        for (containers::BlockCompressedReader* reader : readers) reader->release();
        fileSystem->releaseMemoryBackend();
        vfs::destroyFileSystem();
        PathRegistryTest::TearDown();
    }

    // Opens a container holding an entry of each name (its bytes: the name) and
    // gives it to the collection; null when writing or opening failed.
    containers::BlockCompressedReader* attachContainer(AssetCollection* collection, const char* file,
                                                       std::initializer_list<const char*> entries) {
        const std::string path = std::string(vfs::kMemoryBackendRoot) + "/" + file;
        containers::BlockCompressedWriter writer;
        // The flag gathers the result of each writer call, and once one fails the short-circuit
        // skips those after it.
        bool written = writer.open(path.c_str(), false) && writer.beginIndependentBlocks(kCompressionLz4, 5, 1 << 17);
        // Entries lie back to back, and offset is where the next one starts. For
        // "scene-pack-levels.data" (22 bytes) and "scene-Forest" (12 bytes) the offsets are 0 and
        // 22, and a third entry starts at 34.
        uint64_t offset = 0;
        for (const char* name : entries) {
            const uint64_t size = std::strlen(name);
            written = written && writer.write(name, size) && writer.addFile(name, 0, offset, size);
            offset += size;
        }
        if (!written || !writer.finish(nullptr)) return nullptr;
        containers::BlockCompressedReader* reader = containers::createBlockCompressedReader();
        // Recorded before the open, so TearDown also releases a reader whose open failed. The
        // collection is recorded further down, once it really has the reader.
        readers.push_back(reader);
        if (reader->openPath(path.c_str(), 0) != containers::kParseOk) return nullptr;
        collection->setArchiveReader(reader);
        archived.push_back(collection);
        return reader;
    }

    // Compares whole names exactly, so a folder prefix or a difference in case counts as absent.
    static bool directoryHolds(const containers::BlockCompressedReader& reader, std::string_view name) {
        for (const containers::DirectoryEntry& entry : reader.directory()) {
            if (name == entry.name.c_str()) return true;
        }
        return false;
    }

    vfs::FileSystem* fileSystem = nullptr;
    std::vector<containers::BlockCompressedReader*> readers;
    std::vector<AssetCollection*> archived;
};

TEST_F(PathRegistryArchiveTest, ASceneOfALoadedContainerLiesInTheFolderOfItsFirstEntry) {
    static FakeBuildConfiguration paths;
    setBuildConfigurationQueries(&paths);
    AssetCollection* scenes = makeScenes("levels", {{"Content/maps/Forest.scene", 10, 0, 0}, {"Content/Desert.scene", 11, 0, 0}});
    registry->addCollection(scenes);
    containers::BlockCompressedReader* reader =
        attachContainer(scenes, "levels.pack", {"scene-pack-levels.data", "scene-Forest", "scene-Desert"});
    ASSERT_NE(reader, nullptr);
    ASSERT_TRUE(reader->directoryLoaded());

    // The folder is the first entry "scene-pack-levels.data" without its extension. The order of
    // the names given to attachContainer therefore matters: another first entry would change each
    // expected path.
    const std::string folder = std::string(archives::kArchiveMountPrefix) + "scene-pack-levels/";
    struct Case {
        const char* text;
        const char* scenePath;
        const char* fileName;
    };
    // A scene name, a shortened path and a full path lead to the same file, whose name is "scene-"
    // followed by the scene name.
    const Case cases[] = {
        {"Forest", "Content/maps/Forest.scene", "scene-Forest"},
        {"maps/Forest", "Content/maps/Forest.scene", "scene-Forest"},
        {"Content/maps/Forest.scene", "Content/maps/Forest.scene", "scene-Forest"},
        {"Content/Desert.scene", "Content/Desert.scene", "scene-Desert"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        StdString scenePath("untouched");
        StdString filePath("untouched");
        ASSERT_TRUE(registry->findSceneFile(c.text, &scenePath, &filePath));
        EXPECT_EQ(scenePath, c.scenePath);
        EXPECT_EQ(std::string(filePath.c_str()), folder + c.fileName);
        EXPECT_TRUE(directoryHolds(*reader, c.fileName)) << "the file named is the container's scene file";
    }

    // "Swamp" is in no collection, by name or by completed path, and "forest" differs from
    // "Forest" in case. Neither output may be written on these misses.
    for (const char* text : {"Swamp", "maps/Swamp", "forest"}) {
        SCOPED_TRACE(text);
        StdString scenePath("untouched");
        StdString filePath("untouched");
        EXPECT_FALSE(registry->findSceneFile(text, &scenePath, &filePath));
        EXPECT_EQ(scenePath, "untouched");
        EXPECT_EQ(filePath, "untouched");
    }
    EXPECT_TRUE(registry->findSceneFile("Forest", nullptr, nullptr)) << "the outputs are optional";
}

TEST_F(PathRegistryArchiveTest, AContainerWithoutEntriesHoldsNoSceneFile) {
    AssetCollection* scenes = makeScenes("levels", {{"Content/One.scene", 10, 0, 0}});
    registry->addCollection(scenes);
    // The container is valid and its directory loads, but there is no first entry to take the
    // folder name from, so the scene is known and still has no file.
    containers::BlockCompressedReader* reader = attachContainer(scenes, "empty.pack", {});
    ASSERT_NE(reader, nullptr);
    ASSERT_TRUE(reader->directoryLoaded());
    StdString filePath("untouched");
    EXPECT_FALSE(registry->findSceneFile("One", nullptr, &filePath));
    EXPECT_EQ(filePath, "untouched");
}

}  // namespace
}  // namespace engine::test
