// One-frame mesh draws: 10,000 requests taken from their pool, set up on one
// mesh (matrix, bounds, layer, shadow bits, the mesh's user link), queued on
// the frame's transient group and truncated (each destroyed and returned to
// its pool), beside bare FixedBlockPool allocate and release of 10,000 blocks
// of the same size. Goal: at most 3x the bare pool.

#include <benchmark/benchmark.h>

#include <vector>

#include "core/memory/FixedBlockPool.h"
#include "drawing/nodes/RendererRegistry.h"
#include "gfx/meshes/MeshAsset.h"
#include "render/StandaloneMeshDraw.h"

namespace {

using namespace engine;

constexpr int32_t kRequests = 10000;

void BM_StandaloneMeshRequests10000(benchmark::State& state) {
    MeshAsset mesh(kMemMesh, 0);
    const Vector3 positions[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    mesh.setVertices(positions, 3);
    Matrix4x4 at = Matrix4x4::identity();
    RendererRegistry* registry = getRendererRegistry();
    createStandaloneDrawPools();
    for (auto _ : state) {
        for (int32_t i = 0; i < kRequests; ++i) {
            at.m[12] = float(i);
            drawMeshStandalone(at, &mesh, 0, i & 31, 1, true, 0, nullptr);
        }
        benchmark::DoNotOptimize(registry->transientCount());
        registry->clearTransientGroup();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRequests);
    destroyStandaloneDrawPools();
    releaseRendererRegistry();
}
BENCHMARK(BM_StandaloneMeshRequests10000);

void BM_StandaloneFixedBlockPoolPeer(benchmark::State& state) {
    FixedBlockPool pool(0, "BenchPeer", sizeof(StandaloneMeshDraw), 64 * 1024, kMemPoolList,
                        alignof(StandaloneMeshDraw));
    std::vector<void*> blocks(kRequests);
    for (auto _ : state) {
        for (int32_t i = 0; i < kRequests; ++i) blocks[size_t(i)] = pool.allocateBlock();
        benchmark::DoNotOptimize(blocks.data());
        for (int32_t i = 0; i < kRequests; ++i) pool.release(blocks[size_t(i)]);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRequests);
}
BENCHMARK(BM_StandaloneFixedBlockPoolPeer);

}  // namespace
