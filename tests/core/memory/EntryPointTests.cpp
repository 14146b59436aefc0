// The process's entry points: whatever the build forwards them to, they keep
// the label rules, the rounding and the reports.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "core/memory/ForeignBlocks.h"
#include "core/memory/GlobalAllocator.h"
#include "core/memory/Memory.h"
#include "platform/ForeignCode.h"
#include "support/ReportCapture.h"

namespace engine {
namespace {

TEST(EntryPoints, ZeroSizedRequestsGiveDistinctUsableBlocks) {
    void* a = memAllocate(0, 4, kMemDefault, 0, ENGINE_MEM_SITE);
    void* b = memAllocate(0, 4, kMemDefault, 0, ENGINE_MEM_SITE);
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
    *static_cast<char*>(a) = 1;
    memFree(a, kMemDefault);
    memFree(b, kMemDefault);
    void* n = globalNew(0);
    void* m = globalNew(0);
    EXPECT_NE(n, m);
    static_cast<char*>(n)[3] = 1;  // four bytes were asked for
    globalDelete(n);
    globalDelete(m);
}

TEST(EntryPoints, GlobalNewHonoursOverAlignedTypes) {
    struct alignas(256) Wide {
        char bytes[256];
    };
    std::vector<std::unique_ptr<Wide>> items;
    for (int i = 0; i < 8; ++i) {
        items.push_back(std::make_unique<Wide>());
        EXPECT_EQ(reinterpret_cast<uintptr_t>(items.back().get()) % 256, 0u);
    }
    int* array = new int[0];
    delete[] array;
    void* quiet = ::operator new(64, std::nothrow);
    EXPECT_NE(quiet, nullptr);
    ::operator delete(quiet, std::nothrow);
}

TEST(EntryPoints, OversizedRequestsAreRefusedWithOneReportAndNewThrows) {
    test::ReportCapture capture;
    EXPECT_EQ(memAllocate(size_t(0xFFFFFFFFu), 16, kMemDefault, 0, ENGINE_MEM_SITE), nullptr);
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u);
    EXPECT_EQ(memAllocate(size_t(0xFFFFFFFFu), 16, kMemDefault, kAllocQuiet, ENGINE_MEM_SITE), nullptr);
    EXPECT_EQ(capture.countWithSeverity(kSeverityWarning), 1u);
    EXPECT_THROW((void)::operator new(size_t(0xFFFFFFF0u)), std::bad_alloc);
}

// A size near the top of a 64-bit size_t must not wrap the size check into a
// small request (the inline tests check the same once the sets are built).
TEST(EntryPoints, RequestsNearTheTopOfSizeTAreRefusedWithOneReport) {
    for (MemoryLabel label : {kMemScratch, kMemFrame, kMemDefault, kMemNewDelete, kMemSerialization}) {
        test::ReportCapture capture;
        EXPECT_EQ(memAllocate(SIZE_MAX, 16, label, 0, ENGINE_MEM_SITE), nullptr) << label;
        EXPECT_EQ(capture.count(), 1u) << label;
        EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u) << label;
        void* block = memAllocate(64, 16, label, 0, ENGINE_MEM_SITE);
        ASSERT_NE(block, nullptr);
        capture.clear();
        EXPECT_EQ(memReallocate(block, SIZE_MAX, 16, label, 0, ENGINE_MEM_SITE), nullptr) << label;
        EXPECT_EQ(capture.count(), 1u) << label;
        memFree(block, label);
    }
}

TEST(EntryPoints, ReallocationKeepsContentsAndFailureKeepsTheBlock) {
    char* block = static_cast<char*>(memReallocate(nullptr, 100, 16, kMemString, 0, ENGINE_MEM_SITE));
    for (int i = 0; i < 100; ++i) block[i] = char(i);
    block = static_cast<char*>(memReallocate(block, 100000, 16, kMemString, 0, ENGINE_MEM_SITE));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(block[i], char(i));
    test::ReportCapture capture;
    EXPECT_EQ(memReallocate(block, size_t(0xFFFFFFFFu), 16, kMemString, kAllocQuiet, ENGINE_MEM_SITE), nullptr);
    EXPECT_EQ(block[99], char(99));
    EXPECT_EQ(memReallocate(block, 0, 16, kMemString, 0, ENGINE_MEM_SITE), nullptr);
}

// The driver's blocks: from the C runtime, recorded apart, freed by whichever
// code deletes them, and never counted as the manager's.
TEST(EntryPoints, ForeignBlocksStayOutOfTheManagersFiguresAndAreFreedFromAnyCode) {
    GlobalAllocator& manager = GlobalAllocator::instance();
    const uint32_t usedBefore = manager.totalUsedBytes();
    const size_t foreignBefore = foreignBlockBytes();
    std::vector<void*> blocks;
    for (size_t size : {1u, 24u, 4096u, 100000u}) blocks.push_back(allocateForeignBlock(size, 64));
    for (void* block : blocks) {
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 64, 0u);
    }
    EXPECT_TRUE(hasForeignBlocks());
    EXPECT_EQ(foreignBlockBytes(), foreignBefore + 1 + 24 + 4096 + 100000);
    if (!manager.forwardsToSystem()) {
        EXPECT_EQ(manager.totalUsedBytes(), usedBefore);
    }

    // One freed directly, one freed by code that is not foreign (through the
    // manager, which finds no owner and hands it back without a report).
    test::ReportCapture capture;
    EXPECT_TRUE(freeForeignBlock(blocks[0]));
    EXPECT_FALSE(freeForeignBlock(blocks[0]));
    manager.deallocate(blocks[1], kMemNewDelete);
    EXPECT_FALSE(freeForeignBlock(blocks[1]));
    EXPECT_TRUE(freeForeignBlock(blocks[2]));
    EXPECT_TRUE(freeForeignBlock(blocks[3]));
    EXPECT_EQ(foreignBlockBytes(), foreignBefore);
    EXPECT_TRUE(capture.records().empty());

    // An ordinary block is not foreign.
    void* ours = memAllocate(32, 16, kMemDefault, 0, ENGINE_MEM_SITE);
    EXPECT_FALSE(freeForeignBlock(ours));
    memFree(ours, kMemDefault);
}

TEST(EntryPoints, ForeignCodeIsTheRecordedRangesOnly) {
    // A range of data stands for a library's code: no code runs from it.
    static char fakeCode[256];
    const uintptr_t start = reinterpret_cast<uintptr_t>(fakeCode);
    EXPECT_FALSE(platform::isForeignCode(fakeCode + 10));
    platform::addForeignCodeRange(start + 64, start + 128);
    EXPECT_FALSE(platform::isForeignCode(fakeCode + 63));
    EXPECT_TRUE(platform::isForeignCode(fakeCode + 64));
    EXPECT_TRUE(platform::isForeignCode(fakeCode + 127));
    EXPECT_FALSE(platform::isForeignCode(fakeCode + 128));
    // This test's own code is the program's, loaded before anything was recorded.
    EXPECT_FALSE(platform::isForeignCode(reinterpret_cast<const void*>(&platform::isForeignCode)));
    platform::addForeignCodeLoadedSince(platform::loadedObjectCount());
    EXPECT_FALSE(platform::isForeignCode(reinterpret_cast<const void*>(&platform::isForeignCode)));
}

}  // namespace
}  // namespace engine
