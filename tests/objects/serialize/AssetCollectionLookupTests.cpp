/*
 * Checks how a collection finds its assets by path or bare name and how it lists the references
 * that belong to an asset. Entries live in pathMap, and each one names a slice of the shared
 * referenceList by start and count. rebuildIndexes() derives nameMap and entryById from pathMap,
 * so the tests call it after each change to the paths and before they look anything up. One test
 * fills the two stored members from stream bytes instead of by hand.
 */
#include "objects/serialize/AssetCollectionLookup.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "objects/serialize/ArchiveReader.h"
#include "objects/serialize/ByteArrayPageSource.h"
#include "SerializeTestHelpers.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

ObjectReference ref(InstanceId id) { return ObjectReference{id}; }

// Reduces references to their ids so that a whole list can be compared in one expectation.
std::vector<InstanceId> idsOf(const DynamicArray<ObjectReference>& references) {
    std::vector<InstanceId> ids;
    for (const ObjectReference& r : references) ids.push_back(r.instanceId);
    return ids;
}

// A collection as its transfers would leave it: lowercase '/' keys, a list of
// six references (ids 100 to 105) and the derived indexes rebuilt.
class AssetCollectionLookupTest : public ::testing::Test {
protected:
    void SetUp() override {
        add("assets/textures/stone.png", 0, 2, 10);
        add("assets/models/stone.fbx", 2, 2, 12);
        add("assets/audio/theme.ogg", 4, 2, 14);
        add("docs/notes.txt", 0, 0, 16);
        add("docs/archive.tar.gz", 1, 1, 18);
        // Element i of the list has the id 100 + i, so an expected slice can be read straight off
        // its start and count.
        for (InstanceId id = 100; id < 106; ++id) lookup.referenceList.push_back(ref(id));
        lookup.rebuildIndexes();
    }

    // Stores the path as it is given, so callers have to pass it in lowercase with '/'. It leaves
    // the derived indexes stale until rebuildIndexes() runs.
    void add(const char* path, int32_t listStart, int32_t listCount, InstanceId asset) {
        lookup.pathMap.insert({StdString(path), AssetCollectionEntry{listStart, listCount, ref(asset)}});
    }

    // Returns the asset ids in the order of the range; an empty range, meaning nothing was found,
    // gives an empty vector.
    std::vector<InstanceId> find(const char* path) const {
        std::vector<InstanceId> ids;
        const auto range = lookup.findEntryByPath(path);
        for (auto it = range.first; it != range.second; ++it) ids.push_back(it->second.asset.instanceId);
        return ids;
    }

    AssetCollectionLookup lookup;
};

TEST_F(AssetCollectionLookupTest, FindEntryByPathFollowsItsSixSteps) {
    struct Case {
        const char* path;
        std::vector<InstanceId> assets;
    };
    // For "stone" asset 12 comes before 10 because "assets/models/" sorts before
    // "assets/textures/", although the textures entry was added first.
    const Case cases[] = {
        {"assets/textures/stone.png", {10}},
        {"Assets\\Textures\\STONE.png", {10}},  // backslashes and capitals: the lowercase '/' key
        {"stone", {12, 10}},                     // a bare name without extension: every matching file name
        {"STONE", {12, 10}},
        {"archive.tar", {18}},                   // the file name keeps all but its last extension
        {"Theme.OGG", {14}},                     // a bare name with extension: last component, any case
        {"NOTES.TXT", {16}},
        {"notes.tx", {}},                        // lengths differ
        {"textures/stone", {}},                  // a path with '/' is never looked up by name
        {"assets\\textures\\missing.png", {}},
        {"missing", {}},
        {"", {}},
        {nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path ? c.path : "(null)");
        EXPECT_EQ(find(c.path), c.assets);
    }
}

TEST_F(AssetCollectionLookupTest, RebuildIndexesStartsOverAndKeepsTheFirstPathOfAnAsset) {
    add("assets/copy/other.png", 5, 1, 10);  // the same asset under a second, later path
    lookup.rebuildIndexes();
    // The second call would double the name entries if it did not start from empty indexes: 12
    // instead of the 6 expected below.
    lookup.rebuildIndexes();
    EXPECT_EQ(lookup.nameMap.size(), 6u);
    EXPECT_EQ(lookup.nameMap.count("stone"), 2u);
    // Six paths but five assets, since asset 10 appears under two of them.
    EXPECT_EQ(lookup.entryById.size(), 5u);
    DynamicArray<ObjectReference> out;
    ASSERT_TRUE(lookup.appendListedReferences(10, out));
    // The slice is that of the copied path, start 5 and count 1. Had the textures path won, the
    // result would be 100 and 101.
    EXPECT_EQ(idsOf(out), (std::vector<InstanceId>{105}));  // "assets/copy/..." sorts first
    EXPECT_EQ(lookup.firstEntry()->first, "assets/audio/theme.ogg");
}

TEST_F(AssetCollectionLookupTest, AppendListedReferencesAppendsTheEntrysSlice) {
    DynamicArray<ObjectReference> out;
    // An element that is already there shows that the output is extended, not replaced.
    out.push_back(ref(7));
    ASSERT_TRUE(lookup.appendListedReferences(14, out));  // listStart 4, listCount 2
    EXPECT_EQ(idsOf(out), (std::vector<InstanceId>{7, 104, 105}));

    ASSERT_TRUE(lookup.appendListedReferences(16, out));  // listCount 0: nothing, still found
    EXPECT_EQ(out.size(), 3);
    // An unknown asset returns false and leaves the output alone, which sets it apart from a known
    // asset with an empty slice.
    EXPECT_FALSE(lookup.appendListedReferences(99, out));
    EXPECT_EQ(out.size(), 3);
}

// The two persistent members read from hand-written stream bytes, as the
// collection's transfers read them, then the indexes rebuilt.
TEST(AssetCollectionLookupReadTest, AnAssetReadWithStart4AndCount2ListsElements4And5) {
    ByteBuilder b;
    // A reference takes 12 bytes here: the id followed by eight zero bytes.
    auto reference = [&](InstanceId id) { b.u32(static_cast<uint32_t>(id)).zeros(8); };
    b.u32(2);                                        // pathMap: two pairs
    b.text("maps/level.bin").align().u32(0).u32(4);  // listStart 0, listCount 4
    reference(30);
    b.text("maps/sky.bin").align().u32(4).u32(2);    // listStart 4, listCount 2
    reference(32);
    b.u32(6);                                        // referenceList: six references
    for (InstanceId id = 200; id < 206; ++id) reference(id);
    DynamicArray<uint8_t> bytes = toByteArray(b.bytes);

    AssetCollectionLookup lookup;
    ByteArrayPageSource source(&bytes);
    // The reader takes the members in the order in which they were written, pathMap first and then
    // referenceList; the stream has to be attached before the first read.
    ArchiveReader reader(0, kMemSerialization);
    reader.stream.attach(&source, 0, static_cast<uint32_t>(b.bytes.size()));
    readField<false>(reader, lookup.pathMap);
    readField<false>(reader, lookup.referenceList);
    // Equal to the full length only if the two reads together consumed the stream exactly.
    EXPECT_EQ(reader.stream.detach(), b.bytes.size());
    // The stream holds only the two members, so the look-ups below depend on this call.
    lookup.rebuildIndexes();

    DynamicArray<ObjectReference> out;
    ASSERT_TRUE(lookup.appendListedReferences(32, out));
    // Start 4 and count 2 give 204 and 205. With the two numbers swapped the slice would be 202 to
    // 205.
    EXPECT_EQ(idsOf(out), (std::vector<InstanceId>{204, 205}));
    const auto range = lookup.findEntryByPath("SKY");
    // Fatal, because the next line dereferences the start of the range.
    ASSERT_NE(range.first, range.second);
    EXPECT_EQ(range.first->second.asset.instanceId, 32);
}

TEST_F(AssetCollectionLookupTest, ASliceOutsideTheListIsReportedAndCutToTheList) {
    struct Case {
        int32_t listStart;
        int32_t listCount;
        std::vector<InstanceId> appended;
    };
    // The part of each slice that overlaps elements 0 to 5 survives: 5 + 3 keeps element 5, and -2
    // + 3 covers -2 to 0 and keeps element 0. The extreme pairs guard the arithmetic, since
    // INT_MAX + INT_MAX does not fit an int32_t, while INT_MIN + INT_MAX is -1 and ends before the
    // list.
    const Case cases[] = {
        {5, 3, {105}},
        {-2, 3, {100}},
        {6, 1, {}},
        {INT_MAX, INT_MAX, {}},
        {INT_MIN, INT_MAX, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.listStart << " + " << c.listCount);
        // Only the paths are replaced; the six references from SetUp stay and give the 6 in the
        // report.
        lookup.pathMap.clear();
        add("a.bin", c.listStart, c.listCount, 20);
        lookup.rebuildIndexes();
        ReportCapture capture;
        DynamicArray<ObjectReference> out;
        // The asset itself is known, so the result is true even if nothing of its slice remains.
        EXPECT_TRUE(lookup.appendListedReferences(20, out));
        EXPECT_EQ(idsOf(out), c.appended);
        EXPECT_TRUE(capture.contains("outside the collection's 6"));
    }
}

TEST_F(AssetCollectionLookupTest, AnAssetIdTheIndexCannotHoldIsReported) {
    // entryById reserves this id as its empty key, so it cannot be stored there as an asset.
    add("bad/reserved.bin", 0, 1, kInstanceIdEmptyKey);
    ReportCapture capture;
    lookup.rebuildIndexes();
    EXPECT_TRUE(capture.contains("bad/reserved.bin"));
    EXPECT_EQ(lookup.entryById.size(), 5u);
    // Only the index by id leaves the entry out; by name it is still found.
    EXPECT_EQ(find("reserved"), (std::vector<InstanceId>{kInstanceIdEmptyKey}));
    DynamicArray<ObjectReference> out;
    EXPECT_FALSE(lookup.appendListedReferences(kInstanceIdEmptyKey, out));
}

}  // namespace
}  // namespace engine::test
