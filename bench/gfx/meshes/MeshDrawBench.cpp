// Drawing-side geometry costs beside the plain code that does the same work:
// a declaration-cache hit beside a shared mutex over a map, per-frame geometry
// cycles beside a bump allocator, and the batching transform beside a glm loop
// of the same double-precision products.

#include <benchmark/benchmark.h>

#include <cstring>
#include <glm/glm.hpp>
#include <map>
#include <mutex>
#include <random>
#include <shared_mutex>
#include <vector>

#include "gfx/device/DeviceSlots.h"
#include "gfx/device/null/NullDevice.h"
#include "gfx/meshes/BatchTransform.h"
#include "gfx/meshes/GeometryBufferFrame.h"
#include "gfx/meshes/GeometryBufferPool.h"
#include "gfx/meshes/MeshAsset.h"
#include "gfx/meshes/VertexDeclarationCache.h"

namespace engine {
namespace {

// ---- Declaration-cache hit ----

constexpr uint32_t kDeclarationMasks = 8;

// Both declaration benchmarks share this fixture. The constructor puts the same eight declarations
// into the engine cache and into the peer map under the same keys, so the timed loops measure hits
// only.
struct DeclarationFixture {
    DeclarationFixture() {
        setCurrentGraphicsDevice(&device);
        VertexDeclarationCache::createIfMissing();
        VertexLayout layout{};
        computeChannelOffsets(0x1Fu, defaultChannelFormats, layout);
        entry = getVertexDeclarationCache()->findOrInsertLayout(layout);
        // The keys are the odd numbers 1 to 15: m = 0 gives 1, m = 3 gives 7 and m = 7 gives 15.
        // Bit 0 is set in each one. The benchmarks build their keys with the same expression, so a
        // change here must be made there too.
        for (uint32_t m = 0; m < kDeclarationMasks; ++m) {
            DeviceVertexDeclaration* d = VertexDeclarationCache::getOrCreate(entry, 1u | (m << 1), nullptr);
            peer.emplace(uint64_t(1u | (m << 1)), d);
        }
        // The timed lookups run after the current device has been cleared, so they must ask only
        // for keys that were filled in above.
        setCurrentGraphicsDevice(nullptr);
    }
    NullDevice device{0};
    VertexLayoutEntry* entry = nullptr;
    std::shared_mutex peerLock;
    // Borrowed pointers: the map frees nothing when it goes.
    std::map<uint64_t, DeviceVertexDeclaration*> peer;
};

// The fixture is built on the first call and lives until the program exits. Initialisation of a
// local static is guarded by the language, so eight benchmark threads may arrive here together.
DeclarationFixture& declarations() {
    static DeclarationFixture fixture;
    return fixture;
}

void BM_DeclarationCacheHit(benchmark::State& state) {
    DeclarationFixture& f = declarations();
    // Starting at the thread index spreads the threads over different keys. Thread 0 looks up mask
    // 1 first, while thread 7 wraps round to mask 0.
    uint32_t m = uint32_t(state.thread_index());
    for (auto _ : state) {
        // The AND replaces a modulo and works only while kDeclarationMasks is a power of two.
        m = (m + 1) & (kDeclarationMasks - 1);
        benchmark::DoNotOptimize(VertexDeclarationCache::getOrCreate(f.entry, 1u | (m << 1), nullptr));
    }
}
BENCHMARK(BM_DeclarationCacheHit)->Threads(1)->Threads(8)->UseRealTime();

void BM_SharedMutexMapHit(benchmark::State& state) {
    DeclarationFixture& f = declarations();
    uint32_t m = uint32_t(state.thread_index());
    for (auto _ : state) {
        m = (m + 1) & (kDeclarationMasks - 1);
        // The lock is taken and released once per lookup, as a reader of a live map would have to
        // do, although nothing writes to the map after the fixture is built.
        std::shared_lock<std::shared_mutex> hold(f.peerLock);
        // The result of find is dereferenced without a check against end because m stays within 0
        // to 7 and all those keys were inserted.
        benchmark::DoNotOptimize(f.peer.find(uint64_t(1u | (m << 1)))->second);
    }
}
BENCHMARK(BM_SharedMutexMapHit)->Threads(1)->Threads(8)->UseRealTime();

// ---- Per-frame geometry ----

constexpr int32_t kCycles = 10000;
// One cycle writes 4 * 24 = 96 vertex bytes and 6 * 2 = 12 index bytes, so a frame of 10,000
// cycles writes 960,000 and 120,000 bytes.
constexpr uint32_t kStride = 24;
constexpr uint32_t kVertices = 4;
constexpr uint32_t kIndices = 6;

void writeGeometry(uint8_t* vertices, uint16_t* indices, uint32_t seed) {
    // The cast keeps the low byte, so the pattern wraps: seed 250 with i = 10 stores 4.
    for (uint32_t i = 0; i < kVertices * kStride; ++i) vertices[i] = uint8_t(seed + i);
    static constexpr uint16_t kQuad[kIndices] = {0, 1, 2, 0, 2, 3};
    std::memcpy(indices, kQuad, sizeof kQuad);
}

void BM_GeometryPoolCycles(benchmark::State& state) {
    NullDevice device(0);
    setCurrentGraphicsDevice(&device);
    {
        // The inner block ends the pool's life before the device releases its base resources and
        // stops being the current one.
        DeviceGeometryBufferPool pool(&device, 2, 64 * 1024, 16 * 1024);
        const uint32_t mask = 1u;
        for (auto _ : state) {
            // The global frame is advanced first, so that the pool receives the number of the new
            // frame.
            beginGeometryBufferFrame();
            pool.beginFrame(geometryBufferFrameNumber());
            for (int32_t c = 0; c < kCycles; ++c) {
                GeometryChunk handle;
                pool.beginChunk(kStride, kVertices, kIndices, kTopologyTriangles, handle);
                writeGeometry(handle.vertexPointer, handle.indexPointer, uint32_t(c));
                pool.endChunk(handle, kVertices, kIndices);
                pool.drawChunk(handle, &mask, mask, nullptr, nullptr, 0);
            }
        }
    }
    device.releaseBaseResources();
    setCurrentGraphicsDevice(nullptr);
    state.SetItemsProcessed(state.iterations() * kCycles);
}
BENCHMARK(BM_GeometryPoolCycles);

// The same bytes bumped into two growing arrays, each draw kept as a range.
void BM_BumpAllocatorCycles(benchmark::State& state) {
    std::vector<uint8_t> vertexBytes;
    std::vector<uint16_t> indexWords;
    std::vector<DrawRange> draws;
    for (auto _ : state) {
        vertexBytes.clear();
        indexWords.clear();
        draws.clear();
        for (int32_t c = 0; c < kCycles; ++c) {
            const size_t vertexAt = vertexBytes.size();
            const size_t indexAt = indexWords.size();
            // Storage is grown before data() is read, because resize may move the array. It also
            // zeroes the new bytes, which is part of this side's cost; clear keeps the capacity,
            // so later frames need no reallocation.
            vertexBytes.resize(vertexAt + kVertices * kStride);
            indexWords.resize(indexAt + kIndices);
            writeGeometry(vertexBytes.data() + vertexAt, indexWords.data() + indexAt, uint32_t(c));
            DrawRange range;
            // Indices count from 0 within each quad, so the draw needs both a byte offset and a
            // base vertex. In cycle 2, indexAt is 12 and vertexAt is 192, which gives byte 24 and
            // base vertex 8.
            range.firstIndexByte = int32_t(indexAt * 2);
            range.indexCount = kIndices;
            range.baseVertex = int32_t(vertexAt / kStride);
            range.vertexCount = kVertices;
            draws.push_back(range);
        }
        benchmark::DoNotOptimize(draws.data());
    }
    state.SetItemsProcessed(state.iterations() * kCycles);
}
BENCHMARK(BM_BumpAllocatorCycles);

// ---- Batching transform ----

constexpr uint32_t kBatchVertices = 100000;

struct BatchFixture {
    BatchFixture() : source(kBatchVertices * 6), out(kBatchVertices * 6) {
        // The fixed seed gives both transform benchmarks the same vertices and matrix.
        std::mt19937 random(7);
        std::uniform_real_distribution<float> value(-2.0f, 2.0f);
        for (float& f : source) f = value(random);
        for (int32_t i = 0; i < 16; ++i) matrix.m[i] = value(random);
        // The matrix is stored by columns, so elements 3, 7, 11 and 15 form the bottom row.
        // Setting them to 0, 0, 0, 1 makes it affine, and no perspective divide is needed.
        matrix.m[3] = matrix.m[7] = matrix.m[11] = 0.0f;
        matrix.m[15] = 1.0f;
    }
    std::vector<float> source;
    std::vector<float> out;
    Matrix4x4 matrix;
};

void BM_BatchTransformPN(benchmark::State& state) {
    BatchFixture f;
    for (auto _ : state) {
        transformVerticesForBatching(reinterpret_cast<uint8_t*>(f.out.data()), f.matrix, kBatchVertices,
                                     reinterpret_cast<const uint8_t*>(f.source.data()), 12, -1, 24, nullptr, 0, 0, 0);
        benchmark::DoNotOptimize(f.out.data());
    }
    state.SetItemsProcessed(state.iterations() * kBatchVertices);
}
BENCHMARK(BM_BatchTransformPN);

void BM_GlmDoubleTransformPN(benchmark::State& state) {
    BatchFixture f;
    for (auto _ : state) {
        glm::dmat4 m;
        for (int32_t c = 0; c < 4; ++c) {
            for (int32_t r = 0; r < 4; ++r) m[c][r] = f.matrix.m[4 * c + r];
        }
        const glm::dmat4x3 affine(m);  // three rows: the products the kernel sums
        // The 3x3 part leaves out the translation, so normals are only rotated, scaled and
        // sheared. They are not renormalised afterwards.
        const glm::dmat3 n(m);
        const float* in = f.source.data();
        float* o = f.out.data();
        for (uint32_t i = 0; i < kBatchVertices; ++i, in += 6, o += 6) {
            // The w of 1.0 brings in the translation column. Sums are kept in double and rounded
            // to float only when stored.
            const glm::dvec3 p = affine * glm::dvec4(in[0], in[1], in[2], 1.0);
            const glm::dvec3 v = n * glm::dvec3(in[3], in[4], in[5]);
            o[0] = float(p.x);
            o[1] = float(p.y);
            o[2] = float(p.z);
            o[3] = float(v.x);
            o[4] = float(v.y);
            o[5] = float(v.z);
        }
        benchmark::DoNotOptimize(f.out.data());
    }
    state.SetItemsProcessed(state.iterations() * kBatchVertices);
}
BENCHMARK(BM_GlmDoubleTransformPN);

}  // namespace
}  // namespace engine
