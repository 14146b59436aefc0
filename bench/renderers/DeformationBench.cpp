// The per-frame deformation pass over 1,000 deformable renderers of 1,000
// vertices (positions, normals, tangents; two bones a vertex; 16 transform
// bones) on the null device, beside a plain loop that does the same work the
// same way: the same bone transforms read, R × B × P made with glm, and the
// same two-bone palette blend written with glm straight into each renderer's
// mapped device buffer. Reported per renderer.

#include <benchmark/benchmark.h>

#include <cstring>
#include <glm/glm.hpp>
#include <random>
#include <vector>

#include "gfx/device/DeviceSlots.h"
#include "gfx/device/null/NullDevice.h"
#include "gfx/meshes/MeshAsset.h"
#include "gfx/meshes/SkinnedMeshUpdate.h"
#include "gfx/meshes/VertexDeclarationCache.h"
#include "objects/entities/EngineClasses.h"
#include "objects/entities/GameEntity.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "objects/transform/TransformComponent.h"
#include "renderers/DeformableMeshRenderer.h"
#include "renderers/MeshDrawData.h"
#include "renderers/RendererClasses.h"

namespace engine {
namespace {

constexpr int32_t kRenderers = 1000;
constexpr int32_t kVertices = 1000;
// Sizes the bind poses, the bone list and the peer's palette, and bounds the random bone indices
// to 0 to 15, so the palette lookups stay in range.
constexpr int32_t kBones = 16;

template <typename T>
T* createObject() {
    return static_cast<T*>(createObjectOfClass(T::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
}

// The transform component is attached first, because the following lines and the callers reach it
// through getTransform().
GameEntity* createEntity() {
    auto* entity = createObject<GameEntity>();
    entity->addComponentRaw(createObject<TransformComponent>());
    entity->getTransform()->ensureHierarchy();
    entity->activate();
    return entity;
}

// The scene both benchmarks share: one mesh, one set of bones and 1,000 renderers that all refer
// to them. The raw pointers here are kept for direct access by the peer loop.
struct DeformationWorld {
    DeformationWorld() {
        // The device member is already constructed at this point, although it is declared below,
        // since member initialisers run before the constructor body. It is made current before any
        // mesh or renderer work.
        setCurrentGraphicsDevice(&device);
        initObjectRegistry();
        // The renderer classes are added to the registrations before registerAllClasses runs, and
        // the type registry is finalized before the first createObject call below.
        addRendererClassRegistrations();
        registerAllClasses();
        getTypeRegistry()->finalize();
        VertexDeclarationCache::createIfMissing();
        rebuildPredefinedVertexLayouts();

        // A fixed seed, so repeated runs of one build deform the same mesh with the same weights.
        std::mt19937 random(7);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        std::uniform_int_distribution<int32_t> bone(0, kBones - 1);
        std::vector<Vector3> positions(kVertices);
        std::vector<Vector3> normals(kVertices, Vector3{0, 0, 1});
        std::vector<Vector4> tangents(kVertices, Vector4{1, 0, 0, 1});
        std::vector<BoneWeightRecord> weights(kVertices);
        for (int32_t v = 0; v < kVertices; ++v) {
            positions[size_t(v)] = Vector3{unit(random), unit(random), unit(random)};
            // Maps -1..1 to 0..1. A draw of -0.5 gives weights 0.25 and 0.75; the pair sums to 1,
            // so the blended matrix keeps the full translation and the vertex is not scaled
            // towards the origin.
            const float w = 0.5f + 0.5f * unit(random);
            weights[size_t(v)].weight[0] = w;
            weights[size_t(v)].weight[1] = 1.0f - w;
            weights[size_t(v)].boneIndex[0] = bone(random);
            // May equal the first bone; the two weights then add up to that bone's whole matrix.
            weights[size_t(v)].boneIndex[1] = bone(random);
        }
        mesh = createObject<MeshAsset>();
        mesh->setVertices(positions.data(), kVertices);
        mesh->setNormals(normals.data(), kVertices);
        mesh->setTangents(tangents.data(), kVertices);
        std::vector<uint16_t> indices;
        // Makes 333 separate triangles, the last from vertices 996 to 998. Vertex 999 is in no
        // triangle, but the peer loop still deforms it, as it walks vertices and not indices.
        for (int32_t v = 0; v + 2 < kVertices; v += 3) {
            for (int32_t k = 0; k < 3; ++k) indices.push_back(uint16_t(v + k));
        }
        mesh->setIndices16(indices.data(), uint32_t(indices.size()), 0, kTopologyTriangles, true);
        mesh->setBoneWeights(weights.data(), kVertices);
        std::vector<Matrix4x4> poses(kBones);
        // The pose cancels the x position given to the same bone below: bone 5 sits at x = 5 and
        // its pose shifts by -5, leaving just the random y offset in the product.
        for (int32_t b = 0; b < kBones; ++b) poses[size_t(b)].setTranslate(Vector3{-float(b), 0, 0});
        mesh->setBindPoses(poses.data(), kBones);
        mesh->uploadToDevice();

        DynamicArray<ObjectReference> boneReferences(kMemDefault);
        for (int32_t b = 0; b < kBones; ++b) {
            GameEntity* entity = createEntity();
            entity->getTransform()->setWorldPosition(Vector3{float(b), unit(random), 0});
            // Kept in the same order as the references given to the renderers, so index b means
            // the same bone in the poses, the weights and the peer's palette.
            boneTransforms.push_back(entity->getTransform());
            boneReferences.push_back(ObjectReference{entity->getTransform()->getInstanceId()});
        }
        for (int32_t i = 0; i < kRenderers; ++i) {
            GameEntity* entity = createEntity();
            entity->getTransform()->setWorldPosition(Vector3{0, 0, float(i)});
            auto* renderer = createObject<DeformableMeshRenderer>();
            // Defaults come before the setters below, which then have the last word on the
            // settings.
            renderer->resetToDefaults();
            entity->addComponent(renderer);
            renderer->setMesh(mesh);
            // Two influences, matching the two-bone records the peer asks the mesh for.
            renderer->setInfluenceSetting(2);
            renderer->setBones(boneReferences);
            renderer->setKeepPreviousDeformation(false);
            renderer->onEntityBecameVisible();
            renderers.push_back(renderer);
        }
        // One pass makes every output buffer.
        updateDeformableRenderers(true, nullptr);
    }
    NullDevice device{0};
    MeshAsset* mesh = nullptr;
    std::vector<TransformComponent*> boneTransforms;
    std::vector<DeformableMeshRenderer*> renderers;
};

// Built on the first call, which both benchmarks make before their timed loop, so set-up is not
// measured.
DeformationWorld& world() {
    static DeformationWorld instance;
    return instance;
}

void BM_DeformationFramePass_Engine(benchmark::State& state) {
    DeformationWorld& w = world();
    // The constructor sets the device slot only once, so it is set again here in case other code
    // has changed it since.
    setCurrentGraphicsDevice(&w.device);
    for (auto _ : state) updateDeformableRenderers(true, nullptr);
    state.SetItemsProcessed(state.iterations() * kRenderers);
}
BENCHMARK(BM_DeformationFramePass_Engine)->Unit(benchmark::kMicrosecond);

// The peer: per renderer the same bone reads and matrix products, then the
// same blend of two bone matrices a vertex over the same interleaved vertices.
void BM_DeformationFramePass_GlmLoop(benchmark::State& state) {
    DeformationWorld& w = world();
    setCurrentGraphicsDevice(&w.device);
    const MeshSharedData& shared = *w.mesh->sharedData();
    const VertexData& vertices = shared.vertexData;
    const uint32_t stride = vertices.stream(0).stride;
    // Start of stream 0. Positions are read at offset 0 of each vertex and the other channels at
    // their own offsets, so the loop relies on all three being interleaved in this stream.
    const uint8_t* source = vertices.data() + vertices.stream(0).offset;
    const uint32_t normalOffset = vertices.channel(kChannelNormal).offset;
    const uint32_t tangentOffset = vertices.channel(kChannelTangent).offset;
    // The cast holds only for the argument 2, which selects the two-bone record layout.
    const auto* records = static_cast<const TwoBoneWeightRecord*>(w.mesh->getSkinWeights(2));
    const Matrix4x4* poses = shared.skin.bindPoses.data();
    std::vector<glm::mat4> palette(kBones);
    for (auto _ : state) {
        for (DeformableMeshRenderer* renderer : w.renderers) {
            const Matrix4x4 root = renderer->getRootTransform()->computeWorldToLocalRigid();
            glm::mat4 r;
            // Sixteen floats copied as they lie. Matrix4x4 keeps its translation from m[12] on,
            // which is where glm's column-major fourth column begins, so no transpose is needed.
            std::memcpy(&r[0][0], root.m, 64);
            for (int32_t b = 0; b < kBones; ++b) {
                const Matrix4x4 world = w.boneTransforms[size_t(b)]->computeLocalToWorld();
                glm::mat4 bm;
                glm::mat4 pm;
                std::memcpy(&bm[0][0], world.m, 64);
                std::memcpy(&pm[0][0], poses[b].m, 64);
                // Applied right to left: mesh space to bone space, to world, to the renderer's
                // root space. The root differs per renderer, so the palette is rebuilt for each
                // even though the bones are shared.
                palette[size_t(b)] = r * bm * pm;
            }
            DeviceBuffer* buffer = renderer->deformedBuffers()->vertexBuffer;
            // The buffer exists because the world's constructor has already run one deformation
            // pass. The whole vertex range is mapped, and the unmap below passes the same size.
            auto* out = static_cast<uint8_t*>(w.device.mapBuffer(buffer, 0, int32_t(stride) * kVertices));
            for (int32_t v = 0; v < kVertices; ++v) {
                const TwoBoneWeightRecord& rec = records[v];
                // The matrices are blended once per vertex and the result serves position, normal
                // and tangent alike.
                const glm::mat4 m = palette[size_t(rec.boneIndex[0])] * rec.weight[0] +
                                    palette[size_t(rec.boneIndex[1])] * rec.weight[1];
                const uint8_t* in = source + size_t(v) * stride;
                uint8_t* to = out + size_t(v) * stride;
                glm::vec3 p;
                glm::vec3 n;
                glm::vec4 t;
                // Copied through memcpy because the vertices are raw bytes, not glm objects.
                std::memcpy(&p, in, 12);
                std::memcpy(&n, in + normalOffset, 12);
                std::memcpy(&t, in + tangentOffset, 16);
                const glm::vec3 outP = glm::vec3(m * glm::vec4(p, 1.0f));
                // A w of 0 leaves out the translation: under a pure shift the normal (0, 0, 1)
                // comes out unchanged. The result is not renormalised.
                const glm::vec3 outN = glm::vec3(m * glm::vec4(n, 0.0f));
                // Only xyz is transformed; the tangent's w, its handedness sign, passes through.
                const glm::vec4 outT(glm::vec3(m * glm::vec4(glm::vec3(t), 0.0f)), t.w);
                std::memcpy(to, &outP, 12);
                std::memcpy(to + normalOffset, &outN, 12);
                std::memcpy(to + tangentOffset, &outT, 16);
            }
            w.device.unmapBuffer(buffer, int32_t(stride) * kVertices);
            benchmark::DoNotOptimize(out);
        }
    }
    // Counts renderers, not vertices, as the engine benchmark does, so both rates read as
    // renderers per second.
    state.SetItemsProcessed(state.iterations() * kRenderers);
}
BENCHMARK(BM_DeformationFramePass_GlmLoop)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace engine
