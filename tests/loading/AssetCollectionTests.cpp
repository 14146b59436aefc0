/*
 * Checks how an AssetCollection is constructed, stored and read back. One hand-made byte stream
 * feeds both the direct streamed read and the converting read through a schema. The stored data
 * has no lookup indexes, so a read has to rebuild them, and the tests show this by finding entries
 * through them. Records in the two older layouts are converted as well, and preload ranges that
 * leave the table are cut to the part inside it.
 */
#include "loading/AssetCollection.h"

#include <gtest/gtest.h>

#include "loading/CollectionTestHelpers.h"
#include "objects/entities/EntityTransferTestHelpers.h"
#include "objects/serialize/SchemaTestHelpers.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

class AssetCollectionTest : public CollectionFixture {
protected:
    AssetCollection* makeEmpty() {
        return static_cast<AssetCollection*>(
            createObjectOfClass(AssetCollection::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
    }

    // The streamed form of "pack": preload {7, 8}, entries "a/x" -> {1, 1, 8} and
    // "b" -> {0, 2, 7}, main {0, 1, 7}, version 3, name "pack", depends on "base",
    // scene flag as given.
    static std::vector<uint8_t> stream(bool big, uint8_t sceneFlag) {
        // The flag picks the byte order of the numbers. Texts and the one-byte scene flag are
        // followed by align(), since their length need not fill the alignment.
        ByteBuilder b(big);
        b.text("pack").align();                         // the asset's name
        // A reference takes twelve bytes here: the id in the first four, then eight zero bytes.
        b.u32(2).u32(7).zeros(8).u32(8).zeros(8);       // preload table
        b.u32(2);                                       // container
        b.text("a/x").align().u32(1).u32(1).u32(8).zeros(8);
        b.text("b").align().u32(0).u32(2).u32(7).zeros(8);
        b.u32(0).u32(1).u32(7).zeros(8);                // main asset
        b.u32(3);                                       // version
        b.text("pack").align();                         // collection name
        b.u32(1).text("base").align();                  // dependency names
        b.u8(sceneFlag).align();
        return b.bytes;
    }
};

TEST_F(AssetCollectionTest, ConstructionSetsTheFlagsAndDefaults) {
    AssetCollection* collection = makeEmpty();
    // The mask covers bits 13 to 19, so the comparison also demands that bits 14 and 19 are clear.
    EXPECT_EQ(collection->getFlags() & (0x7fu << 13), (1u << 13) | (1u << 15) | (1u << 16) | (1u << 17) | (1u << 18));
    EXPECT_EQ(collection->getCollectionVersion(), 1);
    EXPECT_STREQ(collection->collectionNameText(), "");
    EXPECT_FALSE(collection->isSceneCollection());
    EXPECT_EQ(collection->lookup().referenceList.label(), kMemSmallArray);
}

TEST_F(AssetCollectionTest, TheStreamedFormRoundTripsAndRebuildsTheIndexes) {
    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped);
        AssetCollection* read = makeEmpty();
        readStreamed(read, stream(swapped, 1), 0, swapped);
        EXPECT_STREQ(read->getName(), "pack");
        EXPECT_STREQ(read->collectionNameText(), "pack");
        EXPECT_EQ(read->getCollectionVersion(), 3);
        EXPECT_TRUE(read->isSceneCollection());
        ASSERT_EQ(read->dependencyNames().size(), 1u);
        EXPECT_STREQ(read->dependencyNames()[0].text(), "base");
        EXPECT_EQ(read->mainAsset().asset.instanceId, 7);
        // The indexes came back with the entries.
        EXPECT_EQ(read->lookup().findEntryByPath("x").first->second.asset.instanceId, 8);
        // The calls append to one list. Asset 8 has start 1 and count 1 and adds 8; asset 7 has
        // start 0 and count 2 and adds 7 and 8; 9 is in no entry, so the call returns false and
        // adds nothing. The main asset's range of one then adds 7.
        DynamicArray<InstanceId> ids(kMemDefault);
        EXPECT_TRUE(read->appendPreloadOfObject(8, ids));
        EXPECT_TRUE(read->appendPreloadOfObject(7, ids));
        EXPECT_FALSE(read->appendPreloadOfObject(9, ids));
        EXPECT_EQ(idVector(ids), (std::vector<InstanceId>{8, 7, 8}));
        EXPECT_EQ(read->appendMainAssetPreload(ids).instanceId, 7);
        EXPECT_EQ(idVector(ids), (std::vector<InstanceId>{8, 7, 8, 7}));
        // Writing is checked only for the unswapped stream, where the bytes written must equal the
        // bytes read, padding and entry order included.
        if (!swapped) {
            EXPECT_EQ(writeStreamed(read, 0), stream(false, 1));
        }
    }
}

TEST_F(AssetCollectionTest, APreloadRangeOutsideTheTableIsReportedAndCut) {
    // The table has indexes 0 to 2, while the range asks for 1 to 4. Indexes 1 and 2 are kept,
    // which gives the ids 2 and 3, and the call still returns true because the asset was found.
    AssetCollection* collection = makeCollection("c", {{"a", 5, 1, 4}}, {1, 2, 3});
    DynamicArray<InstanceId> ids(kMemDefault);
    ReportCapture capture;
    EXPECT_TRUE(collection->appendPreloadOfObject(5, ids));
    EXPECT_EQ(capture.count(), 1u);
    EXPECT_EQ(idVector(ids), (std::vector<InstanceId>{2, 3}));
    // Start -2 and count 3 cover the indexes -2, -1 and 0. Only 0 is in the table, so just the id
    // 1 is added, with one more report.
    collection->appendPreloadRange(-2, 3, ids);
    EXPECT_EQ(idVector(ids), (std::vector<InstanceId>{2, 3, 1}));
    EXPECT_EQ(capture.count(), 2u);
}

TEST_F(AssetCollectionTest, AConvertingReadOfTheCurrentSchemaMatchesTheStreamedRead) {
    AssetCollection* model = makeEmpty();
    StoredObject stored;
    // The schema is taken from an object of the current class, so stream() has to follow the same
    // layout. A field added to the class but not to the stream would shift the values read below.
    generateSchemaForObject(model, &stored.tree, 0);
    EXPECT_EQ(stored.tree.root().node().version, AssetCollection::kClassVersion);
    stored.bytes = toByteArray(stream(false, 0));
    AssetCollection* read = makeEmpty();
    convertObject(stored, read);
    EXPECT_EQ(read->getCollectionVersion(), 3);
    EXPECT_EQ(read->mainAsset().listCount, 1);
    EXPECT_EQ(read->lookup().pathMap.size(), 2u);
    // "x" is only the last part of the stored path "a/x", so it is not a key of pathMap and is
    // found through the rebuilt index.
    EXPECT_EQ(read->lookup().findEntryByPath("x").first->second.listStart, 1) << "indexes rebuilt";
    EXPECT_STREQ(read->dependencyNames()[0].text(), "base");
}

// The collection as versions 1 and 2 stored it.
struct OldCollection {
    InternedString name;
    DynamicArray<ObjectReference> preload{kMemDefault};
    StringToReferenceMap oldEntries;
    StringToEntryMultimap entries;
    ObjectReference oldMain;
    AssetCollectionEntry main;
    InternedString collectionName;
    InternedStringVector dependencies;
    uint8_t scenes = 0;
    bool versionOne = true;

    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("name", name);
        kind.field("preloadTable", preload);
        // Version 1 maps a path to a bare reference and has no preload ranges; version 2 stores
        // full entries. Neither layout has a field for the collection version.
        if (versionOne) {
            kind.field("container", oldEntries);
            kind.field("mainAsset", oldMain);
        } else {
            kind.field("container", entries);
            kind.field("mainAsset", main);
        }
        kind.field("collectionName", collectionName);
        kind.field("dependencies", dependencies);
        kind.field("isSceneCollection", scenes);
        kind.align();
    }
};

TEST_F(AssetCollectionTest, OlderVersionsReadTheirEntriesAndKeepTheVersionField) {
    for (int32_t version : {1, 2}) {
        SCOPED_TRACE(version);
        OldCollection old;
        // Each round fills both container forms, and this flag picks the one that gets stored.
        old.versionOne = version == 1;
        old.name.assignText("old", kMemString);
        old.collectionName.assignText("old", kMemString);
        old.preload.push_back(ObjectReference{4});
        old.oldEntries.emplace("p/one", ObjectReference{4});
        old.oldMain = ObjectReference{4};
        AssetCollectionEntry entry;
        entry.listStart = 0;
        entry.listCount = 1;
        entry.asset.instanceId = 4;
        old.entries.emplace("p/one", entry);
        old.main = entry;
        old.scenes = 1;
        StoredObject stored = storeRecord(old, kClassNameAssetCollection);
        // The version is stamped on the schema root after the record is stored, which makes the
        // converting read see an older collection.
        stored.tree.root().node().version = version;

        AssetCollection* read = makeEmpty();
        // 9 differs from the 1 set at construction, so the check below can tell a field left alone
        // from one reset to its default.
        read->setCollectionVersion(9);
        convertObject(stored, read);
        EXPECT_EQ(read->getCollectionVersion(), 9) << "no version field before version 3";
        EXPECT_STREQ(read->getName(), "old");
        ASSERT_EQ(read->lookup().pathMap.size(), 1u);
        const AssetCollectionEntry& readEntry = read->lookup().pathMap.begin()->second;
        EXPECT_EQ(readEntry.asset.instanceId, 4);
        // A bare reference brings no range, so an entry converted from version 1 has count 0,
        // while version 2 keeps its count of 1. The same goes for the main asset.
        EXPECT_EQ(readEntry.listCount, version == 1 ? 0 : 1);
        EXPECT_EQ(read->mainAsset().asset.instanceId, 4);
        EXPECT_EQ(read->mainAsset().listCount, version == 1 ? 0 : 1);
        EXPECT_TRUE(read->isSceneCollection());
        EXPECT_EQ(read->lookup().findEntryByPath("one").first->second.asset.instanceId, 4) << "indexes rebuilt";
        // Both texts are assigned anew in each round, so they are released by hand before the
        // record goes out of scope.
        old.name.release();
        old.collectionName.release();
    }
}

}  // namespace
}  // namespace engine::test
