// Batched and instanced drawing beside glm doing the same work on the same
// data: a dynamic batch of 64 meshes of 300 vertices (positions and normals,
// 300 triangle-list indices each) drawn into plain memory, inline and on three
// workers, and a run of 10,000 cube-sized meshes (24 vertices, 36 indices:
// the per-object cost of collecting them into batches dominates), inline and
// on eight workers, each beside a glm loop of the same double-precision
// matrix x vector products and the same index rebasing; the instance values of 256 objects
// (matrices, their affine inverses, stepped fades) beside the same copies with
// glm::affineInverse.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_inverse.hpp>
#include <random>
#include <vector>

#include "core/threads/JobScheduler.h"
#include "drawing/nodes/RenderNode.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/null/NullDevice.h"
#include "gfx/device/properties/PropertyTable.h"
#include "gfx/device/shaders/GpuProgramParameters.h"
#include "gfx/device/shaders/InstancedDrawing.h"
#include "gfx/meshes/MeshAsset.h"
#include "gfx/meshes/VertexDeclarationCache.h"
#include "objects/entities/EngineClasses.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "renderers/DrawBatching.h"
#include "renderers/MeshDrawData.h"
#include "renderers/RendererClasses.h"
#include "renderers/RigidMeshRenderer.h"

namespace engine {
namespace {

// Two BatchWorld objects hold a mesh, its render nodes and a run over them; runDynamicBatch hands
// these to drawBatchedMeshRenderers, while runGlmBatchLoop walks the same nodes and vertex bytes
// by hand. The device behind the batch writes geometry into vectors and draws nothing.
// InstanceWorld plays the same part for instance values, with a layout, 256 sources and one table
// that is refilled on each pass. The worlds are function-local statics built before the timed loop
// starts. A BatchWorld leaves the current device null, so whoever batches has to set it first and
// clear it afterwards.
constexpr int32_t kMeshes = 64;
constexpr uint32_t kVertices = 300;
constexpr uint32_t kIndices = 300;
constexpr int32_t kCubes = 10000;
constexpr uint32_t kCubeVertices = 24;
constexpr uint32_t kCubeIndices = 36;

// Geometry memory that is reused: the batch's cost without a device behind it.
class PlainGeometryBuffer final : public DynamicGeometryBuffer {
public:
    bool beginChunk(uint32_t stride, uint32_t vertexCount, uint32_t indexCount, int32_t, GeometryChunk& chunk) override {
        // The vectors grow and never shrink, so once the largest chunk has been seen no more
        // allocation falls into the timing. The product is taken in size_t so that a large chunk
        // cannot overflow 32 bits.
        if (vertices.size() < size_t(stride) * vertexCount) vertices.resize(size_t(stride) * vertexCount);
        if (indices.size() < indexCount) indices.resize(indexCount);
        // Read after the resizes, which may move the storage. Every chunk starts at the same
        // address, so a new chunk overwrites the one before it.
        chunk.vertexPointer = vertices.data();
        chunk.indexPointer = indices.data();
        chunk.id = 1;
        return true;
    }
    // Ending and drawing a chunk do nothing, which leaves the collecting, transforming and index
    // rebasing as the measured work.
    void endChunk(GeometryChunk&, uint32_t, uint32_t) override {}
    void drawChunk(GeometryChunk&, const uint32_t*, uint32_t, DeviceVertexDeclaration*, const GeometrySubRange*,
                   int32_t) override {}
    bool isChunkCurrent(const GeometryChunk&) const override { return true; }
    std::vector<uint8_t> vertices;
    std::vector<uint16_t> indices;
};

class PlainMemoryDevice final : public NullDevice {
public:
    PlainMemoryDevice() : NullDevice(0) {}
    // The buffer is handed out as a raw owning pointer; the device keeps no reference to it.
    DynamicGeometryBuffer* createDynamicGeometryBuffer() override { return new PlainGeometryBuffer(); }
};

struct BatchWorld {
    BatchWorld(int32_t meshCount, uint32_t vertexCount, uint32_t indexCount)
        : meshes(meshCount), vertices(vertexCount), indexCount(indexCount) {
        // The mesh is created and uploaded with this world's device current.
        setCurrentGraphicsDevice(&device);
        // The mesh below is created through its class descriptor, so the object registry and the
        // class table have to be ready before that point.
        initObjectRegistry();
        addRendererClassRegistrations();
        registerAllClasses();
        getTypeRegistry()->finalize();
        VertexDeclarationCache::createIfMissing();
        rebuildPredefinedVertexLayouts();
        // A fixed seed gives the same geometry and matrices on each run, which keeps figures
        // comparable.
        std::mt19937 random(3);
        std::uniform_real_distribution<float> value(-2.0f, 2.0f);
        std::vector<Vector3> positions(vertices), normals(vertices);
        for (uint32_t i = 0; i < vertices; ++i) {
            // Braced initializers are evaluated left to right, so x, y and z take their random
            // numbers in a fixed order. The normals are not of unit length, which does not matter
            // to the cost of the products.
            positions[i] = Vector3{value(random), value(random), value(random)};
            normals[i] = Vector3{value(random), value(random), value(random)};
        }
        std::vector<uint16_t> indices(indexCount);
        // Stepping by 7 scatters the vertex reads. As 7 shares no factor with 300, the 300 indices
        // name each vertex once: i = 42 gives 294 and i = 43 gives 301 % 300 = 1. With 24 vertices
        // the cycle restarts at i = 24, so 12 of the 36 indices repeat earlier ones.
        for (uint32_t i = 0; i < indexCount; ++i)
            indices[i] = uint16_t((i * 7) % vertices);
        mesh = static_cast<MeshAsset*>(
            createObjectOfClass(MeshAsset::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
        mesh->setVertices(positions.data(), vertices);
        mesh->setNormals(normals.data(), vertices);
        mesh->setIndices16(indices.data(), indexCount, 0, kTopologyTriangles, true);
        mesh->uploadToDevice();
        for (int32_t i = 0; i < meshes; ++i) {
            data.emplace_back();
            MeshDrawData::init(data.back(), mesh, nullptr, 0, nullptr, nullptr);
            RenderNode node;
            node.renderData.renderFlags = kRendererKindRigidMesh;
            node.renderData.localToWorld = Matrix4x4::identity();
            // Elements 0 to 11 are the first three columns, each moved by at most 0.5, so the
            // diagonal stays at 0.5 or above. Elements 3, 7 and 11 belong to the bottom row and
            // are moved too; the glm loop drops that row.
            for (int32_t k = 0; k < 12; ++k) node.renderData.localToWorld.m[k] += value(random) * 0.25f;
            // Element 12 is the x translation, so the meshes stand one unit apart.
            node.renderData.localToWorld.m[12] = float(i);
            node.drawData = &data.back();
            node.nodeFlags = kRigidNodeBatchable | kRigidNodeNotCombined;
            nodes.push_back(node);
            // The entry refers to its node by index, which stays right when the nodes vector
            // reallocates.
            run.push_back(RenderNodeRunEntry{i, 0});
        }
        // Cleared so that no device stays current between benchmarks; runDynamicBatch sets the one
        // it needs.
        setCurrentGraphicsDevice(nullptr);
    }
    int32_t meshes;
    uint32_t vertices;
    uint32_t indexCount;
    PlainMemoryDevice device;
    MeshAsset* mesh = nullptr;
    // Nodes point at these elements. A deque keeps the addresses of its elements when it grows at
    // the end, where a vector would move them and leave the earlier nodes dangling.
    std::deque<MeshDrawData> data;
    std::vector<RenderNode> nodes;
    std::vector<RenderNodeRunEntry> run;
};

// Built on the first call, which happens while the benchmark's arguments are evaluated and so
// before its timer runs. A filtered run pays just for the worlds it uses.
BatchWorld& world() {
    static BatchWorld instance(kMeshes, kVertices, kIndices);
    return instance;
}

BatchWorld& cubes() {
    static BatchWorld instance(kCubes, kCubeVertices, kCubeIndices);
    return instance;
}

void runDynamicBatch(benchmark::State& state, BatchWorld& w, int32_t workers) {
    setCurrentGraphicsDevice(&w.device);
    // The workers start before the timed loop and stop after it, so thread start-up is not
    // measured. The library may call a benchmark function several times while it settles the
    // iteration count, so the two calls must stay paired.
    if (workers > 0) createJobScheduler(nullptr, "Batch Worker", workers);
    // One pass that reads positions and normals, the same six floats per vertex that the glm loop
    // writes.
    const uint32_t pass[1] = {channelBit(kChannelPosition) | channelBit(kChannelNormal)};
    for (auto _ : state) {
        drawBatchedMeshRenderers(w.nodes.data(), w.run.data(), w.meshes, pass);
        benchmark::ClobberMemory();
    }
    if (workers > 0) destroyJobScheduler();
    setCurrentGraphicsDevice(nullptr);
    // An item is a vertex: 64 * 300 = 19,200 per iteration for the meshes and 10,000 * 24 =
    // 240,000 for the cubes.
    state.SetItemsProcessed(state.iterations() * w.meshes * w.vertices);
}

void BM_DynamicBatch64x300(benchmark::State& state) { runDynamicBatch(state, world(), 0); }
BENCHMARK(BM_DynamicBatch64x300);
void BM_DynamicBatch64x300ThreeWorkers(benchmark::State& state) { runDynamicBatch(state, world(), 3); }
// Wall time, because the CPU time of the calling thread would leave out what the workers do.
BENCHMARK(BM_DynamicBatch64x300ThreeWorkers)->UseRealTime();
void BM_DynamicBatch10000Cubes(benchmark::State& state) { runDynamicBatch(state, cubes(), 0); }
BENCHMARK(BM_DynamicBatch10000Cubes)->Unit(benchmark::kMicrosecond);
void BM_DynamicBatch10000CubesEightWorkers(benchmark::State& state) { runDynamicBatch(state, cubes(), 8); }
BENCHMARK(BM_DynamicBatch10000CubesEightWorkers)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The peer: per mesh the same products (positions by the affine rows, normals
// by the upper 3x3, in double precision) into one output stream, and the
// indices copied with the running base added.
void runGlmBatchLoop(benchmark::State& state, BatchWorld& w) {
    const MeshSharedData& shared = *w.mesh->sharedData();
    const uint8_t* vertices = shared.vertexData.data();
    // The loop assumes that the position sits at the start of each stream 0 vertex with the normal
    // right behind it, so that one 24-byte copy fetches both.
    const uint32_t stride = shared.vertexData.stream(0).stride;
    const auto* indices = reinterpret_cast<const uint16_t*>(shared.indexBytes.data());
    // Sized once outside the timing, at six floats per vertex: 64 * 300 * 6 = 115,200 for the
    // larger meshes.
    std::vector<float> out(size_t(w.meshes) * w.vertices * 6);
    std::vector<uint16_t> outIndices(size_t(w.meshes) * w.indexCount);
    for (auto _ : state) {
        float* o = out.data();
        uint16_t* oi = outIndices.data();
        uint32_t base = 0;
        for (const RenderNode& node : w.nodes) {
            const float* mf = node.renderData.localToWorld.m;
            glm::dmat4 m;
            for (int32_t c = 0; c < 4; ++c) {
                // Both sides store columns one after another, so column c, row r is element 4 * c
                // + r.
                for (int32_t r = 0; r < 4; ++r) m[c][r] = mf[4 * c + r];
            }
            // Four columns of three rows: the bottom row is dropped and the product with a dvec4
            // gives the three position components directly.
            const glm::dmat4x3 affine(m);
            const glm::dmat3 n(m);
            const uint8_t* v = vertices;
            for (uint32_t i = 0; i < w.vertices; ++i, v += stride, o += 6) {
                float in[6];
                // A copy from bytes avoids reading floats through a pointer of another type.
                std::memcpy(in, v, 24);
                const glm::dvec3 p = affine * glm::dvec4(in[0], in[1], in[2], 1.0);
                const glm::dvec3 q = n * glm::dvec3(in[3], in[4], in[5]);
                o[0] = float(p.x), o[1] = float(p.y), o[2] = float(p.z);
                o[3] = float(q.x), o[4] = float(q.y), o[5] = float(q.z);
            }
            // The base is the number of vertices already written. For the 64 meshes the last one
            // starts at 63 * 300 = 18,900, so its highest index is 19,199.
            for (uint32_t i = 0; i < w.indexCount; ++i)
                *oi++ = uint16_t(indices[i] + base);
            base += w.vertices;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::DoNotOptimize(outIndices.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * w.meshes * w.vertices);
}
void BM_GlmBatchLoop64x300(benchmark::State& state) { runGlmBatchLoop(state, world()); }
BENCHMARK(BM_GlmBatchLoop64x300);
void BM_GlmBatchLoop10000Cubes(benchmark::State& state) { runGlmBatchLoop(state, cubes()); }
BENCHMARK(BM_GlmBatchLoop10000Cubes)->Unit(benchmark::kMicrosecond);

// ---- Instance values ----

constexpr int32_t kInstances = 256;

struct InstanceWorld {
    InstanceWorld() : table(nullptr) {
        // The ids used just below come from the property name registry, which another world may
        // already have created.
        if (!isPropertyNameRegistryCreated()) createPropertyNameRegistry();
        ConstantBufferParameter instancing;
        instancing.kind = kConstantBufferEngineFilled;
        const PropertyNameId ids[3] = {instanceObjectToWorldId(), instanceWorldToObjectId(), instanceFadeId()};
        // The first two ids are 4x4 matrices and the third, the fade, is a single value.
        for (int32_t i = 0; i < 3; ++i) {
            const bool matrix = i < 2;
            instancing.values.push_back(ValueParameter{ids[i], 0, kInstances, 0, uint8_t(matrix ? 4 : 1),
                                                       uint8_t(matrix ? 4 : 1), uint8_t(matrix ? 1 : 0), 0});
        }
        program.constantBuffers().push_back(instancing);
        // One program fills the first stage slot and the other stages stay empty.
        const GpuProgramParameters* stages[kProgramStageSlots] = {&program, nullptr, nullptr, nullptr, nullptr, nullptr};
        layout.build(stages);
        std::mt19937 random(5);
        std::uniform_real_distribution<float> value(-2.0f, 2.0f);
        matrices.resize(kInstances);
        items.resize(kInstances);
        for (int32_t i = 0; i < kInstances; ++i) {
            Matrix4x4& m = matrices[size_t(i)];
            m = Matrix4x4::identity();
            // Offsets of up to 0.6 keep the diagonal at 0.4 or above, so the matrices are general
            // ones and not plain rotations or scales.
            for (int32_t k = 0; k < 12; ++k) m.m[k] += value(random) * 0.3f;
            m.m[12] = value(random), m.m[13] = value(random), m.m[14] = value(random);
            // The item keeps a pointer into matrices, which got its full size before the loop and
            // must not be resized while items are in use. Fades lie between -1 and 1, so both
            // branches of the fade stepping are taken.
            items[size_t(i)] = InstanceSource{&m, value(random) * 0.5f, nullptr, 0, 0, 0};
        }
        // The table comes from the layout, so the layout has to be built first.
        table = layout.createInstanceTable(kInstances);
    }
    GpuProgramParameters program;
    InstancedPropertyLayout layout;
    std::vector<Matrix4x4> matrices;
    std::vector<InstanceSource> items;
    PropertyTable* table;
};

InstanceWorld& instances() {
    static InstanceWorld instance;
    return instance;
}

void BM_FillInstanceValues256(benchmark::State& state) {
    InstanceWorld& w = instances();
    for (auto _ : state) {
        w.layout.fillInstanceValues(*w.table, 0, w.items.data(), kInstances);
        benchmark::DoNotOptimize(w.table->valueData.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kInstances);
}
BENCHMARK(BM_FillInstanceValues256);

// The peer: the same three arrays filled from the same objects, the inverses
// by glm::affineInverse, the fades by the same steps.
void BM_GlmAffineInverse256(benchmark::State& state) {
    InstanceWorld& w = instances();
    std::vector<glm::mat4> objectToWorld(kInstances), worldToObject(kInstances);
    std::vector<float> fades(kInstances);
    for (auto _ : state) {
        for (int32_t i = 0; i < kInstances; ++i) {
            const InstanceSource& item = w.items[size_t(i)];
            const float* v = item.objectToWorld->m;
            // glm takes its sixteen values column by column, which is the order they are stored
            // in.
            const glm::mat4 m(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], v[12], v[13],
                              v[14], v[15]);
            objectToWorld[size_t(i)] = m;
            worldToObject[size_t(i)] = glm::affineInverse(m);
            const float f = item.fade;
            // Zero or negative fades just change sign, so -0.4 gives 0.4. Positive ones fall into
            // sixteen steps: 0.5 gives floor(8) / 15, about 0.533. The cap at 15 matters for 1.0,
            // where 16 / 15 would exceed one.
            fades[size_t(i)] = f <= 0.0f ? -f : std::fmin(std::floor(f * 16.0f), 15.0f) * (1.0f / 15.0f);
        }
        benchmark::DoNotOptimize(objectToWorld.data());
        benchmark::DoNotOptimize(worldToObject.data());
        benchmark::DoNotOptimize(fades.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kInstances);
}
BENCHMARK(BM_GlmAffineInverse256);

}  // namespace
}  // namespace engine
