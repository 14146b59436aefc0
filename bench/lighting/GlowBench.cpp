// Glow vertices: the strips of 10,000 glows in view (157 batches of up to 64,
// one geometry job each) written by the glow pass's job function, on 8
// threads at work beside 1 (see core/ThreadsAtWork.h): goal at least 5x faster. And the same fill on one thread
// beside memcpy of the 5,040,000 bytes it writes: goal at most 3x the copy.

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "core/ThreadsAtWork.h"
#include "core/threads/JobScheduler.h"
#include "lighting/effects/GlowManager.h"
#include "lighting/effects/GlowStrips.h"

namespace {

using namespace engine;

constexpr int32_t kGlows = 10000;
constexpr int32_t kBatches = (kGlows + kGlowsPerBatch - 1) / kGlowsPerBatch;
constexpr size_t kGlowBytes = size_t(kGlows) * kGlowStripVertexCount * sizeof(GlowVertex);

struct GlowInputs {
    GlowInputs() : batches(kBatches), chunks(kBatches), vertices(size_t(kGlows) * kGlowStripVertexCount),
                   source(kGlowBytes, 0x5A) {
        DynamicArray<GlowEntry> entries(kMemDefault);
        for (int32_t i = 0; i < kGlows; ++i) {
            GlowEntry& glow = entries.emplace_back();
            // Depths from 1 to 3 sizes: faded and full glows both.
            glow.size = 0.5f + float(i % 4) * 0.25f;
            glow.position = Vector3{float(i % 100) - 50.0f, float(i / 100) - 50.0f, -glow.size * (1.0f + float(i % 9) * 0.25f)};
            glow.color = 0xff406080u + uint32_t(i);
            glow.layerMask = 1;
        }
        int32_t count = 0;
        collectGlowBatches(entries, Matrix4x4::identity(), 1, Vector3{0, 0, 0}, false, batches.data(), kBatches,
                           count);
        size_t offset = 0;
        for (int32_t b = 0; b < kBatches; ++b) {
            chunks[size_t(b)].vertexPointer = reinterpret_cast<uint8_t*>(vertices.data() + offset);
            chunks[size_t(b)].vertexCount = uint32_t(batches[size_t(b)].count * kGlowStripVertexCount);
            chunks[size_t(b)].vertexStride = sizeof(GlowVertex);
            offset += size_t(batches[size_t(b)].count) * kGlowStripVertexCount;
        }
        block.list = GeometryJobChunkList{chunks.data(), uint32_t(kBatches), 0};
        block.batches = batches.data();
        block.linearSpace = true;
    }
    std::vector<GlowBatch> batches;
    std::vector<GeometryJobChunk> chunks;
    std::vector<GlowVertex> vertices;
    std::vector<uint8_t> source;
    GlowJobBlock block;
};

GlowInputs& inputs() {
    static GlowInputs made;
    return made;
}

// All batches through the job function on Arg(0) threads at work, one job per
// batch; on one thread the jobs run in turn on the calling thread.
void BM_GlowJobs10000(benchmark::State& state) {
    GlowInputs& in = inputs();
    ThreadsAtWork threads(state.range(0), "Glow Bench");
    for (auto _ : state) {
        if (threads.scheduled()) {
            JobFence fence;
            scheduleJobForEach(fence, &buildGlowGeometryJob, &in.block, uint32_t(kBatches));
            waitForJobAndClear(fence);
        } else {
            for (uint32_t batch = 0; batch < uint32_t(kBatches); ++batch) buildGlowGeometryJob(&in.block, batch);
        }
        benchmark::DoNotOptimize(in.vertices.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kGlowBytes));
}
BENCHMARK(BM_GlowJobs10000)->ArgName("threads")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime();

// The same fill on the calling thread, batch after batch.
void BM_GlowVerticesFill10000(benchmark::State& state) {
    GlowInputs& in = inputs();
    for (auto _ : state) {
        for (uint32_t b = 0; b < uint32_t(kBatches); ++b) buildGlowGeometryJob(&in.block, b);
        benchmark::DoNotOptimize(in.vertices.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kGlowBytes));
}
BENCHMARK(BM_GlowVerticesFill10000);

void BM_GlowVerticesMemcpyPeer(benchmark::State& state) {
    GlowInputs& in = inputs();
    for (auto _ : state) {
        std::memcpy(in.vertices.data(), in.source.data(), kGlowBytes);
        benchmark::DoNotOptimize(in.vertices.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kGlowBytes));
}
BENCHMARK(BM_GlowVerticesMemcpyPeer);

}  // namespace
