/*
 * Checks a table that maps surface addresses to texture pointers, first on one thread, then
 * through heavy erase and insert, then with two writers and three readers at once. Another test
 * covers the process-wide table, which exists from its create call to its destroy call. Both
 * surfaces and textures serve only as addresses, so no graphics device is involved.
 */
#include "gfx/textures/TextureIdTable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using namespace engine;

// Textures are only ever compared by address here.
TextureBase* fakeTexture(uintptr_t n) { return reinterpret_cast<TextureBase*>(n * 16); }

// The concurrent test uses all 64 entries, so shrinking the array would send its indices past the
// end.
alignas(16) SurfaceRecord surfaces[64];

TEST(TextureIdTable, RegisterFindAndUnregister) {
    TextureIdTable table;
    EXPECT_EQ(table.findShared(&surfaces[0]), nullptr);
    table.registerSurface(&surfaces[0], fakeTexture(1));
    table.registerSurface(&surfaces[1], fakeTexture(2));
    table.registerSurface(&surfaces[0], fakeTexture(3));  // replaces
    table.registerSurface(nullptr, fakeTexture(4));       // ignored
    EXPECT_EQ(table.findShared(&surfaces[0]), fakeTexture(3));
    EXPECT_EQ(table.findShared(&surfaces[1]), fakeTexture(2));
    EXPECT_EQ(table.findShared(nullptr), nullptr);
    EXPECT_EQ(table.size(), 2);
    table.unregisterSurface(&surfaces[0]);
    table.unregisterSurface(&surfaces[5]);
    table.unregisterSurface(nullptr);
    EXPECT_EQ(table.findShared(&surfaces[0]), nullptr);
    EXPECT_EQ(table.size(), 1);
}

TEST(TextureIdTable, EraseAndInsertOfOneSurfaceKeepTheBucketCount) {
    TextureIdTable table;
    for (int i = 0; i < 8; ++i) table.registerSurface(&surfaces[i], fakeTexture(uintptr_t(i + 1)));
    const int32_t buckets = table.bucketCount();
    // Size returns to 8 after each round, so a bucket count that grew would mean erased entries
    // were using up room. The last round is 9999, hence the final texture 10000.
    for (int round = 0; round < 10000; ++round) {
        table.unregisterSurface(&surfaces[3]);
        table.registerSurface(&surfaces[3], fakeTexture(uintptr_t(round + 1)));
    }
    EXPECT_EQ(table.bucketCount(), buckets);
    EXPECT_EQ(table.size(), 8);
    EXPECT_EQ(table.findShared(&surfaces[3]), fakeTexture(10000));
}

TEST(TextureIdTable, TheProcessTableLivesBetweenCreateAndDestroy) {
    EXPECT_EQ(getTextureIdTable(), nullptr);
    createTextureIdTable();
    TextureIdTable* table = getTextureIdTable();
    ASSERT_NE(table, nullptr);
    // A second create must keep the existing table, and the second destroy below must cope with
    // there being none.
    createTextureIdTable();
    EXPECT_EQ(getTextureIdTable(), table);
    destroyTextureIdTable();
    EXPECT_EQ(getTextureIdTable(), nullptr);
    destroyTextureIdTable();
}

TEST(TextureIdTable, ReadersAndWritersOnManyThreads) {
    TextureIdTable table;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int writer = 0; writer < 2; ++writer) {
        threads.emplace_back([&, writer] {
            for (int round = 0; round < 500; ++round) {
                // Writer 0 owns surfaces 0 to 31 and writer 1 owns 32 to 63, so no two writers
                // touch the same key.
                for (int i = writer * 32; i < writer * 32 + 32; ++i) {
                    // One is added because fakeTexture(0) is null, which would look like a missing
                    // entry.
                    table.registerSurface(&surfaces[i], fakeTexture(uintptr_t(i) + 1));
                }
                for (int i = writer * 32; i < writer * 32 + 32; i += 2) table.unregisterSurface(&surfaces[i]);
            }
        });
    }
    for (int reader = 0; reader < 3; ++reader) {
        threads.emplace_back([&] {
            for (int round = 0; round < 2000; ++round) {
                const int i = round % 64;
                TextureBase* found = table.findShared(&surfaces[i]);
                // Null is a valid answer, before the first registration or while an even surface
                // is unregistered. Another surface's texture is not.
                if (found != nullptr && found != fakeTexture(uintptr_t(i) + 1)) wrong.fetch_add(1);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(table.size(), 32);  // the odd surfaces stay
}

}  // namespace
