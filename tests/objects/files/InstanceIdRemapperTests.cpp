/*
 * Checks the two-way mapping between a file index with a path id and an instance id. Stored ids
 * are handed out as 2, 4, 6 and so on and are not reused after removal. One file can instead have
 * a reserved range, whose ids are computed from path ids rather than stored, and the counter moves
 * past that range.
 */
#include <gtest/gtest.h>

#include "objects/files/InstanceIdRemapper.h"

namespace engine {
namespace {

TEST(InstanceIdRemapperTest, IdsArePositiveEvenAndStable) {
    InstanceIdRemapper remapper;
    EXPECT_EQ(remapper.getOrCreateId(0, 1), 2);
    EXPECT_EQ(remapper.getOrCreateId(0, 2), 4);
    EXPECT_EQ(remapper.getOrCreateId(0, 1), 2);
    // A negative file index yields the null id 0 and uses up no number.
    EXPECT_EQ(remapper.getOrCreateId(-1, 1), 0);
    int32_t file;
    int64_t pathId;
    ASSERT_TRUE(remapper.lookup(4, &file, &pathId));
    EXPECT_EQ(file, 0);
    EXPECT_EQ(pathId, 2);
    // A failed lookup still writes its outputs, -1 and 0, so values from an earlier lookup do not
    // linger.
    EXPECT_FALSE(remapper.lookup(6, &file, &pathId));
    EXPECT_EQ(file, -1);
    EXPECT_EQ(pathId, 0);
}

TEST(InstanceIdRemapperTest, ReservedRangeComputesIdsFromPathIds) {
    InstanceIdRemapper remapper;
    for (int64_t p = 1; p <= 4; ++p) remapper.getOrCreateId(1, p);  // last id 8
    InstanceId first = 0;
    InstanceId last = 0;
    // Path ids 0 to 10 of file 3 need eleven even ids: 10 + 2 * 0 = 10 up to 10 + 2 * 10 = 30.
    ASSERT_TRUE(remapper.reserveRange(10, 3, &first, &last));
    EXPECT_EQ(first, 10);
    EXPECT_EQ(last, 30);
    // 10 + 2 * 4 = 18, and the lookup reverses it: (18 - 10) / 2 = 4.
    EXPECT_EQ(remapper.getOrCreateId(3, 4), 18);
    int32_t file;
    int64_t pathId;
    ASSERT_TRUE(remapper.lookup(18, &file, &pathId));
    EXPECT_EQ(file, 3);
    EXPECT_EQ(pathId, 4);
    EXPECT_EQ(remapper.getOrCreateId(5, 1), 32);
    // Path ids outside 0 .. 10 of the range's file keep stored ids after the range.
    const InstanceId outside = remapper.getOrCreateId(3, 11);
    EXPECT_EQ(outside, 34);
    EXPECT_EQ(remapper.getOrCreateId(3, -1), 36);
    // Computed ids such as 18 stop resolving, while stored ones such as 34 remain.
    remapper.clearRange();
    EXPECT_FALSE(remapper.lookup(18, &file, &pathId));
    ASSERT_TRUE(remapper.lookup(outside, &file, &pathId));
    EXPECT_EQ(pathId, 11);
    EXPECT_EQ(remapper.getOrCreateId(7, 1), 38);  // the range's ids stay used
}

TEST(InstanceIdRemapperTest, RangesThatDoNotFitAreRefused) {
    InstanceIdRemapper remapper;
    InstanceId first = 0;
    InstanceId last = 0;
    // The last id would be 2 + 2 * 2^31, more than 32 bits can hold.
    EXPECT_FALSE(remapper.reserveRange(int64_t(1) << 31, 0, &first, &last));
    EXPECT_FALSE(remapper.reserveRange(-1, 0, &first, &last));
    EXPECT_FALSE(remapper.hasRange());
    // A refused range must not move the counter, so the first id is still 2.
    EXPECT_EQ(remapper.getOrCreateId(0, 5), 2);
    EXPECT_TRUE(remapper.reserveRange(1000, 0, &first, &last));
}

TEST(InstanceIdRemapperTest, RemovingIdsKeepsBothMapsInStep) {
    InstanceIdRemapper remapper;
    const InstanceId a = remapper.getOrCreateId(2, 5);
    const InstanceId b = remapper.getOrCreateId(1, 7);
    const InstanceId c = remapper.getOrCreateId(2, -3);
    remapper.remove(a);
    // Removing an unknown id does nothing.
    remapper.remove(999);
    int32_t file;
    int64_t pathId;
    EXPECT_FALSE(remapper.lookup(a, &file, &pathId));
    EXPECT_NE(remapper.getOrCreateId(2, 5), a);  // never reused

    DynamicArray<InstanceId> removed;
    remapper.removeFileIds(4, removed);
    EXPECT_TRUE(removed.empty());
    // File 2 now holds path id -3 with id 6 and path id 5 with id 8, the latter created anew after
    // the removal.
    remapper.removeFileIds(2, removed);
    ASSERT_EQ(removed.size(), 2);
    EXPECT_EQ(removed[0], c);  // path id order: -3 first
    EXPECT_FALSE(remapper.lookup(c, &file, &pathId));
    ASSERT_TRUE(remapper.lookup(b, &file, &pathId));
    EXPECT_EQ(file, 1);
    EXPECT_EQ(remapper.storedCount(), 1u);
}

}  // namespace
}  // namespace engine
