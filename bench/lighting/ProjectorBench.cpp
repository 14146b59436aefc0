// A projector's receivers: the scan of 10,000 queued render nodes (kind,
// ignored layers, world box against the projector's six planes) beside a
// hand-written scalar loop doing the same tests on the same nodes' boxes.
// Goal: at most 1.2x the loop.

#include <benchmark/benchmark.h>

#include <cmath>

#include "core/containers/DynamicArray.h"
#include "drawing/nodes/RenderItemQueue.h"
#include "drawing/nodes/RenderNode.h"
#include "lighting/lights/ProjectorNodes.h"
#include "math/Bounds.h"

namespace {

using namespace engine;

// Fills the 100 x 100 grid of boxes built below exactly once; a larger count would wrap round and
// stack boxes on the same places.
constexpr int32_t kNodes = 10000;

struct ReceiverInputs {
    ReceiverInputs() {
        queue.resize(kNodes);
        for (int32_t i = 0; i < kNodes; ++i) {
            RenderNode& node = queue.node(i);
            node.layer = i % 8;
            node.renderData.worldBounds =
                AABB{Vector3(float(i % 100) - 50.0f, float((i / 100) % 100) - 50.0f, 5.0f), Vector3(0.5f, 0.5f, 0.5f)};
        }
        // A box-shaped volume -20..20 in x and y, 0..10 in z.
        const float limits[6][4] = {{1, 0, 0, 20}, {-1, 0, 0, 20}, {0, 1, 0, 20},
                                    {0, -1, 0, 20}, {0, 0, 1, 0},  {0, 0, -1, 10}};
        // Normals face inward, so a point is inside when dot(normal, point) + distance is not
        // negative: the last plane gives -z + 10, which holds up to z = 10.
        for (int32_t p = 0; p < 6; ++p) {
            planes[p].normal = Vector3(limits[p][0], limits[p][1], limits[p][2]);
            planes[p].distance = limits[p][3];
        }
    }
    RenderItemQueue queue{kMemRenderRecords};
    Plane planes[6];
    // Bit 3 drops the nodes with i % 8 == 3, an eighth of the queue.
    const uint32_t ignoredLayers = 1u << 3;
};

// Built on the first call, which both benchmarks make ahead of their timed loops, so setup is not
// measured and both scan the same nodes.
ReceiverInputs& inputs() {
    static ReceiverInputs made;
    return made;
}

void BM_ProjectorReceivers10000(benchmark::State& state) {
    ReceiverInputs& in = inputs();
    DynamicArray<int32_t> receivers(kMemFrame);
    for (auto _ : state) {
        receivers.clear();
        collectProjectorReceivers(in.queue, kNodes, in.planes, in.ignoredLayers, receivers);
        benchmark::DoNotOptimize(receivers.data());
    }
    // Count from the last iteration. It should equal the peer's counter, or the two timings are
    // not for the same result.
    state.counters["receivers"] = double(receivers.size());
    state.SetItemsProcessed(int64_t(state.iterations()) * kNodes);
}
BENCHMARK(BM_ProjectorReceivers10000);

void BM_ProjectorReceiversScalarLoopPeer(benchmark::State& state) {
    ReceiverInputs& in = inputs();
    DynamicArray<int32_t> receivers(kMemFrame);
    for (auto _ : state) {
        receivers.clear();
        for (int32_t i = 0; i < kNodes; ++i) {
            const RenderNode& node = in.queue.node(i);
            if (node.nodeKind == 1) continue;
            // The mask keeps the shift below the 32 bits of the operand.
            if ((in.ignoredLayers & (1u << (node.layer & 31))) != 0) continue;
            const AABB& box = node.renderData.worldBounds;
            bool behind = false;
            for (const Plane& plane : in.planes) {
                const Vector3& n = plane.normal;
                // Half the box's extent along the plane normal, 0.5 for these axis-aligned planes.
                const float radius =
                    std::fabs(n.x) * box.extent.x + std::fabs(n.y) * box.extent.y + std::fabs(n.z) * box.extent.z;
                // Behind only when even the nearest corner is outside: against x >= -20 a centre
                // at -21 gives -0.5 and is dropped, while -20 gives 0.5 and stays. All six planes
                // are evaluated, with no early exit.
                behind |= n.x * box.center.x + n.y * box.center.y + n.z * box.center.z + plane.distance + radius < 0.0f;
            }
            // The box test passes 41 x 41 = 1,681 nodes, and the layer test takes 205 of those
            // away.
            if (!behind) receivers.push_back(i);
        }
        benchmark::DoNotOptimize(receivers.data());
    }
    state.counters["receivers"] = double(receivers.size());
    state.SetItemsProcessed(int64_t(state.iterations()) * kNodes);
}
BENCHMARK(BM_ProjectorReceiversScalarLoopPeer);

}  // namespace
