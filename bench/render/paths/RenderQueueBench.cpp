/*
 * Times two ways of sorting the same pseudo-random render queue, sortDeferredEntries and
 * std::sort, with both reading one DeferredEntryOrder. The fixture fills a node array and an entry
 * array, where entry i points at node i. The order holds a raw pointer to those nodes, so the
 * fixture must outlive every sort and its nodes must not be resized. Each iteration copies the
 * untouched entries into a work vector with the clock stopped, then sorts that copy in place.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "drawing/nodes/RenderNode.h"
#include "render/paths/RenderQueueOrder.h"

namespace engine {
namespace {

// A scene-like queue: a few sort keys and queues, many materials, a tenth of
// the nodes statically batched, distances spread over two orders of size.
struct SortFixture {
    std::vector<RenderNode> nodes;
    std::vector<RenderQueueEntry> entries;
    explicit SortFixture(int32_t count) : nodes(static_cast<size_t>(count)), entries(static_cast<size_t>(count)) {
        uint32_t state = 7;
        // The shift drops the low eight bits, which are the weakest of this generator: the
        // multiplier and increment are both odd, so the lowest bit simply alternates and an
        // unshifted next() % 2 would too.
        auto next = [&state] {
            state = state * 1664525u + 1013904223u;
            return state >> 8;
        };
        for (int32_t i = 0; i < count; ++i) {
            RenderNode& node = nodes[static_cast<size_t>(i)];
            node.renderData.sortKey = next() % 2;
            node.renderData.combinedSubmeshCount = next() % 10 == 0 ? 4 : 0;
            node.renderData.combinedFirstSubmesh = static_cast<uint16_t>(next() % 4);
            node.renderData.lightmapIndexWord = next() % 3 == 0 ? 0xFFFFFFFFu : next() % 8;
            node.meshHandle = next() % 200;
            RenderQueueEntry& entry = entries[static_cast<size_t>(i)];
            entry.nodeIndex = static_cast<uint32_t>(i);
            entry.renderQueue = next() % 4 == 0 ? 2450 : 2000;
            entry.materialId = next() % 300;
            entry.subMesh = static_cast<uint16_t>(next() % 3);
            // Mesh handle above, sub-mesh in the low 16 bits: mesh 5 with sub-mesh 2 gives 5 *
            // 65536 + 2 = 327682.
            entry.batchKey = (node.meshHandle << 16) | entry.subMesh;
            entry.distanceKey = -static_cast<float>(next() % 100000) * 0.01f;
        }
    }
};

template <bool Ours>
void sortQueue(benchmark::State& state) {
    const SortFixture fixture(static_cast<int32_t>(state.range(0)));
    const DeferredEntryOrder order{1, fixture.nodes.data()};
    std::vector<RenderQueueEntry> work;
    for (auto _ : state) {
        state.PauseTiming();
        // Restored every time, since the sort works in place and a second pass would otherwise
        // measure already sorted input.
        work = fixture.entries;
        state.ResumeTiming();
        if constexpr (Ours) {
            sortDeferredEntries(work.data(), work.data() + work.size(), order);
        } else {
            std::sort(work.begin(), work.end(), [&order](const RenderQueueEntry& a, const RenderQueueEntry& b) {
                return compareDeferredEntries(order, a, b);
            });
        }
        benchmark::DoNotOptimize(work.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_DeferredIntrosort(benchmark::State& state) { sortQueue<true>(state); }
void BM_StdSortDeferredOrder(benchmark::State& state) { sortQueue<false>(state); }
BENCHMARK(BM_DeferredIntrosort)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StdSortDeferredOrder)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace engine
