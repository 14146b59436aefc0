/*
 * Checks file data kept in one buffer, where the constructor's last argument tells whether the
 * buffer is taken over or only borrowed. Borrowed storage keeps its size and is written in place;
 * taken storage can grow and is freed with the object.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/memory/GlobalAllocator.h"
#include "core/memory/Memory.h"
#include "files/vfs/MemoryBufferData.h"

namespace engine::vfs {
namespace {

TEST(MemoryBufferDataTest, BorrowedStorageIsWrittenInPlaceAndNeverGrows) {
    char storage[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
    MemoryBufferData data(kMemFiles, storage, sizeof(storage), false);
    // The write starts at 8 - 4 = 4, so only 4 of the 10 bytes fit; the count returned tells the
    // caller about the cut.
    EXPECT_EQ(data.writeAt(sizeof(storage) - 4, 10, "0123456789"), 4u);
    EXPECT_EQ(std::string(storage, 8), "abcd0123");
    EXPECT_EQ(data.writeAt(8, 1, "x"), 0u);
    EXPECT_EQ(data.getSize(), 8u);
    EXPECT_FALSE(data.setSize(9));
}

TEST(MemoryBufferDataTest, OwnedStorageGrowsAndATakenBufferIsFreed) {
    // Without storage the stated size of 16 is ignored and the data starts empty. It can grow
    // although the last argument is false: 4 + 3 gives 7 bytes.
    MemoryBufferData empty(kMemFiles, nullptr, 16, false);
    EXPECT_EQ(empty.getSize(), 0u);
    EXPECT_EQ(empty.writeAt(4, 3, "xyz"), 3u);
    EXPECT_EQ(empty.getSize(), 7u);
    char out[7];
    ASSERT_EQ(empty.readAt(0, 7, out), 7u);
    EXPECT_EQ(std::memcmp(out, "\0\0\0\0xyz", 7), 0) << "the gap reads as zeros";
    EXPECT_EQ(empty.writeAt(0, 0, "x"), 0u);

    auto* taken = static_cast<char*>(memAllocate(4, 16, kMemFiles, 0, ENGINE_MEM_SITE));
    std::memcpy(taken, "abcd", 4);
    MemoryBufferData owned(kMemFiles, taken, 4, true);
    EXPECT_EQ(owned.writeAt(2, 4, "WXYZ"), 4u) << "owned storage grows";
    MemoryFileData* copy = owned.clone();
    // Writing to the clone must not reach the original, which still begins with 'a'.
    copy->writeAt(0, 1, "!");
    ASSERT_EQ(owned.readAt(0, 6, out), 6u);
    EXPECT_EQ(std::string(out, 6), "abWXYZ");
    copy->release(kMemFiles);
}

TEST(MemoryBufferDataTest, ATakenEmptyBufferIsFreedToo) {
    // The size is 0 but the block has 32 bytes, so freeing must depend on ownership, not on size.
    // The inner scope destroys the object before the totals are compared.
    const int64_t before = GlobalAllocator::instance().totalUsedBytes();
    {
        void* taken = memAllocate(32, 16, kMemFiles, 0, ENGINE_MEM_SITE);
        MemoryBufferData owned(kMemFiles, taken, 0, true);
        EXPECT_EQ(owned.getSize(), 0u);
        EXPECT_EQ(owned.writeAt(0, 3, "abc"), 3u) << "it grows like any owned buffer";
    }
    EXPECT_EQ(GlobalAllocator::instance().totalUsedBytes(), before);
}

}  // namespace
}  // namespace engine::vfs
