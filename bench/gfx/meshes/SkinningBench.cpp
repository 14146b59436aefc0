// Skinning beside the public code doing the same job:
// - each of the nine kernels (1, 2, 4 influences × P, PN, PNT) over 65,535
//   interleaved vertices against a plain glm loop of the same matrix-palette
//   blend and transforms over the same bytes (goal <= 1.0x), with memcpy of
//   the same bytes as the floor;
// - the blend-shape delta kernels over 65,535 frame vertices against a
//   scalar loop adding the same deltas (goal >= 1.5x faster).
#include <benchmark/benchmark.h>

#include <cstring>
#include <glm/glm.hpp>
#include <random>
#include <vector>

#include "gfx/meshes/BlendShapes.h"
#include "gfx/meshes/MeshAsset.h"
#include "gfx/meshes/SkinningJob.h"

namespace {

using namespace engine;

constexpr int32_t kVertices = 65535;
constexpr int32_t kBones = 64;

// Sizes and offsets are in bytes. An offset means something only when its flag is set, which is
// why the unused ones can be 0.
struct Layout {
    int32_t stride;
    int32_t normalOffset;
    int32_t tangentOffset;
    bool normals;
    bool tangents;
};
// A position and a normal take 12 bytes each and a tangent 16, so the strides are 12, 24 and 40.
constexpr Layout kLayouts[3] = {{12, 0, 0, false, false}, {24, 12, 0, true, false}, {40, 12, 24, true, true}};

// Holds one vertex block for a layout, with the same bone palette in engine and glm form and a
// skin array for each influence count. The engine, glm and memcpy runs read the same source and
// overwrite the same destination.
struct Scene {
    std::vector<uint8_t> source;
    std::vector<uint8_t> destination;
    std::vector<Matrix4x4> matrices;
    std::vector<glm::mat4> glmMatrices;
    std::vector<int32_t> one;
    std::vector<TwoBoneWeightRecord> two;
    std::vector<BoneWeightRecord> four;

    explicit Scene(const Layout& layout) {
        std::mt19937 random(12);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        source.resize(size_t(kVertices) * size_t(layout.stride));
        // Every float of the block gets a random value, whichever channel it belongs to. The
        // strides are multiples of 4, so no bytes are left over.
        for (size_t i = 0; i + 4 <= source.size(); i += 4) {
            const float f = unit(random);
            std::memcpy(source.data() + i, &f, 4);
        }
        destination.resize(source.size());
        matrices.resize(kBones);
        glmMatrices.resize(kBones);
        for (int32_t b = 0; b < kBones; ++b) {
            for (int i = 0; i < 16; ++i) matrices[size_t(b)].m[i] = unit(random);
            // Elements 3, 7, 11 and 15 are the bottom row of a matrix stored by columns. The
            // values 0, 0, 0, 1 keep each bone affine, and so does any blend whose weights sum to
            // 1.
            matrices[size_t(b)].m[3] = matrices[size_t(b)].m[7] = matrices[size_t(b)].m[11] = 0.0f;
            matrices[size_t(b)].m[15] = 1.0f;
            // glm::mat4 also keeps its 16 floats column by column, so the 64 bytes can be copied
            // unchanged.
            std::memcpy(&glmMatrices[size_t(b)][0][0], matrices[size_t(b)].m, 64);
        }
        std::uniform_int_distribution<int32_t> bone(0, kBones - 1);
        for (int32_t v = 0; v < kVertices; ++v) {
            one.push_back(bone(random));
            // Maps the range -1 to 1 onto 0 to 1; the second weight is the rest, so the pair sums
            // to 1.
            const float w = 0.5f + 0.5f * unit(random);
            two.push_back(TwoBoneWeightRecord{{w, 1.0f - w}, {bone(random), bone(random)}});
            BoneWeightRecord r;
            r.weight[0] = 0.4f;
            r.weight[1] = 0.3f;
            r.weight[2] = 0.2f;
            r.weight[3] = 0.1f;
            for (int j = 0; j < 4; ++j) r.boneIndex[j] = bone(random);
            four.push_back(r);
        }
    }
    // The pointer loses its type here, so the influence count set on the job must be the one
    // passed in. Any count other than 1 or 2 gets the four-bone array.
    const void* skin(int32_t influences) const {
        return influences == 1 ? static_cast<const void*>(one.data())
               : influences == 2 ? static_cast<const void*>(two.data())
                                 : static_cast<const void*>(four.data());
    }
};

// The first call builds all three scenes, whichever layout is asked for. The benchmarks call it
// before their loops, which keeps that cost out of the timings.
Scene& sceneFor(int32_t layoutIndex) {
    static Scene scenes[3] = {Scene(kLayouts[0]), Scene(kLayouts[1]), Scene(kLayouts[2])};
    return scenes[layoutIndex];
}

// Arguments: layout (0 P, 1 PN, 2 PNT), influences.
void BM_SkinVertices_Engine(benchmark::State& state) {
    const Layout& layout = kLayouts[state.range(0)];
    Scene& scene = sceneFor(int32_t(state.range(0)));
    const int32_t influences = int32_t(state.range(1));
    SkinningJob* job = SkinningJob::allocate(kBones, 0, false);
    // The bone matrices are copied into the job's own memory, whereas the vertex and skin pointers
    // set below are borrowed from the scene.
    std::memcpy(static_cast<void*>(job->boneMatrices), scene.matrices.data(), sizeof(Matrix4x4) * kBones);
    job->influences = influences;
    job->skinData = scene.skin(influences);
    job->boneCount = kBones;
    job->source = scene.source.data();
    job->destination = scene.destination.data();
    job->sourceStride = job->destinationStride = layout.stride;
    job->normalOffset = layout.normalOffset;
    job->tangentOffset = layout.tangentOffset;
    job->hasNormals = layout.normals ? 1 : 0;
    job->hasTangents = layout.tangents ? 1 : 0;
    job->vertexCount = kVertices;
    for (auto _ : state) {
        // This one call is the whole timed work, so the choice of kernel is included in each run.
        selectSkinningKernel(job);
        benchmark::DoNotOptimize(scene.destination.data());
        benchmark::ClobberMemory();
    }
    // The job came from SkinningJob::allocate and is handed back through its matching function,
    // after the last run has used it.
    SkinningJob::free(job);
    state.SetItemsProcessed(state.iterations() * kVertices);
    state.SetBytesProcessed(state.iterations() * int64_t(scene.source.size()));
}

// The influence count is a template argument, so the choice of branch is made at compile time and
// costs nothing per vertex.
template <int Influences>
inline glm::mat4 blendGlm(const Scene& scene, int32_t v) {
    if constexpr (Influences == 1) {
        return scene.glmMatrices[size_t(scene.one[size_t(v)])];
    } else if constexpr (Influences == 2) {
        const TwoBoneWeightRecord& r = scene.two[size_t(v)];
        return scene.glmMatrices[size_t(r.boneIndex[0])] * r.weight[0] +
               scene.glmMatrices[size_t(r.boneIndex[1])] * r.weight[1];
    } else {
        const BoneWeightRecord& r = scene.four[size_t(v)];
        return scene.glmMatrices[size_t(r.boneIndex[0])] * r.weight[0] +
               scene.glmMatrices[size_t(r.boneIndex[1])] * r.weight[1] +
               scene.glmMatrices[size_t(r.boneIndex[2])] * r.weight[2] +
               scene.glmMatrices[size_t(r.boneIndex[3])] * r.weight[3];
    }
}

template <int Influences>
void skinWithGlm(const Layout& layout, Scene& scene) {
    const uint8_t* from = scene.source.data();
    uint8_t* to = scene.destination.data();
    for (int32_t v = 0; v < kVertices; ++v) {
        // The palette is blended once per vertex, and the resulting matrix serves position, normal
        // and tangent alike.
        const glm::mat4 m = blendGlm<Influences>(scene, v);
        glm::vec3 p;
        std::memcpy(&p, from, 12);
        // A w of 1 applies the bone translation. Normals and tangents below use 0, so only the 3x3
        // part acts on them, and they are not renormalised.
        const glm::vec3 outP = glm::vec3(m * glm::vec4(p, 1.0f));
        std::memcpy(to, &outP, 12);
        if (layout.normals) {
            glm::vec3 n;
            std::memcpy(&n, from + layout.normalOffset, 12);
            const glm::vec3 outN = glm::vec3(m * glm::vec4(n, 0.0f));
            std::memcpy(to + layout.normalOffset, &outN, 12);
        }
        if (layout.tangents) {
            glm::vec4 t;
            std::memcpy(&t, from + layout.tangentOffset, 16);
            // Only the direction is transformed; the fourth tangent component is carried over
            // unchanged.
            const glm::vec4 outT(glm::vec3(m * glm::vec4(glm::vec3(t), 0.0f)), t.w);
            std::memcpy(to + layout.tangentOffset, &outT, 16);
        }
        from += layout.stride;
        to += layout.stride;
    }
}

void BM_SkinVertices_Glm(benchmark::State& state) {
    const Layout& layout = kLayouts[state.range(0)];
    Scene& scene = sceneFor(int32_t(state.range(0)));
    const int32_t influences = int32_t(state.range(1));
    for (auto _ : state) {
        // The run-time count is matched to a template instance once per run, outside the vertex
        // loop. Only 1, 2 and 4 have one.
        if (influences == 1) skinWithGlm<1>(layout, scene);
        if (influences == 2) skinWithGlm<2>(layout, scene);
        if (influences == 4) skinWithGlm<4>(layout, scene);
        benchmark::DoNotOptimize(scene.destination.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kVertices);
    state.SetBytesProcessed(state.iterations() * int64_t(scene.source.size()));
}

// The floor: the same bytes copied.
void BM_SkinVertices_Memcpy(benchmark::State& state) {
    // Influences do not change the number of bytes, so this benchmark takes the layout as its only
    // argument.
    Scene& scene = sceneFor(int32_t(state.range(0)));
    for (auto _ : state) {
        std::memcpy(scene.destination.data(), scene.source.data(), scene.source.size());
        benchmark::DoNotOptimize(scene.destination.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kVertices);
    state.SetBytesProcessed(state.iterations() * int64_t(scene.source.size()));
}

// Registers all nine pairs in the order that range(0) and range(1) read them: layout, then
// influences.
void skinningArguments(benchmark::internal::Benchmark* b) {
    for (int64_t layout : {0, 1, 2}) {
        for (int64_t influences : {1, 2, 4}) b->Args({layout, influences});
    }
}

BENCHMARK(BM_SkinVertices_Engine)->Apply(skinningArguments);
BENCHMARK(BM_SkinVertices_Glm)->Apply(skinningArguments);
BENCHMARK(BM_SkinVertices_Memcpy)->Arg(0)->Arg(1)->Arg(2);

// ---- Blend-shape deltas: every vertex of a 65,535-vertex PNT block moved ----

struct DeltaScene {
    std::vector<uint8_t> vertices = std::vector<uint8_t>(size_t(kVertices) * 40 + 16);
    DynamicArray<BlendShapeVertex> deltas{kMemSmallArray};
    DeltaScene() {
        std::mt19937 random(5);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        for (size_t i = 0; i + 4 <= vertices.size(); i += 4) {
            const float f = unit(random);
            std::memcpy(vertices.data() + i, &f, 4);
        }
        for (uint32_t v = 0; v < uint32_t(kVertices); ++v) {
            BlendShapeVertex d;
            for (int c = 0; c < 3; ++c) {
                // Deltas are kept tiny because each run adds them again to the same vertices. At
                // weight 0.5 a run moves a component by at most 0.0005, so a thousand runs move it
                // by no more than about 0.5.
                d.position[c] = unit(random) * 1e-3f;
                d.normal[c] = unit(random) * 1e-3f;
                d.tangent[c] = unit(random) * 1e-3f;
            }
            // Entry v moves vertex v, so the first count entries touch exactly the first count
            // vertices, in memory order.
            d.index = v;
            deltas.push_back(d);
        }
    }
};

// Both delta benchmarks share this scene, and the changes to its vertices carry over from one run
// to the next.
DeltaScene& deltaScene() {
    static DeltaScene scene;
    return scene;
}

// Arguments: 1 adds position deltas, 3 position, normal and tangent deltas;
// the number of frame vertices (the first ones of the block).
void BM_BlendShapeDeltas_Engine(benchmark::State& state) {
    DeltaScene& scene = deltaScene();
    // The kernel is chosen once before the loop, so the timed part makes only an indirect call.
    const auto kernel = state.range(0) == 3 ? &addBlendShapeDeltasPNT : &addBlendShapeDeltasP;
    const uint32_t count = uint32_t(state.range(1));
    for (auto _ : state) {
        // The weight is 0.5, and the normal lies at byte 12 and the tangent at byte 24 of a
        // 40-byte vertex. The scalar loop uses the same weight and layout.
        kernel(scene.deltas.data(), count, 0.5f, 12, 24, 40, scene.vertices.data());
        benchmark::DoNotOptimize(scene.vertices.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(1));
}

template <int Fields>
void addDeltasScalar(DeltaScene& scene, float w, uint32_t count) {
    uint8_t* out = scene.vertices.data();
    for (uint32_t i = 0; i < count; ++i) {
        const BlendShapeVertex& d = scene.deltas[int32_t(i)];
        // Seen as floats, a vertex holds its position at 0 to 2, normal at 3 to 5 and tangent at 6
        // to 8; float 9, the tangent's w, is never changed. Index 7 starts at byte 280.
        float* p = reinterpret_cast<float*>(out + size_t(d.index) * 40);
        for (int c = 0; c < 3; ++c) {
            p[c] += w * d.position[c];
            if constexpr (Fields == 3) {
                p[3 + c] += w * d.normal[c];
                p[6 + c] += w * d.tangent[c];
            }
        }
    }
}

void BM_BlendShapeDeltas_ScalarLoop(benchmark::State& state) {
    DeltaScene& scene = deltaScene();
    for (auto _ : state) {
        // The test runs once per pass, and the template argument keeps it out of the vertex loop.
        if (state.range(0) == 3) {
            addDeltasScalar<3>(scene, 0.5f, uint32_t(state.range(1)));
        } else {
            addDeltasScalar<1>(scene, 0.5f, uint32_t(state.range(1)));
        }
        benchmark::DoNotOptimize(scene.vertices.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(1));
}

// All 65,535 vertices (5 MB of deltas and vertices, beyond the second-level
// cache) and the first 4,096 (cache-resident).
void deltaArguments(benchmark::internal::Benchmark* b) {
    for (int64_t fields : {1, 3}) {
        // Both counts are cast to int64_t because a braced list in a range-for needs a single
        // element type. A count must not exceed kVertices, the number of deltas in the scene.
        for (int64_t count : {int64_t(kVertices), int64_t(4096)}) b->Args({fields, count});
    }
}
BENCHMARK(BM_BlendShapeDeltas_Engine)->Apply(deltaArguments);
BENCHMARK(BM_BlendShapeDeltas_ScalarLoop)->Apply(deltaArguments);

}  // namespace
