// The device's on-the-fly geometry beside the plain code doing the same work:
// immediate vertices beside memcpy of the same 88-byte records, and a dynamic
// batch of 64 meshes of 300 vertices (on the device thread, and filled by
// geometry jobs on the workers) beside a glm loop of the same double-precision
// products with the same rebased index copy.

#include <benchmark/benchmark.h>

#include <cstring>
#include <glm/glm.hpp>
#include <random>
#include <vector>

#include "core/threads/JobScheduler.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/null/NullDevice.h"
#include "gfx/meshes/BatchTransform.h"
#include "gfx/meshes/GeometryBufferFrame.h"
#include "gfx/meshes/GeometryBufferPool.h"
#include "gfx/meshes/VertexDeclarationCache.h"

namespace engine {
namespace {

// A null device with the device-backed pool, a new geometry frame per iteration.
struct PoolDevice {
    // The factory is installed before the pool is asked for, because the static_cast below is
    // unchecked and holds only if the device hands back a DeviceGeometryBufferPool.
    PoolDevice() {
        installGeometryBufferPoolFactory();
        VertexDeclarationCache::createIfMissing();
        setCurrentGraphicsDevice(&device);
        pool = static_cast<DeviceGeometryBufferPool*>(device.getDynamicGeometryBuffer());
    }
    // Resources go back while this device is still the current one. The slot is then cleared
    // before the device member is destroyed, so it never points at a dead object.
    ~PoolDevice() {
        device.releaseBaseResources();
        setCurrentGraphicsDevice(nullptr);
    }
    // The global frame number advances first. Read the other way round, the pool would be given
    // the number of the frame before.
    void nextFrame() {
        beginGeometryBufferFrame();
        pool->beginFrame(geometryBufferFrameNumber());
    }
    NullDevice device{0};
    // Borrowed from the device, which is declared above it and so is already built when the
    // constructor body fetches the pool.
    DeviceGeometryBufferPool* pool = nullptr;
};

// ---- Immediate vertices ----

constexpr int32_t kImmediateVertices = 768 * 8;

void BM_ImmediateVertices(benchmark::State& state) {
    PoolDevice f;
    for (auto _ : state) {
        f.nextFrame();
        f.device.immediateBegin(kPrimitiveTriangles, nullptr);
        f.device.immediateColor(1.0f, 0.5f, 0.25f, 1.0f);
        for (int32_t i = 0; i < kImmediateVertices; ++i)
            f.device.immediateVertex(float(i), 1.0f, 2.0f);
        f.device.immediateEnd();
    }
    state.SetItemsProcessed(state.iterations() * kImmediateVertices);
}
BENCHMARK(BM_ImmediateVertices);

// The same records: the position set, 88 bytes copied, into memory of the same size.
void BM_MemcpyImmediateRecords(benchmark::State& state) {
    // Room for 768 records of 88 bytes, 67,584 bytes in all, which one iteration fills eight times
    // over.
    std::vector<uint8_t> out(size_t(768) * sizeof(ImmediateVertex));
    ImmediateVertex current;
    current.color[1] = 0.5f;
    for (auto _ : state) {
        uint8_t* write = out.data();
        for (int32_t i = 0; i < kImmediateVertices; ++i) {
            // Back to the start after every 768 records: vertex 768 lands where vertex 0 did.
            // Without this the cursor would run off the end of the buffer.
            if (i % 768 == 0) write = out.data();
            current.position[0] = float(i);
            current.position[1] = 1.0f;
            current.position[2] = 2.0f;
            std::memcpy(write, &current, sizeof current);
            write += sizeof current;
        }
        // The bytes are never read, so these two calls keep the compiler from dropping the copies.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kImmediateVertices);
}
BENCHMARK(BM_MemcpyImmediateRecords);

// ---- Dynamic batch of 64 x 300 vertices ----

constexpr uint32_t kMeshes = 64;
// 64 meshes of 300 make 19,200 vertices, so the rebased indices still fit into 16 bits.
constexpr uint32_t kMeshVertices = 300;
constexpr uint32_t kMeshIndices = 600;
// Six floats per vertex: a position, then a second vector at byte 12.
constexpr uint32_t kPNStride = 24;

struct BatchFixture {
    BatchFixture() : vertices(kMeshVertices * 6), indices(kMeshIndices) {
        // The fixed seed gives each benchmark that builds this fixture the same vertices.
        std::mt19937 random(7);
        std::uniform_real_distribution<float> value(-2.0f, 2.0f);
        for (float& v : vertices)
            v = value(random);
        for (uint32_t i = 0; i < kMeshIndices; ++i)
            indices[i] = uint16_t(i % kMeshVertices);
        // Mesh k is scaled by 1 + 0.01k along x and moved by k along x. Mesh 10 takes x = 1 to 1.1
        // + 10 = 11.1.
        for (uint32_t k = 0; k < kMeshes; ++k) {
            Matrix4x4& m = matrices.emplace_back();
            m.setIdentity();
            m.m[0] = 1.0f + 0.01f * float(k);
            m.m[12] = float(k);
        }
    }
    std::vector<float> vertices;
    std::vector<uint16_t> indices;
    std::vector<Matrix4x4> matrices;
};

// Adapts the transform to the batch callback's argument order and ignores the unnamed fifth
// argument. The 12 is the byte offset of the second vector, the same floats the glm loop reads
// from in[3].
uint8_t* copyTransformed(uint8_t* out, const uint8_t* source, uint32_t count, uint32_t stride, uint32_t,
                         const Matrix4x4& m) {
    return transformVerticesForBatching(out, m, count, source, 12, -1, stride, nullptr, 0, 0, 0);
}

void BM_DynamicBatch64x300(benchmark::State& state) {
    PoolDevice f;
    BatchFixture b;
    // Set through a free function and not on the device, so it does not end with the PoolDevice.
    // It has to be in place before chunks are added and is reset after the loop.
    setBatchVertexCopyFunction(&copyTransformed);
    const auto* source = reinterpret_cast<const uint8_t*>(b.vertices.data());
    for (auto _ : state) {
        f.nextFrame();
        // The totals announced here, 19,200 vertices and 38,400 indices, are exactly what the 64
        // chunks below add up to.
        f.device.beginDynamicBatch(0x3, 0x3, kPNStride, nullptr, kMeshes * kMeshVertices, kMeshes * kMeshIndices,
                                   kPrimitiveTriangles);
        for (uint32_t k = 0; k < kMeshes; ++k) {
            f.device.addDynamicBatchChunk(kMeshVertices, source, 0, 0, b.indices.data(), kMeshIndices, &b.matrices[k]);
        }
        benchmark::DoNotOptimize(f.device.endDynamicBatch(0));
    }
    setBatchVertexCopyFunction(nullptr);
    state.SetItemsProcessed(state.iterations() * kMeshes * kMeshVertices);
}
BENCHMARK(BM_DynamicBatch64x300);

// The list must stay the first member: the job is scheduled with the address of the list, and
// fillJobChunk casts that same address back to a JobData.
struct JobData {
    GeometryJobChunkList list;
    const BatchFixture* batch;
};

// Fills one mesh. The index picks both the chunk and the matrix, so calls with different indices
// write to different chunks and only read the shared fixture.
void fillJobChunk(void* data, uint32_t index) {
    auto* job = static_cast<JobData*>(data);
    GeometryJobChunk& chunk = job->list.chunks[index];
    transformVerticesForBatching(chunk.vertexPointer, job->batch->matrices[index], kMeshVertices,
                                 reinterpret_cast<const uint8_t*>(job->batch->vertices.data()), 12, -1, kPNStride,
                                 nullptr, 0, 0, 0);
    // Moves the mesh's indices to its place in the joint vertex range: in chunk 2 the base is 600
    // and index 5 becomes 605. The highest result is 63 * 300 + 299 = 19,199.
    const uint16_t base = uint16_t(index * kMeshVertices);
    for (uint32_t i = 0; i < kMeshIndices; ++i)
        chunk.indexPointer[i] = uint16_t(job->batch->indices[i] + base);
}

void BM_GeometryJobs64x300(benchmark::State& state) {
    // The scheduler is made before the device, and the inner braces destroy the device before the
    // scheduler goes. The argument is the worker count, 1 or 4.
    createJobScheduler(nullptr, "bench-geometry", int32_t(state.range(0)));
    {
        PoolDevice f;
        BatchFixture b;
        std::vector<GeometryJobChunk> chunks(kMeshes);
        for (auto _ : state) {
            f.nextFrame();
            // Each frame starts from null pointers, so no address from the frame before is carried
            // over. They must be set by the time fillJobChunk writes through them.
            for (GeometryJobChunk& chunk : chunks)
                chunk = GeometryJobChunk{nullptr, nullptr, kMeshVertices, kMeshIndices, kPNStride};
            JobData job{{chunks.data(), kMeshes, f.device.allocateGeometryJobHandle()}, &b};
            GeometryChunk chunk;
            f.device.scheduleGeometryJob(&fillJobChunk, nullptr, &job.list, kMeshes, kPrimitiveTriangles, &chunk);
            // The job data lives on this iteration's stack and the workers reach it by pointer, so
            // the job is finished before the scope closes.
            f.device.finishGeometryJob(job.list.slotId);
        }
        state.SetItemsProcessed(state.iterations() * kMeshes * kMeshVertices);
    }
    destroyJobScheduler();
}
// Wall-clock time, since the filling happens on worker threads and the CPU time of the benchmark
// thread would leave it out.
BENCHMARK(BM_GeometryJobs64x300)->Arg(1)->Arg(4)->UseRealTime();

void BM_GlmBatch64x300(benchmark::State& state) {
    BatchFixture b;
    std::vector<float> out(size_t(kMeshes) * kMeshVertices * 6);
    std::vector<uint16_t> outIndices(size_t(kMeshes) * kMeshIndices);
    for (auto _ : state) {
        float* o = out.data();
        uint16_t* oi = outIndices.data();
        for (uint32_t k = 0; k < kMeshes; ++k) {
            glm::dmat4 m;
            // The engine matrix is stored column by column, so element 12 is column 3, row 0: the
            // x translation.
            for (int32_t c = 0; c < 4; ++c) {
                for (int32_t r = 0; r < 4; ++r)
                    m[c][r] = b.matrices[k].m[4 * c + r];
            }
            // The 4x3 matrix drops the bottom row and, with w = 1, adds the translation. The 3x3
            // matrix leaves the translation out, and its result is not normalised.
            const glm::dmat4x3 affine(m);
            const glm::dmat3 n(m);
            const float* in = b.vertices.data();
            for (uint32_t i = 0; i < kMeshVertices; ++i, in += 6, o += 6) {
                const glm::dvec3 p = affine * glm::dvec4(in[0], in[1], in[2], 1.0);
                const glm::dvec3 v = n * glm::dvec3(in[3], in[4], in[5]);
                o[0] = float(p.x);
                o[1] = float(p.y);
                o[2] = float(p.z);
                o[3] = float(v.x);
                o[4] = float(v.y);
                o[5] = float(v.z);
            }
            const uint16_t base = uint16_t(k * kMeshVertices);
            for (uint32_t i = 0; i < kMeshIndices; ++i)
                *oi++ = uint16_t(b.indices[i] + base);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::DoNotOptimize(outIndices.data());
    }
    state.SetItemsProcessed(state.iterations() * kMeshes * kMeshVertices);
}
BENCHMARK(BM_GlmBatch64x300);

}  // namespace
}  // namespace engine
