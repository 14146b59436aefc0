// Filling a batch of 10,000 sprites (4 vertices, 6 indices each, every sprite
// through its own matrix with its packed colour) into mapped memory, as the
// batch chunks' jobs do, beside memcpy of the same output bytes (24-byte
// vertices and 16-bit indices) from ready-made copies (goal: <= 3x).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "renderers/sprites/SpriteQuadRenderer.h"

namespace engine {
namespace {

// Both benchmarks write the same number of vertex and index bytes into buffers allocated before
// timing, and report that total, so their throughput can be compared. The fill walks BatchInput
// sprite by sprite, moving one cursor through the vertices and another through the indices. All
// sprites share one quad; only the matrix and the packed colour differ.
constexpr int32_t kSprites = 10000;
constexpr uint32_t kVertices = 4;
constexpr uint32_t kIndices = 6;

struct BatchInput {
    SpriteGeometryData* geometry = nullptr;
    std::vector<Matrix4x4> matrices;
    std::vector<uint32_t> colors;
    BatchInput() : matrices(kSprites), colors(kSprites) {
        geometry = SpriteGeometryData::create();
        geometry->vertices.resize(kVertices);
        const float corners[4][2] = {{-0.5f, 0.5f}, {0.5f, 0.5f}, {-0.5f, -0.5f}, {0.5f, -0.5f}};
        for (uint32_t i = 0; i < kVertices; ++i)
            geometry->vertices[int32_t(i)] =
                SpriteVertex{Vector3(corners[i][0], corners[i][1], 0.0f), Vector2(corners[i][0] + 0.5f, corners[i][1] + 0.5f)};
        // Corners are ordered top left, top right, bottom left, bottom right. The two triangles
        // share the edge between corners 1 and 2 and wind the same way.
        static const uint16_t quad[kIndices] = {0, 1, 2, 2, 1, 3};
        geometry->indices.resize(kIndices);
        for (uint32_t i = 0; i < kIndices; ++i) geometry->indices[int32_t(i)] = quad[i];
        for (int32_t s = 0; s < kSprites; ++s) {
            Matrix4x4& m = matrices[size_t(s)];
            m = Matrix4x4::identity();
            // Uniform scale from 1.0 to 1.6 in seven steps, with positions on a grid 100 sprites
            // wide. Sprite 250 gets scale 1.5 (250 % 7 is 5) and lands at x 50, y 2.
            m.m[0] = 1.0f + float(s % 7) * 0.1f;
            m.m[5] = m.m[0];
            m.m[12] = float(s % 100);
            m.m[13] = float(s / 100);
            const float color[4] = {float(s % 255) / 255.0f, 0.5f, 0.25f, 1.0f};
            colors[size_t(s)] = packSpriteColor(color);
        }
    }
    // The destructor gives up the geometry taken in the constructor, so a BatchInput must not be
    // copied.
    ~BatchInput() { geometry->release(); }
};

// 10,000 sprites * 4 vertices * 24 bytes is 960,000 bytes; the indices below add 10,000 * 6 * 2,
// or 120,000.
constexpr size_t kVertexBytes = size_t(kSprites) * kVertices * kSpriteVertexStride;
constexpr size_t kIndexBytes = size_t(kSprites) * kIndices * sizeof(uint16_t);

void BM_SpriteBatch_Fill(benchmark::State& state) {
    const BatchInput input;
    std::vector<uint8_t> vertices(kVertexBytes);
    std::vector<uint16_t> indices(size_t(kSprites) * kIndices);
    for (auto _ : state) {
        uint8_t* out = vertices.data();
        uint16_t* outIndices = indices.data();
        // Vertex number of the next sprite within its batch, added to the quad's indices. It grows
        // by 4 a sprite and reaches 40,000 after the last one, so all 10,000 fit in one batch.
        uint32_t first = 0;
        for (int32_t s = 0; s < kSprites; ++s) {
            // 65535 vertices a batch: indices restart as a new batch would.
            if (first + kVertices > kSpriteBatchVertexLimit) first = 0;
            const uint32_t written = writeSpriteGeometry(*input.geometry, input.matrices[size_t(s)],
                                                         input.colors[size_t(s)], first, out, outIndices);
            // The vertex cursor follows the returned count, while the index cursor below always
            // moves by 6; a shape with another index count needs that step changed too.
            out += size_t(written) * kSpriteVertexStride;
            outIndices += kIndices;
            first += written;
        }
        benchmark::DoNotOptimize(vertices.data());
        benchmark::DoNotOptimize(indices.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kVertexBytes + kIndexBytes));
}
BENCHMARK(BM_SpriteBatch_Fill)->Unit(benchmark::kMicrosecond);

void BM_SpriteBatch_Memcpy(benchmark::State& state) {
    // The fill values are arbitrary, as memcpy costs the same for any content; only the sizes have
    // to match the sprite fill.
    std::vector<uint8_t> sourceVertices(kVertexBytes, 0x5A);
    std::vector<uint16_t> sourceIndices(size_t(kSprites) * kIndices, 3);
    std::vector<uint8_t> vertices(kVertexBytes);
    std::vector<uint16_t> indices(size_t(kSprites) * kIndices);
    for (auto _ : state) {
        std::memcpy(vertices.data(), sourceVertices.data(), kVertexBytes);
        std::memcpy(indices.data(), sourceIndices.data(), kIndexBytes);
        benchmark::DoNotOptimize(vertices.data());
        benchmark::DoNotOptimize(indices.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kVertexBytes + kIndexBytes));
}
BENCHMARK(BM_SpriteBatch_Memcpy)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace engine
