#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include "core/memory/Memory.h"
#include "core/threads/JobChunks.h"
#include "core/threads/JobScheduler.h"
#include "drawing/nodes/RenderItemQueue.h"
#include "drawing/nodes/RendererDrawInfo.h"
#include "drawing/nodes/RendererRegistry.h"
#include "gfx/device/properties/PropertyTable.h"
#include "platform/Thread.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// Kinds of the fixture: one with both handlers whose parallel handler hands
// back the drawables not ready, one with handlers that never fill in jobs,
// and one with no handlers at all (the default serial fill, deferred in jobs).
constexpr int32_t kKindReadyOrDeferred = 4;
constexpr int32_t kKindAlwaysDeferred = 7;
constexpr int32_t kKindUnregistered = 10;

class FakeDrawInfo : public RendererDrawInfo {
public:
    FakeDrawInfo(int32_t kind, bool readyInJobs, int32_t shadowMode, int32_t materials)
        : RendererDrawInfo(kind), ready(readyInJobs), materialCount(materials) {
        transformDirty = 0;
        boundsDirty = 0;
        renderData.renderFlags = (renderData.renderFlags & ~kRenderFlagShadowCasterMask) |
                                 (static_cast<uint32_t>(shadowMode) << kRenderFlagShadowCasterShift);
    }
    int32_t getMaterialCount() const override { return materialCount; }

    bool ready;
    int32_t materialCount;
    std::atomic<int32_t> fills{0};
};

bool writeFakeNode(RenderJobChunk& chunk, RendererDrawInfo* drawInfo) {
    RenderNode& node = chunk.outputNode();
    copyRenderDataToNode(*drawInfo, drawInfo->renderData, 0.0f, node);
    ++static_cast<FakeDrawInfo*>(drawInfo)->fills;
    ++chunk.outputIndex;
    return true;
}

template <bool InJob>
void fillReadyRun(RenderJobChunk& chunk) {
    const int32_t kind = chunk.drawInfoAt(chunk.position)->renderData.rendererKind();
    for (; chunk.position < chunk.end; ++chunk.position) {
        auto* drawInfo = static_cast<FakeDrawInfo*>(chunk.drawInfoAt(chunk.position));
        if (drawInfo->renderData.rendererKind() != kind) break;
        if (chunk.isShadowCasterPass() && drawInfo->renderData.shadowCasterMode() == 0) continue;
        if (InJob && !drawInfo->ready) {
            chunk.deferEntry(chunk.position);
            continue;
        }
        writeFakeNode(chunk, drawInfo);
    }
}

void* createCountingState() { return new int32_t(0); }
void destroyCountingState(void* state) { delete static_cast<int32_t*>(state); }

struct Drawable {
    int32_t kind;
    bool ready;
    int32_t shadowMode;
};

// Five culling lists over their own entry arrays; each list shows every other
// entry of its array, in an order of its own.
struct CullingFixture {
    explicit CullingFixture(const std::vector<int32_t>& listSizes, int32_t materials = 0) {
        uint32_t seed = 12345;
        for (int32_t list = 0; list < kRenderListCount; ++list) {
            const int32_t size = list < static_cast<int32_t>(listSizes.size()) ? listSizes[list] : 0;
            for (int32_t i = 0; i < 2 * size; ++i) {
                seed = seed * 1103515245u + 12345u;
                const int32_t pick = static_cast<int32_t>((seed >> 16) % 10);
                // Kinds mixed entry by entry: runs are short.
                const int32_t kind = pick < 5 ? kKindReadyOrDeferred : pick < 8 ? kKindUnregistered : kKindAlwaysDeferred;
                drawables.push_back(std::make_unique<FakeDrawInfo>(kind, pick != 3, (seed >> 8) % 3 == 0 ? 0 : 1,
                                                                   materials));
                RegistryEntry entry;
                entry.drawInfo = drawables.back().get();
                entries[list].push_back(entry);
            }
            for (int32_t i = 0; i < size; ++i) visible[list].push_back(2 * ((i * 11) % size) + (list & 1));
            std::sort(visible[list].begin(), visible[list].end());
            visible[list].erase(std::unique(visible[list].begin(), visible[list].end()), visible[list].end());
        }
    }

    void lists(RenderInputList* inputs, RenderVisibleList* visibleLists) {
        for (int32_t list = 0; list < kRenderListCount; ++list) {
            inputs[list] = RenderInputList{nullptr, entries[list].data(), static_cast<int32_t>(entries[list].size())};
            const int32_t count = static_cast<int32_t>(visible[list].size());
            visibleLists[list] = RenderVisibleList{visible[list].data(), count, count};
        }
    }

    bool fill(RenderItemQueue& queue, uint32_t flags, int32_t* chunkCount = nullptr) {
        RenderInputList inputs[kRenderListCount];
        RenderVisibleList visibleLists[kRenderListCount];
        lists(inputs, visibleLists);
        RenderJob* job = createRenderJob(queue, inputs, visibleLists, nullptr, flags);
        if (chunkCount != nullptr) *chunkCount = renderJobChunkCount(job);
        return finishRenderJob(job);
    }

    // The serial reference: every visible drawable in list order, without the
    // shadow-less ones in a shadow-caster pass.
    std::vector<RendererDrawInfo*> expected(uint32_t flags, bool deferredOnly) const {
        std::vector<RendererDrawInfo*> out;
        for (int32_t list = 0; list < kRenderListCount; ++list) {
            for (int32_t index : visible[list]) {
                auto* drawInfo = static_cast<FakeDrawInfo*>(entries[list][index].drawInfo);
                if ((flags & kRenderPassShadowCasters) != 0 && drawInfo->renderData.shadowCasterMode() == 0) continue;
                const bool deferred = drawInfo->renderData.rendererKind() != kKindReadyOrDeferred || !drawInfo->ready;
                if (!deferredOnly || deferred) out.push_back(drawInfo);
            }
        }
        return out;
    }

    std::vector<std::unique_ptr<FakeDrawInfo>> drawables;
    std::vector<RegistryEntry> entries[kRenderListCount];
    std::vector<int32_t> visible[kRenderListCount];
};

struct RenderJobTest : ::testing::TestWithParam<int32_t> {
    void SetUp() override {
        clearRenderKindHandlers();
        registerRenderKindHandlers(kKindReadyOrDeferred, &fillReadyRun<false>, &fillReadyRun<true>,
                                   &createCountingState, &destroyCountingState);
        registerRenderKindHandlers(kKindAlwaysDeferred, &fillReadyRun<false>, &deferRunToMainThread, nullptr,
                                   nullptr);
        if (GetParam() > 0) createJobScheduler(nullptr, "Render Job Test", GetParam());
    }
    void TearDown() override {
        if (GetParam() > 0) destroyJobScheduler();
        clearRenderKindHandlers();
    }
};

std::vector<RendererDrawInfo*> nodeDrawables(const RenderItemQueue& queue, int32_t from, int32_t to) {
    std::vector<RendererDrawInfo*> out;
    for (int32_t i = from; i < to; ++i) out.push_back(queue.nodes()[i].drawInfo);
    return out;
}

TEST_P(RenderJobTest, TheQueueHoldsWhatASerialFillWouldWithTheDeferredEntriesLastInOrder) {
    // Sizes that leave lists empty, split chunks inside lists and give several chunks.
    for (uint32_t flags : {0u, kRenderPassShadowCasters, kRenderPassAddProjectors}) {
        SCOPED_TRACE(flags);
        CullingFixture fixture({700, 0, 1, 2100, 333});
        RenderItemQueue queue(kMemDefault);
        int32_t chunks = 0;
        EXPECT_TRUE(fixture.fill(queue, flags, &chunks));
        if (GetParam() == 0) {
            EXPECT_EQ(chunks, 1);
        } else {
            EXPECT_EQ(chunks, std::min(16, 2 * GetParam() + 2));
        }
        std::vector<RendererDrawInfo*> all = fixture.expected(flags, false);
        std::vector<RendererDrawInfo*> deferred = fixture.expected(flags, true);
        ASSERT_EQ(queue.nodeCount(), static_cast<int32_t>(all.size()));
        EXPECT_EQ(queue.producedCount, queue.nodeCount()) << "no projectors: the count is what was produced";
        EXPECT_EQ(queue.projectorCount, 0);

        std::vector<RendererDrawInfo*> got = nodeDrawables(queue, 0, queue.nodeCount());
        std::vector<RendererDrawInfo*> sortedGot = got;
        std::vector<RendererDrawInfo*> sortedAll = all;
        std::sort(sortedGot.begin(), sortedGot.end());
        std::sort(sortedAll.begin(), sortedAll.end());
        EXPECT_EQ(sortedGot, sortedAll);
        // The main thread's fills follow the jobs', in list order.
        const int32_t parallelCount = static_cast<int32_t>(all.size() - deferred.size());
        EXPECT_EQ(nodeDrawables(queue, parallelCount, queue.nodeCount()), deferred);
        for (const auto& drawable : fixture.drawables) EXPECT_LE(drawable->fills.load(), 1);
    }
}

// The node order a fill promises, from what each visible entry gives: the
// jobs' nodes chunk by chunk (chunks of splitParallelForRange with the
// job's minimum), each chunk's gaps closed from the last later chunk's end,
// then the deferred entries' nodes in entry order.
std::vector<RendererDrawInfo*> chunkOrder(const CullingFixture& fixture, uint32_t flags) {
    enum Outcome { kSkipped, kInJob, kDeferred };
    std::vector<std::pair<RendererDrawInfo*, Outcome>> entries;
    for (int32_t list = 0; list < kRenderListCount; ++list) {
        for (int32_t index : fixture.visible[list]) {
            auto* drawInfo = static_cast<FakeDrawInfo*>(fixture.entries[list][index].drawInfo);
            const bool skipped = (flags & kRenderPassShadowCasters) != 0 && drawInfo->renderData.shadowCasterMode() == 0;
            const bool deferred = drawInfo->renderData.rendererKind() != kKindReadyOrDeferred || !drawInfo->ready;
            entries.emplace_back(drawInfo, skipped ? kSkipped : deferred ? kDeferred : kInJob);
        }
    }
    JobChunk chunks[kMaxRenderJobChunks];
    const int32_t chunkCount =
        splitParallelForRange(chunks, static_cast<int32_t>(entries.size()), kRenderJobChunkMinimum);
    std::vector<std::vector<RendererDrawInfo*>> produced(static_cast<size_t>(chunkCount));
    std::vector<RendererDrawInfo*> deferred;
    for (int32_t c = 0; c < chunkCount; ++c) {
        for (int32_t i = chunks[c].start; i < chunks[c].start + chunks[c].size; ++i) {
            if (entries[size_t(i)].second == kInJob) produced[size_t(c)].push_back(entries[size_t(i)].first);
            if (entries[size_t(i)].second == kDeferred) deferred.push_back(entries[size_t(i)].first);
        }
    }
    for (int32_t c = 0; c + 1 < chunkCount; ++c) {
        while (static_cast<int32_t>(produced[size_t(c)].size()) < chunks[c].size) {
            int32_t from = chunkCount - 1;
            while (from > c && produced[size_t(from)].empty()) --from;
            if (from == c) break;
            produced[size_t(c)].push_back(produced[size_t(from)].back());
            produced[size_t(from)].pop_back();
        }
    }
    std::vector<RendererDrawInfo*> out;
    for (const auto& chunk : produced) out.insert(out.end(), chunk.begin(), chunk.end());
    out.insert(out.end(), deferred.begin(), deferred.end());
    return out;
}

// Two list sizes that add up to `total`, neither a multiple of the fixture's
// stride (which would repeat visible entries).
std::vector<int32_t> listSizesFor(int32_t total) {
    for (int32_t second : {7, 13, 17, 19, 23}) {
        if (total - second > 0 && (total - second) % 11 != 0) return {total - second, 0, 0, second, 0};
    }
    return {total, 0, 0, 0, 0};
}

// However the chunks are shared among the threads, the nodes stand in the
// chunk order: entry counts on both sides of each bound where the chunks
// change (a chunk's least size, twice it, the largest chunk counts), with
// deferred entries, entries a shadow-caster pass skips, and none deferred.
TEST_P(RenderJobTest, TheNodesStandInChunkOrderAtEveryCount) {
    const int32_t counts[] = {127,  128,  129,  255,  256,  257,  383,  1023, 1024, 1025,
                              1279, 1537, 2047, 2048, 2049, 2230, 3071, 4095, 4096, 4097};
    struct Mix {
        const char* name;
        uint32_t flags;
        bool allReady;
    };
    const Mix mixes[] = {
        {"deferred entries", 0, false},
        {"deferred and skipped entries", kRenderPassShadowCasters, false},
        {"only the kinds without job handlers deferred", 0, true},
    };
    for (int32_t count : counts) {
        for (const Mix& mix : mixes) {
            SCOPED_TRACE(::testing::Message() << count << " entries, " << mix.name);
            CullingFixture fixture(listSizesFor(count));
            int32_t visibleCount = 0;
            for (const auto& list : fixture.visible) visibleCount += static_cast<int32_t>(list.size());
            ASSERT_EQ(visibleCount, count);
            if (mix.allReady) {
                for (const auto& drawable : fixture.drawables) drawable->ready = true;
            }
            RenderItemQueue queue(kMemDefault);
            fixture.fill(queue, mix.flags);
            const std::vector<RendererDrawInfo*> want = chunkOrder(fixture, mix.flags);
            ASSERT_EQ(queue.nodeCount(), static_cast<int32_t>(want.size()));
            EXPECT_EQ(nodeDrawables(queue, 0, queue.nodeCount()), want);
        }
    }
}

TEST_P(RenderJobTest, JobsAppendBehindWhatTheQueueHolds) {
    CullingFixture first({300, 0, 0, 0, 0});
    CullingFixture second({0, 0, 500, 0, 0});
    RenderItemQueue queue(kMemDefault);
    ASSERT_TRUE(first.fill(queue, 0));
    const int32_t firstCount = queue.nodeCount();
    ASSERT_TRUE(second.fill(queue, 0));
    EXPECT_EQ(queue.nodeCount(), firstCount + static_cast<int32_t>(second.expected(0, false).size()));
    std::vector<RendererDrawInfo*> head = nodeDrawables(queue, 0, firstCount);
    std::vector<RendererDrawInfo*> want = first.expected(0, false);
    std::sort(head.begin(), head.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(head, want);
}

// The chunks construct the nodes they write: what a fill leaves unwritten
// is the default, also where the array held other nodes before (a queue
// whose count went back to 0 without a clear).
TEST_P(RenderJobTest, NodesTheFillLeavesUnwrittenAreDefaults) {
    CullingFixture fixture({900, 0, 0, 400, 0});
    RenderItemQueue queue(kMemDefault);
    ASSERT_TRUE(fixture.fill(queue, 0));
    const int32_t count = queue.nodeCount();
    ASSERT_GT(count, 0);
    for (int32_t i = 0; i < count; ++i) {
        queue.nodes()[i].subOrder = 99;
        queue.nodes()[i].probeAnchorSlot = 5;
    }
    queue.producedCount = 0;
    ASSERT_TRUE(fixture.fill(queue, 0));
    ASSERT_EQ(queue.nodeCount(), count);
    const RenderNode fresh;
    for (int32_t i = 0; i < count; ++i) {
        EXPECT_EQ(queue.nodes()[i].subOrder, fresh.subOrder) << i;
        EXPECT_EQ(queue.nodes()[i].probeAnchorSlot, fresh.probeAnchorSlot) << i;
    }
}

// Every drawable shares one property table: the chunks take their nodes'
// references to it in batches, on whichever threads they run, and the count
// ends at one per node; the queue's clear gives them all back.
TEST_P(RenderJobTest, ChunksTakeOneReferencePerNodeToWhatTheNodesShare) {
    PropertyTable shared(kMemDefault);
    CullingFixture fixture({700, 0, 1, 2100, 333});
    for (const auto& drawable : fixture.drawables) drawable->renderData.propertyOverrides = &shared;
    RenderItemQueue queue(kMemDefault);
    ASSERT_TRUE(fixture.fill(queue, 0));
    ASSERT_GT(queue.nodeCount(), 0);
    EXPECT_EQ(shared.referenceCount(), 1 + queue.nodeCount());
    queue.clear();
    EXPECT_EQ(shared.referenceCount(), 1);
    for (const auto& drawable : fixture.drawables) drawable->renderData.propertyOverrides = nullptr;
}

// A shared table whose destruction is seen: the thread that destroyed it.
class TrackedTable : public PropertyTable {
public:
    explicit TrackedTable(std::atomic<uint32_t>* destroyedOn) : PropertyTable(kMemShaderRuntime), out(destroyedOn) {}
    ~TrackedTable() override { out->store(platform::currentThreadId()); }
    std::atomic<uint32_t>* out;
};

TrackedTable* makeTrackedTable(std::atomic<uint32_t>* destroyedOn) {
    void* memory = memAllocate(sizeof(TrackedTable), alignof(TrackedTable), kMemShaderRuntime, 0, ENGINE_MEM_SITE);
    return new (memory) TrackedTable(destroyedOn);
}

// Per node: which thread ran its release callback (0 = none ran).
std::vector<std::atomic<uint32_t>>* gCallbackThreads = nullptr;
void recordReleaseThread(RenderNode* nodes, int32_t index) {
    (*gCallbackThreads)[size_t(index)].store(platform::currentThreadId());
    nodes[index].drawData = nullptr;
}
// The same, as a callback of its own that is never registered for workers.
std::atomic<int32_t> gCallerOnlyReleases{0};
void recordReleaseThreadOnCaller(RenderNode* nodes, int32_t index) {
    ++gCallerOnlyReleases;
    recordReleaseThread(nodes, index);
}

// The queue holds the last references to a shared table: however many
// workers walk its release, every reference is given up once, the table is
// destroyed on the thread that clears, each node's callback runs once, and
// callbacks not registered for workers run on the clearing thread too. A
// release started ahead changes no count before the clear.
TEST_P(RenderJobTest, AQueuesReleaseGivesUpEveryReferenceAndDestroysOnTheClearingThread) {
    struct ReleaseCase {
        const char* name;
        int32_t nodes;
        bool registered;
        bool startedAhead;
    };
    const ReleaseCase cases[] = {
        {"a small queue", 300, true, false},
        {"a large queue with a worker callback", 6000, true, false},
        {"a large queue with a caller-only callback", 6000, false, false},
        {"a small queue started ahead", 300, true, true},
        {"a large queue started ahead", 6000, true, true},
        {"a large queue with a caller-only callback started ahead", 6000, false, true},
    };
    const uint32_t caller = platform::currentThreadId();
    for (const ReleaseCase& c : cases) {
        SCOPED_TRACE(c.name);
        clearWorkerReleaseCallbacks();
        if (c.registered) registerWorkerReleaseCallback(&recordReleaseThread);
        std::vector<std::atomic<uint32_t>> threads(size_t(c.nodes));
        gCallbackThreads = &threads;
        std::atomic<uint32_t> destroyedOn{0};
        TrackedTable* table = makeTrackedTable(&destroyedOn);
        {
            RenderItemQueue queue(kMemDefault);
            for (int32_t i = 0; i < c.nodes; ++i) {
                RenderNode& node = queue.node(queue.appendNode());
                table->retain();
                node.renderData.propertyOverrides = table;
                // Every third node has no callback.
                if (i % 3 != 2) node.releaseCallback = c.registered ? &recordReleaseThread : &recordReleaseThreadOnCaller;
            }
            table->release(kMemShaderRuntime);
            EXPECT_EQ(table->referenceCount(), c.nodes);
            if (c.startedAhead) {
                queue.startClear();
                // Whatever the workers walked, the count is given up by the clear.
                bool unchanged = true;
                for (int32_t spin = 0; spin < 20000; ++spin) unchanged &= table->referenceCount() == c.nodes;
                EXPECT_TRUE(unchanged);
            }
            queue.clear();
            EXPECT_EQ(destroyedOn.load(), caller) << "the last reference went on the clearing thread";
            EXPECT_EQ(queue.nodeCount(), 0);
        }
        for (int32_t i = 0; i < c.nodes; ++i) {
            const uint32_t ran = threads[size_t(i)].load();
            if (i % 3 == 2) {
                EXPECT_EQ(ran, 0u) << i;
            } else {
                EXPECT_NE(ran, 0u) << i;
                if (!c.registered) {
                    EXPECT_EQ(ran, caller) << i;
                }
            }
        }
        gCallbackThreads = nullptr;
    }
    clearWorkerReleaseCallbacks();
}

INSTANTIATE_TEST_SUITE_P(Workers, RenderJobTest, ::testing::Values(0, 1, 3, 7));

TEST(RenderJobEdgeTest, AnEmptyVisibleSetMakesNoJob) {
    RenderItemQueue queue(kMemDefault);
    RenderInputList inputs[kRenderListCount];
    RenderVisibleList visible[kRenderListCount];
    EXPECT_EQ(createRenderJob(queue, inputs, visible, nullptr, kRenderPassAddProjectors), nullptr);
    EXPECT_FALSE(finishRenderJob(nullptr));
    EXPECT_EQ(queue.nodeCount(), 0);
}

TEST(RenderJobEdgeTest, AFillWithoutABlockForItsMaterialsGivesNoNode) {
    clearRenderKindHandlers();
    CullingFixture fixture({40, 0, 0, 0, 0}, 2);
    RenderItemQueue queue(kMemDefault);
    // Materials come from the queue's blocks: first with room, then from a full pool.
    ASSERT_TRUE(fixture.fill(queue, 0));
    ASSERT_EQ(queue.nodeCount(), 40);
    for (int32_t i = 0; i < queue.nodeCount(); ++i) {
        EXPECT_EQ(queue.nodes()[i].materialCount, 2);
        EXPECT_NE(queue.nodes()[i].materials, nullptr);
    }
    queue.clear();
    while (queue.blockPool().blockCount() < BlockPool::kMaxBlocks) queue.blockPool().allocateBlock(128);
    ReportCapture capture;
    EXPECT_FALSE(fixture.fill(queue, 0));
    EXPECT_EQ(queue.nodeCount(), 0);
    EXPECT_GE(capture.count(), 1u) << "the pool says it is full";
}

int32_t gReleased = 0;
void countRelease(RenderNode*, int32_t) { ++gReleased; }

TEST(RenderJobEdgeTest, ClearRunsEveryReleaseCallbackAndEmptiesTheQueue) {
    gReleased = 0;
    RenderItemQueue queue(kMemDefault);
    for (int32_t i = 0; i < 3; ++i) queue.node(queue.appendNode()).releaseCallback = &countRelease;
    queue.appendNode();
    queue.clear();
    EXPECT_EQ(gReleased, 3);
    EXPECT_EQ(queue.nodeCount(), 0);
    EXPECT_EQ(queue.producedCount, 0);
}

}  // namespace
}  // namespace engine::test
