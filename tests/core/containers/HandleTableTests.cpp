/*
 * Checks a table that gives out handles holding a slot index in the low 24 bits and a generation
 * in the top 8. Reusing a slot raises its generation, which is how an old handle is told from the
 * current one for the same slot. Slots are numbered from 1, and a zero handle is invalid.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/containers/HandleTable.h"
#include "support/ReportCapture.h"

namespace engine {
namespace {

TEST(HandleTableTest, HandsOutIndexesAndRefusesStaleHandles) {
    HandleTable table(kMemDefault);
    const Handle first = table.allocate();
    const Handle second = table.allocate();
    EXPECT_EQ(handleIndex(first), 1u);
    EXPECT_EQ(handleIndex(second), 2u);
    EXPECT_EQ(handleGeneration(first), 1u);
    EXPECT_TRUE(table.isValid(first));
    EXPECT_FALSE(table.isValid(0));

    table.free(handleIndex(first));
    EXPECT_FALSE(table.isValid(first));
    const Handle reused = table.allocate();
    EXPECT_EQ(handleIndex(reused), 1u);
    EXPECT_EQ(handleGeneration(reused), 2u);
    EXPECT_TRUE(table.isValid(reused));
    EXPECT_FALSE(table.isValid(first)) << "an older handle of a reused slot stays invalid";
    EXPECT_TRUE(table.isValid(second));
}

TEST(HandleTableTest, OutOfRangeAndReservedHandlesAreInvalid) {
    HandleTable table(kMemDefault);
    table.allocate();
    // The one live handle is 0x01000001; the last two name its slot with generations 255 and 2
    // instead of 1, and 0x01000005 names a slot past the end.
    const Handle cases[] = {0, 0x00FFFFFF, 0x01000005, 0xFF000001, 0x02000001};
    for (Handle handle : cases) EXPECT_FALSE(table.isValid(handle)) << std::hex << handle;
}

TEST(HandleTableTest, FreeAllReleasesEverythingLastIndexFirst) {
    HandleTable table(kMemDefault);
    std::vector<Handle> handles;
    for (int i = 0; i < 5; ++i) handles.push_back(table.allocate());
    table.free(handleIndex(handles[2]));
    table.freeAll();
    for (Handle handle : handles) EXPECT_FALSE(table.isValid(handle));
    // Slot 3 was freed before the others, yet 5 and then 4 come out first.
    EXPECT_EQ(handleIndex(table.allocate()), 5u);
    EXPECT_EQ(handleIndex(table.allocate()), 4u);
    EXPECT_EQ(table.size(), 6u) << "freed entries are reused before the table grows";
}

TEST(HandleTableTest, GenerationWrapsAfter255Reuses) {
    HandleTable table(kMemDefault);
    Handle handle = table.allocate();
    const Handle original = handle;
    for (int i = 0; i < 255; ++i) {
        table.free(handleIndex(handle));
        handle = table.allocate();
    }
    // The first handle has generation 1, so 255 reuses bring it to 256, which is 0 in eight bits;
    // the next reuse gives 1 again.
    EXPECT_EQ(handleGeneration(handle), 0u);
    table.free(handleIndex(handle));
    EXPECT_EQ(table.allocate(), original) << "after 256 allocations the generation has wrapped";
}

TEST(HandleTableTest, DoubleFreeIsReportedAndCannotShareASlot) {
    HandleTable table(kMemDefault);
    const Handle a = table.allocate();
    table.allocate();
    test::ReportCapture capture;
    table.free(handleIndex(a));
    table.free(handleIndex(a));
    table.free(0);
    table.free(77);
    // The first free is valid; the repeat, index 0 and index 77 each report one error.
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 3u);
    const Handle x = table.allocate();
    const Handle y = table.allocate();
    // A slot entered twice in the free list could be handed to both callers.
    EXPECT_NE(handleIndex(x), handleIndex(y));
}

TEST(HandleTableTest, ReleaseThenAllocateStartsAfresh) {
    HandleTable table(kMemDefault);
    table.allocate();
    table.release();
    EXPECT_EQ(table.size(), 0u);
    // This is the value the allocation before the release had: index 1, generation 1.
    EXPECT_FALSE(table.isValid(0x01000001));
    EXPECT_EQ(handleIndex(table.allocate()), 1u);
}

}  // namespace
}  // namespace engine
