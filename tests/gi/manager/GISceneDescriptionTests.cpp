/*
 * Builds one small SceneGIDescription and queries it through the free lookup functions:
 * split-object cells to atlas scale and offset, hashes and indices to system entries, systems to
 * renderer placements and realtime texture data. The records refer to each other by position, so
 * the order of the push_back calls in the fixture is part of the data. Hits are compared field by
 * field, and misses must come back as false, null, 0 or -1. The last test needs no fixture and
 * checks how a renderer's UV rectangle is folded into its stored placement.
 */
#include <gtest/gtest.h>

#include "gi/manager/GISceneDescription.h"

namespace engine::gi {
namespace {

// The first byte tells the ids apart; the fixed last byte keeps even id16(0) from being all zero.
Identifier16 id16(uint8_t first) {
    Identifier16 id;
    id.bytes[0] = first;
    id.bytes[15] = 0x5A;
    return id;
}

Hash128 hash(uint8_t first) { return toHash128(id16(first)); }

RendererPlacement placement(InstanceId key, Vector4 scaleOffset) {
    RendererPlacement record;
    record.renderer.instanceId = key;
    record.atlasScaleOffset = scaleOffset;
    return record;
}

// The last two arguments land in differently named fields: systemHash goes to sourceHash, which
// the hash lookups match, and dataHash goes to systemHash, which dataHashOf returns. The entry
// made with 20 and 50 is therefore found by hash(20) and yields hash(50).
RealtimeGISystem system(int32_t firstRecord, int32_t records, int32_t dataOffset, uint8_t systemHash,
                        uint8_t dataHash) {
    RealtimeGISystem entry;
    entry.firstPlacement = firstRecord;
    entry.placementCount = records;
    entry.realtimeEntryIndex = dataOffset;
    entry.sourceHash = id16(systemHash);
    entry.systemHash = id16(dataHash);
    return entry;
}

// Object 100 is split over six systems (2 columns, 3 rows, hashes 10..15);
// object 200 has one system (hash 20) and an empty split entry before its
// real one; object 300's split entry has no cells.
class SceneDescriptionTest : public ::testing::Test {
protected:
    void SetUp() override {
        d.rendererPlacements.push_back(placement(100, {0.5f, 0.25f, 0.125f, 0.0625f}));
        d.rendererPlacements.push_back(placement(200, {1, 1, 0, 0}));
        d.rendererPlacements.push_back(placement(300, {1, 1, 0, 0}));
        for (uint8_t j = 0; j < 6; ++j) d.systems.push_back(system(0, 1, 0, 10 + j, 40 + j));
        // This is index 6. It starts at placement 1, so its object key is 200, and its data offset
        // 1 selects the texture entry with value 128.
        d.systems.push_back(system(1, 2, 1, 20, 50));
        d.systems.push_back(system(2, 1, 7, 30, 60));  // its data offset is past the data area
        RealtimeTextureEntry block;
        block.value = 64;
        d.realtimeTextureEntries.push_back(block);
        block.value = 128;
        d.realtimeTextureEntries.push_back(block);
        // A link holds first system, columns and rows but no object key; the key is reached
        // through the first system's first placement. This empty entry must stay ahead of the real
        // one for the skipping to be tested.
        d.systemLinks.push_back(RealtimeGISystemLink{6, 0, 4});  // object 200, 0 columns: skipped
        d.systemLinks.push_back(RealtimeGISystemLink{0, 2, 3});
        d.systemLinks.push_back(RealtimeGISystemLink{6, 1, 1});
        d.systemLinks.push_back(RealtimeGISystemLink{7, -2, 3});
    }
    SceneGIDescription d;
};

TEST_F(SceneDescriptionTest, SplitObjectCellsGiveTheirScaleAndOffset) {
    struct Case {
        int32_t key;
        uint8_t system;
        bool found;
        GIScaleOffset expected;
    };
    // Cells run row by row from the first system. Hash 13 is cell 3: column 3 % 2 = 1 gives offset
    // 1/2, row 3 / 2 = 1 gives offset 1/3.
    const Case cases[] = {
        {100, 10, true, {0.5f, 1.0f / 3.0f, 0.0f, 0.0f}},
        {100, 11, true, {0.5f, 1.0f / 3.0f, 0.5f, 0.0f}},
        {100, 13, true, {0.5f, 1.0f / 3.0f, 0.5f, 1.0f / 3.0f}},  // the fourth cell
        {100, 14, true, {0.5f, 1.0f / 3.0f, 0.0f, 2.0f / 3.0f}},
        {100, 20, false, {}},                                    // not a cell of object 100
        {200, 20, true, {1.0f, 1.0f, 0.0f, 0.0f}},               // the 0-column entry is skipped
        {300, 30, false, {}},                                    // rows x columns below 0
        {999, 10, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << " " << int(c.system));
        // No expected value is -1, so a field left unwritten on a hit shows up.
        GIScaleOffset out{-1, -1, -1, -1};
        ASSERT_EQ(giAtlasCellScaleOffset(d, out, c.key, hash(c.system)), c.found);
        if (!c.found) continue;
        EXPECT_FLOAT_EQ(out.scaleU, c.expected.scaleU);
        EXPECT_FLOAT_EQ(out.scaleV, c.expected.scaleV);
        EXPECT_FLOAT_EQ(out.offsetU, c.expected.offsetU);
        EXPECT_FLOAT_EQ(out.offsetV, c.expected.offsetV);
    }
}

TEST_F(SceneDescriptionTest, SplitObjectsAreFoundByKeyAndByFirstSystem) {
    int32_t first = -1, columns = -1, rows = -1;
    ASSERT_TRUE(findSplitObject(d, 100, &first, &columns, &rows));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(columns, 2);
    EXPECT_EQ(rows, 3);
    // Each output pointer may be null when only the existence of an entry matters.
    EXPECT_TRUE(findSplitObject(d, 100, nullptr, nullptr, nullptr));
    ASSERT_TRUE(findSplitObject(d, 200, &first, &columns, &rows));  // the first entry matches, empty or not
    EXPECT_EQ(columns, 0);
    EXPECT_FALSE(findSplitObject(d, 999, &first, nullptr, nullptr));

    ASSERT_TRUE(findSplitObjectBySystem(d, hash(10), &columns, &rows));
    EXPECT_EQ(columns, 2);
    EXPECT_EQ(rows, 3);
    EXPECT_FALSE(findSplitObjectBySystem(d, hash(11), &columns, &rows));  // a later cell names no entry
}

TEST_F(SceneDescriptionTest, IndexAndHashLookupsRefuseWhatIsNotThere) {
    // Valid indices run from 0 to 7, so the count itself is the first one to be refused.
    const int32_t count = d.systems.size();
    EXPECT_EQ(objectRecordOfSystem(d, -1), nullptr);
    EXPECT_EQ(objectRecordOfSystem(d, count), nullptr);
    EXPECT_EQ(objectCountOfSystem(d, -1), 0);
    EXPECT_EQ(objectCountOfSystem(d, count), 0);
    ASSERT_NE(objectRecordOfSystem(d, 6), nullptr);
    EXPECT_EQ(objectKeyOf(*objectRecordOfSystem(d, 6)), 200);
    EXPECT_EQ(objectCountOfSystem(d, 6), 2);

    EXPECT_EQ(systemIndexByHash(d, hash(20)), 6);
    EXPECT_EQ(systemIndexByHash(d, hash(99)), -1);
    EXPECT_EQ(systemEntryByHash(d, hash(99)), nullptr);
    // A null entry gives null data, so the result of a failed hash lookup can be passed straight
    // on.
    EXPECT_EQ(systemDataOf(d, nullptr), nullptr);
    ASSERT_NE(systemDataByHash(d, hash(20)), nullptr);
    EXPECT_EQ(systemDataByHash(d, hash(20))->value, 128);
    EXPECT_EQ(systemDataByHash(d, hash(30)), nullptr);  // offset 7 of a 2-entry data area
    EXPECT_EQ(dataHashOf(*systemEntryByHash(d, hash(20))), hash(50));
}

TEST(SceneDescriptionPlacement, ARendererDrawingASubRectangleMovesItsAtlasPlacement) {
    const GIObjectRecord record = placement(1, {0.5f, 0.25f, 0.1f, 0.2f});
    GIScaleOffset stored = objectAtlasScaleOffset(nullptr, record);
    EXPECT_FLOAT_EQ(stored.scaleU, 0.5f);
    EXPECT_FLOAT_EQ(stored.offsetV, 0.2f);
    // A default rectangle leaves the placement as stored, just like a null pointer.
    GIRendererUvRect whole;
    EXPECT_FLOAT_EQ(objectAtlasScaleOffset(&whole, record).offsetU, 0.1f);

    // After the flag come x, y, width and height. In U the scale becomes 0.5 / 0.5 = 1 and the
    // offset 0.1 - 0.5 x 1 = -0.4, so u = 0.75 lands at 0.35 by either route.
    GIRendererUvRect rect{true, 0.5f, 0.25f, 0.5f, 0.5f};
    GIScaleOffset moved = objectAtlasScaleOffset(&rect, record);
    // A renderer UV u lands at ((u - x) / w) x scale u + offset u.
    for (float u : {0.5f, 0.75f, 1.0f}) {
        EXPECT_FLOAT_EQ(u * moved.scaleU + moved.offsetU, (u - 0.5f) / 0.5f * 0.5f + 0.1f);
    }
    for (float v : {0.25f, 0.5f}) {
        EXPECT_FLOAT_EQ(v * moved.scaleV + moved.offsetV, (v - 0.25f) / 0.5f * 0.25f + 0.2f);
    }
}

}  // namespace
}  // namespace engine::gi
