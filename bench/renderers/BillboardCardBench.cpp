// Filling 10,000 billboard cards (4 outline vertices, 6 indices each, every
// card with its own position and parameters) into mapped memory, as a batch's
// fill jobs do, beside memcpy of the same output bytes (36-byte vertices and
// 16-bit indices) from ready-made copies (goal: <= 2x).
#include <benchmark/benchmark.h>

#include <cstring>
#include <new>
#include <vector>

#include "core/memory/Memory.h"
#include "renderers/BillboardCardRenderer.h"

namespace engine {
namespace {

constexpr int32_t kCards = 10000;
constexpr int32_t kVertices = 4;
constexpr int32_t kIndices = 6;
constexpr size_t kStride = 36;
// 10,000 * 4 * 36 = 1,440,000 bytes. The size_t cast comes first so the whole product is computed
// in that type.
constexpr size_t kVertexBytes = size_t(kCards) * kVertices * kStride;
// A count of indices, not bytes: 60,000 indices take 120,000 bytes, hence the factor of 2 wherever
// bytes are needed. The 40,000 vertices of the batch stay within the range of a 16-bit index.
constexpr size_t kIndexCount = size_t(kCards) * kIndices;

// One card description shared by all instances through a raw pointer, so the instances are usable
// only while this object lives.
struct CardInput {
    BillboardCardData* data = nullptr;
    std::vector<BillboardCardInstance> instances;
    CardInput() : instances(kCards) {
        void* block = memAllocateSimple(sizeof(BillboardCardData), kMemDefault, 16, ENGINE_MEM_SITE);
        // Built in place in a block from the engine's allocator, so the destructor hands it back
        // through release with the same memory label rather than with delete.
        data = new (block) BillboardCardData(kMemDefault);
        const Vector2 outline[kVertices] = {{-0.5f, 0.0f}, {0.5f, 0.0f}, {0.5f, 1.0f}, {-0.5f, 1.0f}};
        data->outlineVertices.resize(kVertices);
        for (int32_t i = 0; i < kVertices; ++i) data->outlineVertices[i] = outline[i];
        // Two triangles that share the diagonal from corner 0 to corner 2.
        static const uint16_t quad[kIndices] = {0, 1, 2, 0, 2, 3};
        data->outlineIndices.resize(kIndices);
        for (int32_t i = 0; i < kIndices; ++i) data->outlineIndices[i] = quad[i];
        for (int32_t c = 0; c < kCards; ++c) {
            BillboardCardInstance& instance = instances[size_t(c)];
            instance.data = data;
            // Cards stand on a 100 by 100 grid: card 234 is at x = 34, z = 2.
            instance.position = Vector3(float(c % 100), 0.0f, float(c / 100));
            instance.widthScale = 1.0f + float(c % 7) * 0.1f;
            instance.heightScale = 2.0f;
            // Runs from 0 to 6.27, just under a full turn in radians, so the cards differ in
            // rotation as well as place and width.
            instance.yaw = float(c % 628) * 0.01f;
        }
    }
    ~CardInput() { data->release(kMemDefault); }
};

void BM_BillboardCards_Fill(benchmark::State& state) {
    const CardInput input;
    std::vector<uint8_t> vertices(kVertexBytes);
    std::vector<uint16_t> indices(kIndexCount);
    for (auto _ : state) {
        // Every iteration overwrites the same two buffers, which were allocated before the loop,
        // so allocation is not timed.
        fillCardGeometry(vertices.data(), indices.data(), *input.data, input.instances.data(), 0, kCards, 0);
        benchmark::DoNotOptimize(vertices.data());
        benchmark::DoNotOptimize(indices.data());
        benchmark::ClobberMemory();
    }
    // The same byte total as the memcpy benchmark, 1,560,000 per iteration, which makes the two
    // throughput figures directly comparable.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kVertexBytes + kIndexCount * 2));
}
BENCHMARK(BM_BillboardCards_Fill)->Unit(benchmark::kMicrosecond);

void BM_BillboardCards_Memcpy(benchmark::State& state) {
    // The fill values do not matter, because the copy never interprets them. Only the sizes have
    // to match the output of the card fill.
    std::vector<uint8_t> sourceVertices(kVertexBytes, 0x5A);
    std::vector<uint16_t> sourceIndices(kIndexCount, 3);
    std::vector<uint8_t> vertices(kVertexBytes);
    std::vector<uint16_t> indices(kIndexCount);
    for (auto _ : state) {
        std::memcpy(vertices.data(), sourceVertices.data(), kVertexBytes);
        std::memcpy(indices.data(), sourceIndices.data(), kIndexCount * 2);
        benchmark::DoNotOptimize(vertices.data());
        benchmark::DoNotOptimize(indices.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kVertexBytes + kIndexCount * 2));
}
BENCHMARK(BM_BillboardCards_Memcpy)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace engine
