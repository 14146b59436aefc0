/*
 * Checks the helpers that hand out many pieces from few allocations. A batch first collects its
 * entries and fixes their offsets, then makes one block on commit and writes the pointers into it.
 * A block pool gives aligned blocks to several threads and takes them back only all together, and
 * a growable buffer draws its storage from such a pool. A fixed-size pool cuts chunks into equal
 * blocks and reuses freed ones through a list. Error reports are captured, so a refused request
 * can be checked for both its null result and its report.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <thread>
#include <vector>

#include "core/memory/BatchAllocation.h"
#include "core/memory/BlockPool.h"
#include "core/memory/FixedBlockPool.h"
#include "core/memory/Memory.h"
#include "support/ReportCapture.h"

namespace engine {
namespace {

// The batch finds the two pointers by their offsets in this struct, so they can be filled in
// although no Root exists until commit.
struct Root {  // 28 bytes on 32-bit targets; the layout test follows the real size
    int32_t count;
    float* first;
    float* second;
};

TEST(BatchAllocation, PiecesShareOneBlockInDeclaredOrder) {
    Root* root = nullptr;
    BatchAllocation batch;
    // With parent -1 the first argument is the address of a pointer variable; with parent 0 it is
    // an offset inside entry 0. The return value is the entry's index, which later entries name as
    // their parent.
    EXPECT_EQ(batch.add(&root, -1, 28, 1, 4), 0);
    EXPECT_EQ(batch.add(reinterpret_cast<void*>(offsetof(Root, first)), 0, 16, 3, 16), 1);
    EXPECT_EQ(batch.add(reinterpret_cast<void*>(offsetof(Root, second)), 0, 16, 5, 16), 2);
    // The 28 bytes of entry 0 are padded to 32 for the alignment of 16. Entry 1 takes 48 bytes, so
    // entry 2 starts at 80, and its 80 bytes bring the total to 160.
    EXPECT_EQ(batch.entryOffset(1), 32u);
    EXPECT_EQ(batch.entryOffset(2), 32u + 16 * 3);
    EXPECT_EQ(batch.alignment(), 16u);
    EXPECT_EQ(batch.totalSize(), 32u + 16 * 8);
    void* block = batch.commit(kMemDefault);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(static_cast<void*>(root), block);
    EXPECT_EQ(reinterpret_cast<char*>(root->first), static_cast<char*>(block) + 32);
    EXPECT_EQ(reinterpret_cast<char*>(root->second), static_cast<char*>(block) + 80);
    std::memset(root->second, 0, 16 * 5);  // the whole last piece is inside the block
    // The pieces are parts of one allocation, so this single free returns all three; first and
    // second must not be freed on their own.
    memFree(block, kMemDefault);
}

TEST(BatchAllocation, AFailedCommitNullsTheRootAndWritesNothingElse) {
    // A non-null start value makes the nulling visible. The pointer is compared but never
    // followed.
    Root* root = reinterpret_cast<Root*>(uintptr_t(1));
    BatchAllocation batch;
    batch.add(&root, -1, sizeof(Root), 1, 16);
    // 0xFFFF0000 bytes still fit in 32 bits, but they are 17 more than the largest size
    // isOversized accepts at alignment 16.
    batch.add(reinterpret_cast<void*>(offsetof(Root, first)), 0, 1, 0xFFFF0000u, 16);  // beyond what may be asked
    test::ReportCapture capture;
    EXPECT_EQ(batch.commit(kMemDefault), nullptr);
    EXPECT_EQ(root, nullptr);
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u);
}

TEST(BatchAllocation, ABatchBeyondItsEntriesIsRefused) {
    void* pointers[BatchAllocation::kMaxEntries + 1] = {};
    BatchAllocation batch;
    for (int i = 0; i < BatchAllocation::kMaxEntries; ++i) EXPECT_EQ(batch.add(&pointers[i], -1, 8, 1, 16), i);
    test::ReportCapture capture;
    EXPECT_EQ(batch.add(&pointers[BatchAllocation::kMaxEntries], -1, 8, 1, 16), -1);
    EXPECT_EQ(batch.add(&pointers[0], 7, 8, 1, 16), -1);
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 2u);
    // One refused entry spoils the whole batch: commit gives null even though the entries before
    // it were accepted. The array starts zeroed, so a null slot afterwards means no block address
    // was written to it.
    EXPECT_EQ(batch.commit(kMemDefault), nullptr);
    EXPECT_EQ(pointers[0], nullptr);
}

TEST(BlockPool, BlocksAreAlignedAndTheLimitHoldsUntilReleaseAll) {
    BlockPool pool("render queue", kMemDefault);
    void* first = pool.allocateBlock(100);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 128, 0u);
    // Counting starts at 1 because the first block is already taken; the loop brings the pool to
    // exactly kMaxBlocks.
    for (int i = 1; i < BlockPool::kMaxBlocks; ++i) ASSERT_NE(pool.allocateBlock(16), nullptr);
    test::ReportCapture capture;
    EXPECT_EQ(pool.allocateBlock(16), nullptr);
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u);
    EXPECT_TRUE(capture.contains("render queue"));
    EXPECT_TRUE(capture.contains("256.0 MB"));
    EXPECT_EQ(pool.allocateBlock(16), nullptr);  // still full
    pool.releaseAll();
    EXPECT_EQ(pool.blockCount(), 0);
    EXPECT_NE(pool.allocateBlock(16), nullptr);
}

TEST(BlockPool, ConcurrentRequestsTakeDistinctBlocks) {
    BlockPool pool("jobs", kMemDefault);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&pool] {
            // Writing the last of the 64 bytes touches the full length of each block while other
            // threads are allocating.
            for (int i = 0; i < 200; ++i) static_cast<char*>(pool.allocateBlock(64))[63] = 1;
        });
    }
    // All threads must be joined before the count is read. 4 * 200 = 800 holds only if no request
    // was lost or counted twice.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(pool.blockCount(), 800);
}

// A pool keeps no table of its blocks (it is made per camera and per shadow
// map): each block carries its own link in front of it. Blocks taken from
// several threads at once and written to their last byte keep their bytes,
// and the pool gives every one back.
TEST(BlockPool, BlocksWrittenToTheirEndKeepTheirBytesAndAllGoBack) {
    EXPECT_LT(sizeof(BlockPool), 64u);
    BlockPool pool("jobs", kMemDefault);
    constexpr int kThreads = 4;
    constexpr int kPerThread = 100;
    // The outer vector gets its full size up front and each thread uses only its own element, so
    // the threads need no lock here.
    std::vector<std::vector<std::pair<unsigned char*, uint32_t>>> taken(kThreads);
    for (int round = 0; round < 2; ++round) {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&pool, &taken, t] {
                taken[size_t(t)].clear();
                for (int i = 0; i < kPerThread; ++i) {
                    // Sizes cycle through 128, 256 and 384. As multiples of the 128-byte alignment
                    // they leave no rounding slack at the end of a block that could hide an
                    // overrun.
                    const uint32_t size = 128u * uint32_t(1 + (i % 3));
                    auto* block = static_cast<unsigned char*>(pool.allocateBlock(size));
                    ASSERT_NE(block, nullptr);
                    // Each thread fills with its own value, so bytes overwritten by another thread
                    // show up in the count below.
                    std::memset(block, 1 + t, size);
                    taken[size_t(t)].push_back({block, size});
                }
            });
        }
        for (std::thread& thread : threads) thread.join();
        // The second round expects the same 400, which shows that releaseAll reset the count and
        // left the pool usable.
        EXPECT_EQ(pool.blockCount(), kThreads * kPerThread);
        for (int t = 0; t < kThreads; ++t) {
            for (auto [block, size] : taken[size_t(t)]) {
                EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 128, 0u);
                ASSERT_EQ(std::count(block, block + size, static_cast<unsigned char>(1 + t)), ptrdiff_t(size));
            }
        }
        // Every link is walked and every block freed; the pool starts over.
        pool.releaseAll();
        EXPECT_EQ(pool.blockCount(), 0);
    }
}

TEST(GrowableBlockBuffer, ReservationsStartNewBlocksOfTheRightSize) {
    BlockPool pool("buffer", kMemDefault);
    GrowableBlockBuffer buffer(&pool);
    EXPECT_EQ(buffer.capacity(), 32768u);
    char* first = static_cast<char*>(buffer.reserve(30000));
    // 30000 + 2768 is exactly 32768, so this request still fits and directly follows the first
    // one.
    char* second = static_cast<char*>(buffer.reserve(2768));
    EXPECT_EQ(second, first + 30000);
    char* third = static_cast<char*>(buffer.reserve(1));  // the block is full
    EXPECT_EQ(buffer.capacity(), 32768u);
    EXPECT_EQ(buffer.currentBlock(), third);
    // A request above the usual 32768 gets a block of its own exact size, which makes three blocks
    // with the two before it.
    char* huge = static_cast<char*>(buffer.reserve(100000));
    EXPECT_EQ(buffer.capacity(), 100000u);
    EXPECT_EQ(buffer.currentBlock(), huge);
    EXPECT_EQ(buffer.position(), 100000u);
    EXPECT_EQ(pool.blockCount(), 3);
}

TEST(FixedBlockPool, BlocksComeBackLastInFirstOut) {
    FixedBlockPool pool(0, "test", 24, 5000, kMemDefault, 16);
    EXPECT_EQ(pool.chunkCount(), 0);
    std::vector<char*> blocks;
    // A chunk of 8192 bytes holds 341 blocks of 24, and taking all of them must not start a second
    // chunk.
    for (uint32_t i = 0; i < pool.blocksPerChunk(); ++i) blocks.push_back(static_cast<char*>(pool.allocateBlock()));
    EXPECT_EQ(pool.chunkCount(), 1);
    for (size_t i = 1; i < blocks.size(); ++i) EXPECT_EQ(blocks[i], blocks[i - 1] + 24);  // address order
    pool.release(blocks[5]);
    pool.release(blocks[9]);
    EXPECT_EQ(pool.allocateBlock(), blocks[9]);
    EXPECT_EQ(pool.allocateBlock(), blocks[5]);
    // Both returned blocks are in use again, so this request finds the list empty and has to add a
    // chunk.
    EXPECT_NE(pool.allocateBlock(), nullptr);
    EXPECT_EQ(pool.chunkCount(), 2);
    pool.release(nullptr);
}

TEST(FixedBlockPool, FetchingFreeBlocksAheadStopsAtTheListsEndAndChangesNothing) {
    FixedBlockPool pool(0, "test", 24, 4096, kMemDefault, 16);
    pool.prefetchFreeBlocks(4);  // no chunk yet: an empty list
    EXPECT_EQ(pool.chunkCount(), 0);
    void* a = pool.allocateBlock();
    void* b = pool.allocateBlock();
    // Use up the chunk, then give back two: a free list two blocks long.
    std::vector<void*> rest;
    for (uint32_t i = 2; i < pool.blocksPerChunk(); ++i) rest.push_back(pool.allocateBlock());
    pool.release(a);
    pool.release(b);
    // The free list holds two blocks, so the counts cover nothing, part of the list, its exact
    // length and a walk past its end.
    for (int32_t count : {0, 1, 2, 5}) pool.prefetchFreeBlocks(count);
    EXPECT_EQ(pool.allocateBlock(), b) << "the order stays last in, first out";
    EXPECT_EQ(pool.allocateBlock(), a);
    EXPECT_EQ(pool.chunkCount(), 1) << "fetching ahead adds no chunk";
}

TEST(FixedBlockPool, OversizedRequestsFailWithoutGrowing) {
    FixedBlockPool pool(0, "test", 24, 4096, kMemDefault, 16);
    test::ReportCapture capture;
    EXPECT_EQ(pool.allocate(25), nullptr);
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u);
    EXPECT_EQ(pool.chunkCount(), 0);
    EXPECT_NE(pool.allocate(24), nullptr);
    // One block is still out when the pool is cleared. The chunk goes with it, so pointers taken
    // earlier are dead from here on.
    pool.clear();
    EXPECT_EQ(pool.chunkCount(), 0);
    EXPECT_NE(pool.allocate(8), nullptr);  // a fresh chunk after clear
    EXPECT_EQ(pool.chunkCount(), 1);
}

TEST(FixedBlockPool, TheListDestroysEveryRegisteredPool) {
    for (int i = 0; i < 10; ++i) {
        // The pool object is built by placement new in memory from the manager. The test never
        // frees it after registering it: the list takes it over.
        void* memory = memAllocate(sizeof(FixedBlockPool), 16, kMemPoolList, 0, ENGINE_MEM_SITE);
        FixedBlockPool* pool = new (memory) FixedBlockPool(0, "listed", 32, 4096, kMemDefault, 16);
        ASSERT_NE(pool->allocateBlock(), nullptr);
        registerFixedBlockPool(pool);
    }
    destroyAllFixedBlockPools();
    destroyAllFixedBlockPools();  // an empty list is fine
}

}  // namespace
}  // namespace engine
