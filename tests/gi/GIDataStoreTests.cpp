/*
 * Tests the 128-bit key order, the sorted key set built on it, the store that owns loaded GI
 * systems and probe sets, and the runtime buffers derived from a system's records. Store tests
 * write asset files into a temporary folder, register them by hash, and inspect both the data maps
 * and the key sets. New registrations wait in pending sets until `mergePending` moves them. The
 * store fixture compares the library's live-block count before and after each test, so anything a
 * store fails to free shows up there.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <vector>

#include "gi/GITestFolder.h"
#include "gi/data/GIDataStore.h"
#include "gi/data/GISystemRuntime.h"
#include "gi/data/SortedKeySet.h"
#include "gidata/GIDataWriter.h"
#include "support/ReportCapture.h"

namespace engine::gi {
namespace {

using tools::GIDamage;

// `low` fills the first half, which the order compares first. So key(k) sorts by k, while key(0,
// k) leaves the first halves equal and lets the second decide.
Hash128 key(uint64_t low, uint64_t high = 0) {
    Hash128 hash;
    hash.words64[0] = low;
    hash.words64[1] = high;
    return hash;
}

TEST(GIHashOrder, ComparesTheFirstHalfThenTheSecondAsLittleEndianNumbers) {
    Hash128 a, b;
    a.bytes[0] = 0xFF;  // least significant byte of the first half
    b.bytes[7] = 0x01;  // most significant byte of the first half
    // As numbers, the first halves are 255 and 2 to the power of 56, so `a` is less. A plain
    // comparison from byte 0 upwards would see FF against 00 and give the opposite order.
    EXPECT_TRUE(hash128Less(a, b));
    EXPECT_FALSE(hash128Less(b, a));
    Hash128 c, d;
    c.bytes[8] = 0x02;
    d.bytes[0] = 0x01;  // the first half decides before the second
    // `c` has the larger second half, 2 against 0, but its first half is 0 against 1 and settles
    // the result.
    EXPECT_TRUE(hash128Less(c, d));
    EXPECT_FALSE(hash128Less(c, c));
    Hash128 e = c, f = c;
    f.bytes[15] = 1;
    EXPECT_TRUE(hash128Less(e, f));
}

TEST(GISortedKeySet, RemoveFindAndFlags) {
    GIKeySet set(kMemScratch);
    set.append(key(5));
    EXPECT_TRUE(set.isUnsorted());
    set.remove(key(5));
    EXPECT_TRUE(set.empty());
    // An empty set hashes to the default value, even after it has held a key.
    EXPECT_EQ(set.contentHash(), Hash128());

    set.append(key(3));
    set.append(key(1));
    set.append(key(3));
    set.append(key(2));
    // Asking for the content hash sorts the set and removes repeats as a side effect. The four
    // appended keys become three, and both flags are clear afterwards; the checks below depend on
    // this call coming first.
    Hash128 before = set.contentHash();
    EXPECT_EQ(set.size(), 3);  // the repeated key went away
    EXPECT_FALSE(set.isUnsorted());
    EXPECT_FALSE(set.isContentHashStale());
    // Removing an absent key must not mark the set as changed, otherwise it would be sorted and
    // hashed again for nothing.
    set.remove(key(9));
    EXPECT_EQ(set.size(), 3);
    EXPECT_FALSE(set.isUnsorted());
    EXPECT_FALSE(set.isContentHashStale());
    EXPECT_EQ(set.contentHash(), before);
    EXPECT_NE(set.find(key(2)), set.end());
    EXPECT_EQ(set.find(key(4)), set.end());

    // The list is unsorted, names the absent key 7 and repeats key 1. From {1, 2, 3} only 2 is
    // left.
    const Hash128 gone[] = {key(1), key(7), key(3), key(1)};
    set.removeKeys(gone, 4);
    ASSERT_EQ(set.size(), 1);
    EXPECT_EQ(set[0], key(2));
    EXPECT_NE(set.contentHash(), before);
}

// Removes 600 of 1200 keys in one call, a list long enough to leave the small-list path. The
// remaining size and the odd first halves together show that exactly the even keys went.
TEST(GISortedKeySet, RemoveKeysBeyondTheStackList) {
    GIKeySet set(kMemScratch);
    std::vector<Hash128> keys;
    for (uint64_t i = 0; i < 1200; ++i) {
        set.append(key(i, i * 3));
        if (i % 2 == 0) keys.push_back(key(i, i * 3));
    }
    set.removeKeys(keys.data(), static_cast<int32_t>(keys.size()));
    ASSERT_EQ(set.size(), 600);
    set.normalize();
    for (int32_t i = 0; i < set.size(); ++i) EXPECT_EQ(set[i].words64[0] % 2, 1u);
}

TEST(GISortedKeySet, Diff) {
    struct Case {
        std::vector<uint64_t> live, wanted, added, removed;
    };
    // `added` is what is wanted but not live, `removed` what is live but not wanted, both in
    // ascending order. In the last row 3 and 7 are on both sides, which leaves 2, 4, 9 to add and
    // 1, 5 to remove, a count of 5. The first row shows that the order of appending makes no
    // difference.
    const Case cases[] = {
        {{1, 2, 3}, {3, 1, 2}, {}, {}},
        {{}, {}, {}, {}},
        {{1, 2, 3}, {}, {}, {1, 2, 3}},
        {{}, {4, 2}, {2, 4}, {}},
        {{1, 3, 5, 7}, {2, 3, 4, 7, 9}, {2, 4, 9}, {1, 5}},
    };
    for (const Case& c : cases) {
        GIKeySet live(kMemScratch), wanted(kMemScratch);
        for (uint64_t k : c.live) live.append(key(0, k));
        for (uint64_t k : c.wanted) wanted.append(key(0, k));
        DynamicArray<Hash128> added(kMemScratch), removed(kMemScratch);
        int32_t count = diffSortedKeySets(live, wanted, &added, &removed);
        EXPECT_EQ(count, static_cast<int32_t>(c.added.size() + c.removed.size()));
        ASSERT_EQ(added.size(), static_cast<int32_t>(c.added.size()));
        ASSERT_EQ(removed.size(), static_cast<int32_t>(c.removed.size()));
        for (size_t i = 0; i < c.added.size(); ++i) EXPECT_EQ(added[i], key(0, c.added[i]));
        for (size_t i = 0; i < c.removed.size(); ++i) EXPECT_EQ(removed[i], key(0, c.removed[i]));
    }
}

class GIDataStoreTest : public test::GIFolderTest {
protected:
    void SetUp() override {
        test::GIFolderTest::SetUp();
        folder = root + "/gi";
        liveBefore = giLibraryLiveBlocks();
    }
    // Runs after the test body, when stores local to the body have already been destroyed, so the
    // count covers their destructors too.
    void TearDown() override {
        EXPECT_EQ(giLibraryLiveBlocks(), liveBefore) << "the store left library blocks behind";
        test::GIFolderTest::TearDown();
    }
    // `missing` names a kind that gets no file, `damaged` one whose file is written with `damage`.
    // The assertion returns from this helper only; the calling test carries on.
    void writeSystem(const Hash128& hash, GIDataKind missing = tools::kGINoKind,
                     GIDataKind damaged = tools::kGINoKind, GIDamage damage = GIDamage::None) {
        tools::GISystemContents contents;
        contents.systemHash = hash;
        ASSERT_TRUE(tools::writeGISystemFiles(folder, hash, contents, missing, damaged, damage));
    }
    bool registerSystem(GIDataStore& store, const Hash128& hash) {
        bool ok = store.registerSystemRecordV16(folder.c_str(), hash);
        // The call stands to the left of `&& ok` so that it runs even after an earlier failure.
        // The other way round, the first failure would skip the remaining registrations.
        ok = store.registerSystemSizedPayload(folder.c_str(), hash) && ok;
        ok = store.registerSystemRecordV12(folder.c_str(), hash) && ok;
        return store.registerSystemCore(folder.c_str(), hash) && ok;
    }
    std::string folder;
    int64_t liveBefore = 0;
};

TEST_F(GIDataStoreTest, RegisterMergeAndUnregister) {
    Hash128 a = key(0xA), b = key(0xB);
    writeSystem(a);
    writeSystem(b);
    ASSERT_TRUE(tools::writeGIProbeSetFiles(folder, key(0xC), tools::kGINoKind, tools::kGINoKind, GIDamage::None));
    GIDataStore store;
    ASSERT_TRUE(registerSystem(store, a));
    ASSERT_TRUE(registerSystem(store, b));
    ASSERT_TRUE(store.registerProbeSet(folder.c_str(), key(0xC)));
    EXPECT_EQ(store.pendingSystemSet.size(), 2);
    EXPECT_EQ(store.systemSet.size(), 0);
    // Lookup works while the key is still pending; merging concerns the key sets, not the data.
    GISystemData* data = store.findSystemData(a);
    ASSERT_NE(data, nullptr);
    EXPECT_NE(data->recordV16, nullptr);
    EXPECT_NE(data->sizedPayload, nullptr);
    // The core registration supplies this record along with the library object and the cell grid;
    // the other three records have a registration call of their own.
    EXPECT_NE(data->recordV37, nullptr);
    EXPECT_NE(data->recordV12, nullptr);
    EXPECT_NE(data->libraryObject, nullptr);
    EXPECT_NE(data->cellGrid, nullptr);
    ASSERT_NE(store.findProbeSetData(key(0xC)), nullptr);
    EXPECT_EQ(store.findProbeSetData(key(0xC))->hashList->entries.size(), 3);

    store.mergePending();
    EXPECT_EQ(store.systemSet.size(), 2);
    EXPECT_EQ(store.pendingSystemSet.size(), 0);
    EXPECT_EQ(store.probeSetSet.size(), 1);
    EXPECT_EQ(store.pendingProbeSetSet.size(), 0);

    store.unregisterSystem(a);
    EXPECT_EQ(store.findSystemData(a), nullptr);
    // Unregistering takes the key out of the merged set as well as the data out of the map,
    // without another merge.
    EXPECT_EQ(store.systemSet.find(a), store.systemSet.end());
    EXPECT_NE(store.systemSet.find(b), store.systemSet.end());
    // The destructor frees b and the probe set (the fixture counts the blocks).
}

// The core registration is all or nothing for its system: when one of its files fails, records
// registered earlier under the same hash go too, and so does the pending key.
TEST_F(GIDataStoreTest, AFailedCoreRegistrationRemovesTheWholeSystem) {
    struct Case {
        const char* what;
        GIDataKind missing;
        GIDataKind damaged;
        GIDamage damage;
    };
    const Case cases[] = {
        {"cell grid missing", GIDataKind::CellGrid, tools::kGINoKind, GIDamage::None},
        {"cell grid beyond its file", tools::kGINoKind, GIDataKind::CellGrid, GIDamage::OversizedSize},
        {"library object of another version", tools::kGINoKind, GIDataKind::LibraryObject, GIDamage::OtherVersion},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the previous row's files. All rows use the same hash, so a leftover cell grid
        // would hide the missing one.
        std::filesystem::remove_all(folder);
        Hash128 hash = key(0x77);
        writeSystem(hash, c.missing, c.damaged, c.damage);
        engine::test::ReportCapture capture;
        GIDataStore store;
        EXPECT_TRUE(store.registerSystemRecordV16(folder.c_str(), hash));
        EXPECT_TRUE(store.registerSystemRecordV12(folder.c_str(), hash));
        EXPECT_FALSE(store.registerSystemCore(folder.c_str(), hash));
        EXPECT_EQ(store.findSystemData(hash), nullptr);
        EXPECT_TRUE(store.systemData.empty());
        EXPECT_TRUE(store.pendingSystemSet.empty());
        EXPECT_GE(capture.count(), 1u);
    }
    // A single kind that fails leaves the others of its system.
    GIDataStore store;
    Hash128 hash = key(0x78);
    writeSystem(hash, GIDataKind::SizedPayload);
    engine::test::ReportCapture capture;
    EXPECT_TRUE(store.registerSystemRecordV16(folder.c_str(), hash));
    // In contrast to the core, a failed payload leaves the system and its V16 record in place.
    EXPECT_FALSE(store.registerSystemSizedPayload(folder.c_str(), hash));
    ASSERT_NE(store.findSystemData(hash), nullptr);
    EXPECT_NE(store.findSystemData(hash)->recordV16, nullptr);
}

TEST_F(GIDataStoreTest, AFailedProbeSetRegistrationRollsBack) {
    ASSERT_TRUE(tools::writeGIProbeSetFiles(folder, key(0xD), GIDataKind::HashList, tools::kGINoKind, GIDamage::None));
    engine::test::ReportCapture capture;
    GIDataStore store;
    EXPECT_FALSE(store.registerProbeSet(folder.c_str(), key(0xD)));
    EXPECT_EQ(store.findProbeSetData(key(0xD)), nullptr);
    EXPECT_TRUE(store.pendingProbeSetSet.empty());
    // No files were written for this key, so the first load already fails. The previous key had
    // its record but no hash list, which tests the rollback after a partial load.
    EXPECT_FALSE(store.registerProbeSet(folder.c_str(), key(0xE)));
    EXPECT_TRUE(store.probeSetData.empty());
}

TEST_F(GIDataStoreTest, DropAndPurge) {
    GIDataStore store;
    for (uint64_t k = 1; k <= 4; ++k) {
        writeSystem(key(k));
        ASSERT_TRUE(registerSystem(store, key(k)));
        ASSERT_TRUE(tools::writeGIProbeSetFiles(folder, key(k, 9), tools::kGINoKind, tools::kGINoKind,
                                                GIDamage::None));
        ASSERT_TRUE(store.registerProbeSet(folder.c_str(), key(k, 9)));
    }
    store.mergePending();
    GIKeySet wanted(kMemScratch);
    wanted.append(key(3));
    wanted.append(key(1));
    wanted.append(key(8));  // wanted but not registered: nothing to drop
    // Of the systems 1 to 4 only 1 and 3 are wanted, so 2 and 4 are freed and their keys leave the
    // merged set. Key 8 is ignored and not created.
    store.dropSystemsNotIn(wanted);
    EXPECT_EQ(store.systemData.size(), 2u);
    EXPECT_NE(store.findSystemData(key(1)), nullptr);
    EXPECT_NE(store.findSystemData(key(3)), nullptr);
    EXPECT_EQ(store.systemSet.size(), 2);

    GIKeySet wantedProbes(kMemScratch);
    wantedProbes.append(key(2, 9));
    store.dropProbeSetsNotIn(wantedProbes);
    EXPECT_EQ(store.probeSetData.size(), 1u);
    EXPECT_NE(store.findProbeSetData(key(2, 9)), nullptr);

    std::set<uint64_t> live = {3};
    // The callback answers whether a system is still alive, and those it denies are dropped.
    // Having no captures, the lambda receives the set through the context pointer. System 1 goes
    // and system 3 stays.
    store.purgeDeadSystems(
        [](void* context, const Hash128& system) {
            return static_cast<std::set<uint64_t>*>(context)->count(system.words64[0]) > 0;
        },
        &live);
    EXPECT_EQ(store.systemData.size(), 1u);
    EXPECT_NE(store.findSystemData(key(3)), nullptr);
    EXPECT_EQ(store.systemSet.size(), 1);
}

TEST_F(GIDataStoreTest, TouchingAnyRuntimeFieldBuildsAllFiveOnce) {
    using Accessor = void* (GISystemData::*)();
    const Accessor accessors[] = {&GISystemData::albedoInputBuffer, &GISystemData::emissionInputBuffer,
                                  &GISystemData::runtimeObject0, &GISystemData::runtimeObject1,
                                  &GISystemData::runtimeObject2};
    writeSystem(key(0x51));
    // A fresh store for each accessor makes every one of the five the first touch once, so none
    // may depend on another having run before.
    for (Accessor first : accessors) {
        GIDataStore store;
        ASSERT_TRUE(registerSystem(store, key(0x51)));
        GISystemData* data = store.findSystemData(key(0x51));
        // Taken after registration, so the five extra blocks below are the runtime fields alone
        // and not the loaded records.
        int64_t blocks = giLibraryLiveBlocks();
        ASSERT_NE((data->*first)(), nullptr);
        EXPECT_EQ(giLibraryLiveBlocks(), blocks + 5);
        void* fields[5];
        int32_t touched = 0;
        for (Accessor accessor : accessors) fields[touched++] = (data->*accessor)();
        EXPECT_EQ(giLibraryLiveBlocks(), blocks + 5) << "a second touch built again";
        for (int32_t i = 0; i < 5; ++i) EXPECT_NE(fields[i], nullptr);
        // The input buffers are the atlas (8 x 4 texels), zeroed.
        int32_t width = 0, height = 0;
        ASSERT_TRUE(giSystemAtlasSize(*data, &width, &height));
        EXPECT_EQ(width * height, 32);
        // 32 texels of 4 bytes each, so 128 zero bytes are compared.
        std::vector<uint8_t> zeros(32 * 4, 0);
        EXPECT_EQ(std::memcmp(fields[0], zeros.data(), zeros.size()), 0);
        // The library objects are as big as the library asks (16 + block sizes of 24).
        EXPECT_EQ(*static_cast<uint32_t*>(fields[2]), 40u);
        // Frees the five runtime blocks but keeps the records, which is why the next access can
        // build them again. The store's destructor has to free that second set.
        releaseSystemRuntime(*data);
        EXPECT_EQ(giLibraryLiveBlocks(), blocks);
        EXPECT_NE(data->albedoInputBuffer(), nullptr);  // rebuilt on the next access
    }
}

TEST_F(GIDataStoreTest, RuntimeNeedsItsThreeRecords) {
    writeSystem(key(0x52));
    GIDataStore store;
    engine::test::ReportCapture capture;
    ASSERT_TRUE(store.registerSystemCore(folder.c_str(), key(0x52)));
    GISystemData* data = store.findSystemData(key(0x52));
    // The core alone is not enough, and neither is adding V12; only with V16 as well does the
    // build succeed. A failed attempt is not remembered, so the same accessor works later, and
    // `data` stays valid across the further registrations of its system.
    EXPECT_EQ(data->albedoInputBuffer(), nullptr);
    EXPECT_EQ(data->runtimeObject0(), nullptr);
    ASSERT_TRUE(store.registerSystemRecordV12(folder.c_str(), key(0x52)));
    EXPECT_EQ(data->runtimeObject1(), nullptr);
    ASSERT_TRUE(store.registerSystemRecordV16(folder.c_str(), key(0x52)));
    EXPECT_NE(data->runtimeObject1(), nullptr);
}

TEST(GIPointerArray, HoldsPointersAndReportsAFailedAllocation) {
    GIPointerArray array;
    // A count of zero succeeds without memory: both pointers are null, so a loop from begin to end
    // does nothing.
    EXPECT_TRUE(allocateLibraryPointerArray(&array, 0));
    EXPECT_EQ(array.begin, nullptr);
    EXPECT_EQ(array.end, array.begin);
    ASSERT_TRUE(allocateLibraryPointerArray(&array, 3));
    ASSERT_EQ(array.end - array.begin, 3);
    EXPECT_EQ(array.capacityEnd, array.end);
    static int values[3];
    for (int32_t i = 0; i < 3; ++i) array.begin[i] = &values[i];
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(array.begin[i], &values[i]);
    giLibraryFree(array.begin, __FILE__, __LINE__, "test");

    engine::test::ReportCapture capture;
    int32_t errors = giLibraryErrorCount();
    // 0 makes the next library allocation fail and -1 turns this off again. The setting is global,
    // so it must be reset before other library calls. The check in between is an EXPECT, which
    // lets the reset run even if it fails.
    giLibraryFailAllocationsAfter(0);
    EXPECT_FALSE(allocateLibraryPointerArray(&array, 4));
    giLibraryFailAllocationsAfter(-1);
    // `begin` still held the address of the freed array, so null here shows that a failed call
    // clears the old pointers.
    EXPECT_EQ(array.begin, nullptr);
    EXPECT_EQ(array.end, nullptr);
    EXPECT_EQ(giLibraryErrorCount(), errors + 1);
    EXPECT_EQ(giLibraryLastErrorCode(), kGIErrorBadData);
}

}  // namespace
}  // namespace engine::gi
