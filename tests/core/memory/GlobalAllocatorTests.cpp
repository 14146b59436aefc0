/*
 * Drives the manager that routes each request by its label to an allocator, from before its
 * allocator sets exist until after shutdown. A label leads to the front allocator of a set, a
 * worker heap, the thread's scratch allocator or a custom slot; a free that does not match its
 * label is settled by searching for the owner. Most tests share a fixture with a ready manager and
 * look at the heaps' own counters to see where a block went. Failures are judged by captured
 * reports, which must number exactly one per refused request, and by the old block surviving a
 * failed reallocation.
 */
#include "core/memory/GlobalAllocator.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "TestManager.h"
#include "core/memory/AtomicLinearAllocator.h"
#include "core/memory/PoolHeapAllocator.h"
#include "core/memory/SizeClassAllocator.h"
#include "core/memory/SystemAllocation.h"
#include "core/memory/ThreadScratchAllocator.h"
#include "support/ReportCapture.h"

namespace engine {
namespace {

constexpr uint32_t kMegabyte = 1024 * 1024;

using test::ManagerTest;

TEST(GlobalAllocatorLifecycle, ServesBeforeTheSetsExistAndAfterShutdown) {
    // This manager is made by hand, not by the fixture, because the test needs the time before
    // createAllocators.
    test::TestManager manager;
    EXPECT_FALSE(manager->isReady());
    void* early = manager->allocate(100, 16, kMemString, 0, ENGINE_MEM_SITE);
    ASSERT_NE(early, nullptr);
    // Until the sets exist the bootstrap allocator serves the request, so code that allocates very
    // early needs no special path.
    EXPECT_TRUE(manager->bootstrapAllocator()->owns(early));

    manager->createAllocators();
    ASSERT_TRUE(manager->isReady());
    EXPECT_EQ(manager->allocatorSetCount(), 7);
    // A bootstrap block freed under any label from 4 on reaches its owner.
    manager->deallocate(early, kMemString);
    EXPECT_EQ(manager->bootstrapAllocator()->allocationCount(), 0);

    // A block from before the sets existed, grown under the default label once
    // they do, moves out of the bootstrap heap with its bytes.
    char* earlyDefault = static_cast<char*>(manager->bootstrapAllocator()->allocate(64, 16));
    // Taken straight from the bootstrap heap, so it is certain that reallocate meets a block which
    // the default label's own allocators do not own.
    ASSERT_NE(earlyDefault, nullptr);
    std::memset(earlyDefault, 0x5A, 64);
    char* grown = static_cast<char*>(manager->reallocate(earlyDefault, 22804, 16, kMemDefault, 0, ENGINE_MEM_SITE));
    ASSERT_NE(grown, nullptr);
    EXPECT_FALSE(manager->bootstrapAllocator()->owns(grown));
    // Byte 63 is the last of the original 64, so the copy covered the old block to its end.
    EXPECT_EQ(grown[63], 0x5A);
    // The move also has to free the old block, or the bootstrap heap would still count one
    // allocation.
    EXPECT_EQ(manager->bootstrapAllocator()->allocationCount(), 0);
    manager->deallocate(grown, kMemDefault);

    // The label that was served by the bootstrap heap at the start now goes to its set.
    void* late = manager->allocate(100, 16, kMemString, 0, ENGINE_MEM_SITE);
    EXPECT_FALSE(manager->bootstrapAllocator()->owns(late));
    manager->deallocate(late, kMemString);
    manager->shutdown();
    EXPECT_FALSE(manager->isReady());
    EXPECT_EQ(manager->allocatorSetCount(), 0);
    // With the sets gone, labels fall back to the bootstrap allocator, so allocation and release
    // keep working after shutdown, even under the scratch label.
    EXPECT_EQ(manager->allocatorForLabel(kMemString), manager->bootstrapAllocator());
    void* after = manager->allocate(100, 16, kMemScratch, 0, ENGINE_MEM_SITE);
    ASSERT_NE(after, nullptr);
    manager->deallocate(after, kMemScratch);
    EXPECT_EQ(manager->bootstrapAllocator()->allocationCount(), 0);
}

TEST_F(ManagerTest, LabelsRouteAsTheDefaultSetsSay) {
    // Each row pairs a label with the index of the set whose front allocator must serve it. Moving
    // a label to another set changes which blocks share a heap, so the table has to change with
    // the routing.
    const struct {
        MemoryLabel label;
        int set;
    } cases[] = {{kMemUnspecified, 0}, {kMemDefault, 0},     {kMemNewDelete, 0},     {kMemString, 0},
                 {kMemInstanceIdMap, 0}, {18, 0},            {kMemFrame, 1},         {kMemGraphics13, 2},
                 {kMemMesh, 2},        {kMemGraphics15, 2},  {kMemVertexData, 2},    {kMemGraphics17, 2},
                 {kMemTexture, 2},     {kMemTextureData, 3}, {kMemSerialization, 3}, {kMemFiles, 3},
                 {kMemSchema, 4},      {kMemDiagnostics57, 5}, {kMemCallStack, 5},   {kMemDiagnostics59, 5},
                 {kMemScratch, 6}};
    for (const auto& c : cases) {
        EXPECT_EQ(manager_->allocatorForLabel(c.label), manager_->frontAllocator(c.set)) << c.label;
    }
    // These two labels bypass the front allocators and go straight to the worker heap of a set.
    EXPECT_EQ(manager_->allocatorForLabel(kMemJobs), manager_->workerHeap(0));
    EXPECT_EQ(manager_->allocatorForLabel(kMemGraphicsWorker24), manager_->workerHeap(2));
    // A label with nothing behind it gives null, not a default: 128 is the first custom label and
    // no custom allocator is registered here, and the other two are a negative label and one far
    // beyond it.
    EXPECT_EQ(manager_->allocatorForLabel(128), nullptr);
    EXPECT_EQ(manager_->allocatorForLabel(-1), nullptr);
    EXPECT_EQ(manager_->allocatorForLabel(640), nullptr);
}

TEST_F(ManagerTest, LargeRequestsReachTheHeapOfTheirSet) {
    const struct {
        MemoryLabel label;
        int set;
    } cases[] = {{3, 0}, {13, 2}, {37, 3}, {75, 4}, {58, 5}};
    for (const auto& c : cases) {
        PoolHeapAllocator* heap = manager_->mainThreadHeap(c.set);
        int32_t before = heap->allocationCount();
        // 5000 bytes are enough to pass by the small-block classes in front, so the request shows
        // up as one more allocation in the heap of the set.
        void* block = manager_->allocate(5000, 16, c.label, 0, ENGINE_MEM_SITE);
        EXPECT_EQ(heap->allocationCount(), before + 1) << c.label;
        manager_->deallocate(block, c.label);
        EXPECT_EQ(heap->allocationCount(), before) << c.label;
    }
    PoolHeapAllocator* jobs = manager_->workerHeap(0);
    // 64 bytes would suit the shared size classes under other labels, so the two ownership checks
    // prove that this label skips them.
    void* job = manager_->allocate(64, 16, kMemJobs, 0, ENGINE_MEM_SITE);  // no size classes on a named heap
    EXPECT_TRUE(jobs->owns(job));
    EXPECT_FALSE(manager_->sharedSizeClasses()->owns(job));
    manager_->deallocate(job, kMemJobs);
    EXPECT_EQ(jobs->allocationCount(), 0);
}

TEST_F(ManagerTest, AlignmentAndZeroSizeAreNormalised) {
    // After rounding to a multiple of 16 the values 1, 4 and 16 become 16, and 24 becomes 32. For
    // 48 bit_ceil gives 64, which is the alignment the block must really have.
    for (size_t alignment : {1, 4, 16, 24, 48, 64, 256}) {
        void* block = manager_->allocate(200, alignment, kMemDefault, 0, ENGINE_MEM_SITE);
        ASSERT_NE(block, nullptr);
        // A multiple of 16 that is no power of two (48) is served at the next power.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % std::bit_ceil(GlobalAllocator::normaliseAlignment(alignment)),
                  0u)
            << alignment;
        manager_->deallocate(block, kMemDefault);
    }
    void* first = manager_->allocate(0, 16, kMemDefault, 0, ENGINE_MEM_SITE);
    void* second = manager_->allocate(0, 16, kMemDefault, 0, ENGINE_MEM_SITE);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, second);
    // A block of size zero still has at least one usable byte and an owner, so it has to be freed
    // like any other.
    EXPECT_GE(manager_->findOwner(first)->usableSize(first), 1u);
    manager_->deallocate(first, kMemDefault);
    manager_->deallocate(second, kMemDefault);
}

TEST_F(ManagerTest, OversizedRequestsAreRefusedWithOneReport) {
    // One byte above the largest size accepted at alignment 16, so the refusal comes from the
    // limit itself and not from a lack of memory.
    const size_t tooLarge = 0xFFFFFFFFull - 65536 - 16 + 1;
    test::ReportCapture capture;
    EXPECT_EQ(manager_->allocate(tooLarge, 16, kMemDefault, 0, ENGINE_MEM_SITE), nullptr);
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u);
    capture.clear();
    // The quiet flag lowers the report of an oversized request from an error to a warning; it does
    // not remove it.
    EXPECT_EQ(manager_->allocate(tooLarge, 16, kMemDefault, kAllocQuiet, ENGINE_MEM_SITE), nullptr);
    EXPECT_EQ(capture.countWithSeverity(kSeverityWarning), 1u);
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 0u);
    void* block = manager_->allocate(16, 16, kMemDefault, 0, ENGINE_MEM_SITE);
    capture.clear();
    EXPECT_EQ(manager_->reallocate(block, tooLarge, 16, kMemDefault, 0, ENGINE_MEM_SITE), nullptr);
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u);
    // A refused reallocation leaves the old block with the caller, who still has to free it.
    manager_->deallocate(block, kMemDefault);
}

// Sizes near the top of a 64-bit size_t once wrapped the size check to a small
// sum: the request was served from a block far too small for it (under
// kMemFrame the next block overlapped it). Every label refuses them with
// exactly one report, and so does a reallocation, which keeps the old block.
TEST_F(ManagerTest, RequestsNearTheTopOfSizeTAreRefusedUnderEveryLabel) {
    // The list covers the different routes: front allocators, worker heaps, the scratch and
    // per-frame allocators, and 300, a custom label with no allocator registered. The size check
    // has to come before any of them.
    const MemoryLabel labels[] = {kMemUnspecified, kMemScratch,          kMemFrame,         kMemDefault,
                                  kMemNewDelete,   kMemJobs,             kMemGraphics13,    kMemGraphicsWorker24,
                                  kMemSerialization, kMemSchema,         kMemCallStack,     300};
    // The sizes sit on the edges of the check. SIZE_MAX - 65551 plus 16 plus 65,536 wraps to
    // exactly 0, and the last entry is the smallest size refused at alignment 16.
    const size_t sizes[] = {SIZE_MAX, SIZE_MAX - 15, SIZE_MAX - 65551, SIZE_MAX / 2 + 1, size_t(0xFFFFFFFFu),
                            0xFFFFFFFFu - 65536 - 16 + 1};
    // Without this the scratch label would fall back to label 3, and the scratch allocator's route
    // would go untested.
    manager_->installThreadScratchAllocator(64 * 1024);
    test::ReportCapture capture;
    for (MemoryLabel label : labels) {
        for (size_t size : sizes) {
            capture.clear();
            EXPECT_EQ(manager_->allocate(size, 16, label, 0, ENGINE_MEM_SITE), nullptr) << label << " " << size;
            EXPECT_EQ(capture.count(), 1u) << label << " " << size;
            EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u) << label << " " << size;
        }
        capture.clear();
        EXPECT_EQ(manager_->allocate(16, SIZE_MAX, label, 0, ENGINE_MEM_SITE), nullptr) << label;
        // SIZE_MAX - 4095 is already a multiple of 16, so rounding leaves it alone. Added to 16
        // and 65,536 it would wrap to 61,456, which looks like a small request.
        EXPECT_EQ(manager_->allocate(16, SIZE_MAX - 4095, label, 0, ENGINE_MEM_SITE), nullptr) << label;
        EXPECT_EQ(capture.count(), 2u) << label;

        char* block = static_cast<char*>(manager_->allocate(64, 16, label, 0, ENGINE_MEM_SITE));
        ASSERT_NE(block, nullptr) << label;
        // The pattern is checked byte by byte after the two refused reallocations, to show that
        // neither moved, freed nor wrote to the block.
        std::memset(block, 0x5A, 64);
        capture.clear();
        EXPECT_EQ(manager_->reallocate(block, SIZE_MAX, 16, label, 0, ENGINE_MEM_SITE), nullptr) << label;
        EXPECT_EQ(manager_->reallocate(block, SIZE_MAX - 15, 16, label, 0, ENGINE_MEM_SITE), nullptr) << label;
        EXPECT_EQ(capture.countWithSeverity(kSeverityError), 2u) << label;
        EXPECT_EQ(capture.count(), 2u) << label;
        for (int i = 0; i < 64; ++i) ASSERT_EQ(block[i], 0x5A) << label;
        manager_->deallocate(block, label);
    }
    // Gives back the scratch allocator installed above for this thread.
    manager_->registry()->onThreadExit();
}

TEST_F(ManagerTest, AFailedAllocationGivesExactlyOneOutOfMemoryReportUnlessQuiet) {
    test::RefusingAllocator refusing;
    // The allocator is reached through a custom label, so a failure can be produced without using
    // up real memory.
    MemoryLabel label = manager_->registerCustomAllocator(&refusing);
    ASSERT_EQ(label, 128);
    test::ReportCapture capture;
    EXPECT_EQ(manager_->allocate(64, 16, label, kAllocQuiet, ENGINE_MEM_SITE), nullptr);
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 0u);
    // A literal file name is passed in place of the site macro so that the report can be searched
    // for it.
    EXPECT_EQ(manager_->allocate(64, 16, label, 0, "caller.cpp", 77), nullptr);
    // The count covers both calls: the quiet one added no error, so the single error belongs to
    // the second.
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u);
    EXPECT_TRUE(capture.contains("64 bytes"));
    EXPECT_TRUE(capture.contains("Custom"));
    EXPECT_TRUE(capture.contains("caller.cpp"));
    EXPECT_TRUE(capture.contains("Allocator usage"));  // the statistics ride along
    // The allocator is a local of this test while the manager belongs to the fixture, so its slot
    // is emptied before the local goes away.
    manager_->unregisterCustomAllocator(label);
}

// What the out-of-memory handler saw; a handler is a plain function pointer.
struct HandlerSeen {
    int calls = 0;
    size_t size = 0;
    MemoryLabel label = 0;
    // Number of error reports at the moment of the call, which fixes the order of report and
    // handler.
    size_t reportsBefore = 0;
    test::ReportCapture* capture = nullptr;
};
// Global because the handler cannot capture anything; each test that uses it resets it first.
HandlerSeen gHandlerSeen;

TEST_F(ManagerTest, TheOutOfMemoryHandlerIsCalledOnceAfterEachReportAndNeverForQuietRequests) {
    test::RefusingAllocator refusing;
    MemoryLabel label = manager_->registerCustomAllocator(&refusing);
    test::ReportCapture capture;
    gHandlerSeen = HandlerSeen{};
    gHandlerSeen.capture = &capture;
    // The plus sign turns the lambda into a plain function pointer, which works only because it
    // captures nothing. The previous handler is kept so it can be put back.
    OutOfMemoryHandler previous = setOutOfMemoryHandler(+[](size_t size, MemoryLabel failed) {
        ++gHandlerSeen.calls;
        gHandlerSeen.size = size;
        gHandlerSeen.label = failed;
        gHandlerSeen.reportsBefore = gHandlerSeen.capture->countWithSeverity(kSeverityError);
    });
    EXPECT_EQ(manager_->allocate(64, 16, label, kAllocQuiet, ENGINE_MEM_SITE), nullptr);
    EXPECT_EQ(gHandlerSeen.calls, 0);
    // The handler cannot rescue the request: the caller still gets null and must check for it.
    EXPECT_EQ(manager_->allocate(96, 16, label, 0, ENGINE_MEM_SITE), nullptr) << "null still comes back";
    EXPECT_EQ(gHandlerSeen.calls, 1);
    EXPECT_EQ(gHandlerSeen.size, 96u);
    EXPECT_EQ(gHandlerSeen.label, label);
    EXPECT_EQ(gHandlerSeen.reportsBefore, 1u) << "the report is out before the handler runs";

    // Putting the old handler back returns the one being replaced, here the lambda, so the result
    // is not null. It also ends the use of the pointer to the local capture.
    EXPECT_NE(setOutOfMemoryHandler(previous), nullptr);
    EXPECT_EQ(manager_->allocate(96, 16, label, 0, ENGINE_MEM_SITE), nullptr);
    EXPECT_EQ(gHandlerSeen.calls, 1) << "a removed handler is not called";
    manager_->unregisterCustomAllocator(label);
}

TEST_F(ManagerTest, CustomLabelsRouteThroughTheirSlots) {
    PoolHeapAllocator custom(kMegabyte, 0, true, nullptr, "custom");
    MemoryLabel first = manager_->registerCustomAllocator(&custom);
    // The same allocator may sit in several slots. Each registration gets its own label, counting
    // up from 128.
    MemoryLabel second = manager_->registerCustomAllocator(&custom);
    EXPECT_EQ(first, 128);
    EXPECT_EQ(second, 129);
    void* block = manager_->allocate(100, 16, second, 0, ENGINE_MEM_SITE);
    EXPECT_TRUE(custom.owns(block));
    EXPECT_EQ(manager_->findOwner(block), &custom);
    // The manager's total includes the memory of custom allocators as well as that of its own
    // sets.
    EXPECT_GE(manager_->totalUsedBytes(), custom.usedBytes());
    // Freed under the wrong label, it still reaches its owner through the search.
    manager_->deallocate(block, kMemString);
    EXPECT_EQ(custom.allocationCount(), 0);
    manager_->unregisterCustomAllocator(first);
    // Emptying one slot leaves the other registration of the same allocator in place, so label 129
    // still works.
    EXPECT_EQ(manager_->allocatorForLabel(first), nullptr);
    EXPECT_EQ(manager_->registerCustomAllocator(&custom), first);  // the freed slot is reused first
    manager_->unregisterCustomAllocator(first);
    manager_->unregisterCustomAllocator(second);
    // A custom label without an allocator is served as label 3.
    void* fallback = manager_->allocate(100, 16, 200, 0, ENGINE_MEM_SITE);
    EXPECT_TRUE(manager_->frontAllocator(0)->owns(fallback));
    // The block came from set 0 but is freed under the label it was asked for, and the release
    // follows the same fallback.
    manager_->deallocate(fallback, 200);
}

TEST_F(ManagerTest, ScratchLabelFallsBackToLabel3WithoutAScratchAllocator) {
    // The fallback is taken only when this thread has no scratch allocator, so that is asserted
    // before anything else.
    ASSERT_FALSE(manager_->registry()->hasCurrentThreadAllocator());
    PoolHeapAllocator* heap = manager_->mainThreadHeap(0);
    void* block = manager_->allocate(5000, 16, kMemScratch, 0, ENGINE_MEM_SITE);
    // The 5000 bytes land in the heap of set 0, the set that serves label 3.
    EXPECT_EQ(heap->allocationCount(), 1);
    manager_->deallocate(block, kMemScratch);
    EXPECT_EQ(heap->allocationCount(), 0);
    EXPECT_EQ(manager_->currentThreadScratchCapacity(), 0u);
}

TEST_F(ManagerTest, ScratchLabelUsesTheThreadsScratchAllocator) {
    manager_->installThreadScratchAllocator(64 * 1024);
    ThreadScratchAllocator* scratch = manager_->registry()->currentThreadAllocator();
    ASSERT_NE(scratch, nullptr);
    EXPECT_EQ(manager_->currentThreadScratchCapacity(), 64u * 1024);
    void* a = manager_->allocate(1000, 16, kMemScratch, 0, ENGINE_MEM_SITE);
    EXPECT_EQ(scratch->lastAllocation(), a);
    // The figure is the size asked for: 1000 is not a multiple of 16, and no rounding is included.
    EXPECT_EQ(manager_->registry()->usedBytes(), 1000u);
    void* b = manager_->reallocate(a, 2000, 16, kMemScratch, 0, ENGINE_MEM_SITE);
    // The most recent scratch block can grow where it is, so the address stays the same as long as
    // the buffer has room.
    EXPECT_EQ(b, a);
    manager_->deallocate(b, kMemScratch);
    // Freeing the only block leaves the scratch allocator empty, and the resizes below happen in
    // that state.
    EXPECT_EQ(scratch->lastAllocation(), nullptr);

    // 512 KB is refused although it is above the current 64 KB, while 2 MB is accepted. Callers
    // must therefore look at the result and not assume the new capacity.
    EXPECT_FALSE(manager_->resizeCurrentThreadScratch(512 * 1024));
    EXPECT_TRUE(manager_->resizeCurrentThreadScratch(2 * kMegabyte));
    EXPECT_EQ(manager_->currentThreadScratchCapacity(), 2 * kMegabyte);
    manager_->registry()->onThreadExit();
    EXPECT_FALSE(manager_->registry()->hasCurrentThreadAllocator());
}

TEST_F(ManagerTest, ReallocationAcrossLabelsMovesTheBlock) {
    char* block = static_cast<char*>(manager_->allocate(300, 16, kMemString, 0, ENGINE_MEM_SITE));
    std::memset(block, 0x42, 300);
    // Labels 13 and 66 live in different sets: the block moves and keeps its bytes.
    char* moved = static_cast<char*>(manager_->reallocate(block, 600, 16, 13, 0, ENGINE_MEM_SITE));
    ASSERT_NE(moved, nullptr);
    EXPECT_TRUE(manager_->frontAllocator(2)->owns(moved));
    // Index 299 is the last byte of the old 300, so the whole block was copied before the old one
    // was freed.
    EXPECT_EQ(moved[299], 0x42);
    // The old heap is back to zero allocations, which shows that the move released the source
    // block.
    EXPECT_EQ(manager_->mainThreadHeap(0)->allocationCount(), 0);
    // Reallocating to size zero frees the block and returns null, so this null is not a failure
    // and the block must not be used again.
    EXPECT_EQ(manager_->reallocate(moved, 0, 16, 13, 0, ENGINE_MEM_SITE), nullptr);
    EXPECT_EQ(manager_->mainThreadHeap(2)->allocationCount(), 0);
}

TEST_F(ManagerTest, AFailedPerFrameReallocationReturnsNullAndKeepsTheBlock) {
    char* block = static_cast<char*>(manager_->allocate(64, 16, kMemFrame, 0, ENGINE_MEM_SITE));
    std::memset(block, 5, 64);
    // The fallback request ends in this heap and is going to fail, so its retry delay unit is set
    // to zero beforehand.
    manager_->mainThreadHeap(0)->setRetryDelayUnit(0);
    test::ReportCapture capture;
    // The filter refuses system requests of 2 MB and more, so nothing can supply the 8 MB asked
    // for below.
    setSystemAllocationFilter([](size_t size) { return size < 2 * 1024 * 1024; });
    // Too large for a per-frame block; its label-3 fallback is refused too.
    void* resized = manager_->reallocate(block, 8 * kMegabyte, 16, kMemFrame, kAllocQuiet, ENGINE_MEM_SITE);
    // The filter is removed before the checks, so that no later allocation is refused by it.
    setSystemAllocationFilter(nullptr);
    EXPECT_EQ(resized, nullptr);
    EXPECT_EQ(block[63], 5);
    manager_->deallocate(block, kMemFrame);
    // Blocks passed on to label 3 are counted by the per-frame allocator. The failed one must not
    // stay in that count.
    EXPECT_EQ(static_cast<AtomicLinearAllocator*>(manager_->frontAllocator(1))->fallbackLiveCount(), 0);
}

TEST_F(ManagerTest, FreeingABlockNobodyOwnsIsReportedAndLeftAlone) {
    // Static storage belongs to no allocator, and the alignment of 16 makes the address look like
    // that of an ordinary block.
    alignas(16) static unsigned char foreign[64];
    std::memset(foreign, 0x77, sizeof(foreign));
    test::ReportCapture capture;
    manager_->deallocate(foreign, kMemString);
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u);
    EXPECT_TRUE(capture.contains("no allocator owns"));
    // The first byte is unchanged, so the release did not write a free-list link or similar into
    // memory it does not own.
    EXPECT_EQ(foreign[0], 0x77);
}

TEST_F(ManagerTest, StatisticsReturnToTheirStartAfterAMixedWorkload) {
    manager_->installThreadScratchAllocator(64 * 1024);
    // Taken after the scratch allocator is installed, so that its memory is part of the starting
    // figures and does not count as a leak at the end.
    const uint32_t usedBefore = manager_->totalUsedBytes();
    const uint32_t smallBefore = manager_->sharedSizeClasses()->usedBytes();
    // The scratch allocator object (on a cache line of its own) lives in a heap.
    struct HeapFigures {
        int32_t count;
        uint32_t used, overhead, reserved;
    };
    std::vector<HeapFigures> heapsBefore;
    for (int set = 0; set < manager_->allocatorSetCount(); ++set) {
        // A set may have no main-thread heap; it is recorded as zeros so that the vector index
        // stays equal to the set index.
        PoolHeapAllocator* heap = manager_->mainThreadHeap(set);
        heapsBefore.push_back(heap ? HeapFigures{heap->allocationCount(), heap->usedBytes(), heap->overheadBytes(),
                                                 heap->reservedBytes()}
                                   : HeapFigures{0, 0, 0, 0});
    }
    AllocatorBase* frame = manager_->frontAllocator(1);
    // The per-frame allocator's share is subtracted here and again at the end, because it keeps
    // what it has reserved and would spoil the comparison.
    const uint32_t reservedBefore = manager_->totalReservedBytes() - frame->reservedBytes();
    const MemoryLabel labels[] = {kMemDefault, kMemScratch, kMemFrame, kMemString, 13, 37, 58, 75, kMemJobs, 24};
    struct Live {
        void* block;
        MemoryLabel label;
    };
    std::vector<Live> live;
    // A fixed seed makes every run produce the same sequence, so a failure can be repeated.
    uint32_t seed = 7;
    for (int i = 0; i < 600; ++i) {
        seed = seed * 1103515245 + 12345;
        MemoryLabel label = labels[(seed >> 8) % 10];
        // Ordinary requests range from 1 to 3000 bytes. Every fiftieth may be much larger, up to 1
        // MB, since the shift by 12 leaves 20 bits of the seed.
        size_t size = 1 + (seed >> 12) % (i % 50 == 0 ? 2000000 : 3000);
        // Multiplier and increment are both odd, so the lowest bit of the seed flips each time and
        // the alignments 16 and 64 alternate.
        void* block = manager_->allocate(size, (seed & 1) ? 64 : 16, label, 0, ENGINE_MEM_SITE);
        ASSERT_NE(block, nullptr);
        // Every third block outside scratch is doubled in size, which mixes growth in place and
        // moves into the workload. The new pointer replaces the old one before it is recorded.
        if (label != kMemScratch && i % 3 == 0) {
            block = manager_->reallocate(block, size * 2, 16, label, 0, ENGINE_MEM_SITE);
            ASSERT_NE(block, nullptr);
        }
        live.push_back({block, label});
    }
    EXPECT_GT(manager_->totalUsedBytes(), usedBefore);
    EXPECT_GE(manager_->totalReservedBytes(), manager_->totalUsedBytes());
    char text[4096];
    manager_->formatStatistics(text, sizeof(text));
    // rfind with position 0 can only match at the very start, so this tests for a prefix without
    // searching the whole text.
    EXPECT_EQ(std::string(text).rfind("Allocator usage:\n", 0), 0u);
    EXPECT_NE(std::string(text).find("General"), std::string::npos);
    // Scratch memory goes back in reverse order; everything else in any order.
    for (size_t i = live.size(); i-- > 0;) {
        if (live[i].label == kMemScratch) manager_->deallocate(live[i].block, kMemScratch);
    }
    // Entries with even indices go first, so many blocks are freed while their neighbours are
    // still live. The loop after it frees the rest, which requires the heaps to join the gaps
    // again.
    for (size_t i = 0; i < live.size(); i += 2) {
        if (live[i].label != kMemScratch) manager_->deallocate(live[i].block, live[i].label);
    }
    for (size_t i = 1; i < live.size(); i += 2) {
        if (live[i].label != kMemScratch) manager_->deallocate(live[i].block, live[i].label);
    }
    // Used bytes must already match before the maintenance below; only reserved memory may lag
    // behind.
    EXPECT_EQ(manager_->totalUsedBytes(), usedBefore);
    // Each heap may keep one empty region until the frame maintenance.
    manager_->frameMaintenance(false);
    for (int set = 0; set < manager_->allocatorSetCount(); ++set) {
        if (PoolHeapAllocator* heap = manager_->mainThreadHeap(set)) {
            const HeapFigures& before = heapsBefore[size_t(set)];
            EXPECT_EQ(heap->allocationCount(), before.count) << set;
            EXPECT_EQ(heap->usedBytes(), before.used) << set;
            EXPECT_EQ(heap->overheadBytes(), before.overhead) << set;
            EXPECT_EQ(heap->reservedBytes(), before.reserved) << set;  // idle heaps hold no region
            // Set 0 is left out because its heap may have held memory before the workload; it is
            // compared only with its starting figure. The other sets must be back to nothing.
            if (set > 0) {
                EXPECT_EQ(heap->reservedBytes(), 0u) << set;
            }
        }
        if (PoolHeapAllocator* heap = manager_->workerHeap(set)) {
            EXPECT_EQ(heap->allocationCount(), 0) << set;
        }
    }
    EXPECT_EQ(manager_->sharedSizeClasses()->usedBytes(), smallBefore);
    // Per-frame blocks stay reserved once taken; everything else went back.
    EXPECT_EQ(manager_->totalReservedBytes() - frame->reservedBytes(), reservedBefore);
}

// The capacity counts characters; the terminator goes after them, as the
// out-of-memory report reserves it. A capacity of exactly the header's 17
// characters once wrote nothing.
TEST_F(ManagerTest, FormatStatisticsRespectsItsCapacity) {
    // The header takes 17 characters with its line end, so a capacity of 16 is the largest that
    // cannot hold it.
    char tiny[17];
    std::memset(tiny, 'x', sizeof(tiny));
    manager_->formatStatistics(tiny, 16);
    EXPECT_EQ(tiny[0], 'x');  // below 17 nothing is written
    // 17 characters plus the terminator need 18 bytes, one more than the capacity passed in.
    char headerOnly[18];
    std::memset(headerOnly, 'x', sizeof(headerOnly));
    manager_->formatStatistics(headerOnly, 17);
    EXPECT_STREQ(headerOnly, "Allocator usage:\n");

    char full[4096];
    // One byte is held back from the capacity for the terminator, which is written after the
    // counted characters.
    manager_->formatStatistics(full, sizeof(full) - 1);
    const size_t fullLength = std::strlen(full);
    ASSERT_GT(fullLength, 17u);
    // The range runs from the header alone to one more than the whole text needs, so each possible
    // cut is tried once.
    for (uint32_t capacity = 17; capacity <= fullLength + 1; ++capacity) {
        // The eight extra bytes act as a guard. The terminator may go as far as index capacity, so
        // the bytes after that must still be 'x'.
        std::vector<char> text(capacity + 8, 'x');
        manager_->formatStatistics(text.data(), capacity);
        size_t length = std::strlen(text.data());
        EXPECT_LE(length, capacity) << capacity;
        EXPECT_EQ(text[length], '\0');
        for (size_t i = capacity + 1; i < text.size(); ++i) ASSERT_EQ(text[i], 'x') << capacity;
        // Whole lines only, each the start of the full text, and as many as fit.
        EXPECT_EQ(text[length - 1], '\n') << capacity;
        EXPECT_EQ(std::strncmp(text.data(), full, length), 0) << capacity;
        if (length < fullLength) {
            // This is the length the text would have with one more line. If it were within the
            // capacity, the line should have been written, so it has to be larger.
            size_t nextLineEnd = std::strchr(full + length, '\n') - full + 1;
            EXPECT_GT(nextLineEnd, capacity) << capacity;
        }
    }
}

TEST(GlobalAllocatorNames, LabelNamesCoverEveryLabel) {
    EXPECT_STREQ(GlobalAllocator::labelName(kMemString), "String");
    // A label without a name of its own gets one built from its number, while labels in the custom
    // range, such as 300, share a single name.
    EXPECT_STREQ(GlobalAllocator::labelName(100), "Label100");
    EXPECT_STREQ(GlobalAllocator::labelName(300), "Custom");
}

}  // namespace
}  // namespace engine
