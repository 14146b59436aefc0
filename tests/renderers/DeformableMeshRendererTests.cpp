/*
 * Exercises the deformable mesh renderer from bone and weight input to the bytes in its vertex
 * buffer, and from there to render nodes, baking and external consumers. The fixture installs a
 * recording device as the current one, builds a three-vertex mesh whose deformed positions can be
 * worked out by hand, and offers helpers that pose a renderer and read a vertex back. Tests either
 * skin one renderer at once with skinNow or run the shared deform list with
 * updateDeformableRenderers, then compare recorded device calls and positions. The device, the
 * settings slot, the module and consumer interfaces and the deform list are shared state, so tests
 * and tear-down put them back.
 */
#include "renderers/DeformableMeshRenderer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app/settings/ApplicationSettings.h"
#include "core/hash/Hash.h"
#include "gfx/meshes/BlendShapes.h"
#include "gfx/meshes/SkinnedMeshUpdate.h"
#include "gfx/meshes/SkinningJob.h"
#include "math/Quaternion.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/serialize/ArchiveFlags.h"
#include "objects/serialize/ArchiveReader.h"
#include "objects/serialize/ArchiveWriter.h"
#include "objects/serialize/ByteArrayPageSink.h"
#include "objects/serialize/ByteArrayPageSource.h"
#include "renderers/MeshDrawData.h"
#include "renderers/RendererTestFixture.h"

namespace engine::test {
namespace {

// A device that records buffer fills, buffer specifications, device skinning,
// fence waits and the streams of each draw; fills run as the base device runs them.
class FillRecordingDevice final : public NullDevice {
public:
    // The kind is passed on to the base device, which lets one test vary it and check the buffer
    // usage the renderer picks.
    explicit FillRecordingDevice(int32_t kind = kNullRendererKind) : NullDevice(0, kind) {}
    // The count is stored before forwarding, so an empty call leaves a 0 in the list. That keeps
    // "called with nothing", {0}, apart from "not called", {}.
    void scheduleBufferWriteJob(JobFunction function, const BufferWriteRequest* requests, int32_t count) override {
        fillCalls.push_back(count);
        GraphicsDevice::scheduleBufferWriteJob(function, requests, count);
    }
    // Null data marks a call that sets a buffer's usage and size without filling it; such calls
    // are the ones counted as specifications.
    void updateBuffer(DeviceBuffer* buffer, int32_t usage, int32_t b, int32_t bytes, const void* data,
                      int32_t c) override {
        if (data == nullptr) specifiedUsages.push_back(usage);  // the mesh's own uploads carry data
        NullDevice::updateBuffer(buffer, usage, b, bytes, data, c);
    }
    // Nothing is forwarded, so no vertices are produced on this path. Tests can check how many
    // device skins were issued and which one carried the last-job flag, but can't read positions
    // after it.
    void skinOnGpu(const DrawStreamBindings*, intptr_t, DeviceSkinningStore*, DeviceBuffer*, int32_t, int32_t,
                   int32_t, int32_t isLast) override {
        deviceSkins.push_back(isLast);
    }
    // The handle is recorded before the base waits on it. The fixture's deformedPosition comes
    // through here too and so adds an entry of its own.
    void finishGeometryJob(GeometryJobHandle handle) override {
        waitedFences.push_back(handle);
        NullDevice::finishGeometryJob(handle);
    }
    // Copies the buffer pointers in stream order, because the stream array belongs to the caller.
    // Thus drawnStreams.back().back() is the last stream of the latest draw.
    void drawBuffers(DeviceBuffer*, const DrawStreamBindings::Stream* streams, int32_t streamCount, const DrawRange*,
                     int32_t, DeviceVertexDeclaration*, const uint32_t*) override {
        std::vector<DeviceBuffer*> bound;
        for (int32_t i = 0; i < streamCount; ++i) bound.push_back(streams[i].buffer);
        drawnStreams.push_back(bound);
    }
    std::vector<int32_t> fillCalls;
    std::vector<int32_t> specifiedUsages;
    std::vector<int32_t> deviceSkins;
    std::vector<GeometryJobHandle> waitedFences;
    std::vector<std::vector<DeviceBuffer*>> drawnStreams;
};

// The animation module's component (class 95), with the module that maps
// bone name hashes to the position of the hash in its own list.
ClassDescriptor gFakeModuleComponentDescriptor;
class FakeModuleComponent final : public EntityComponent {
public:
    using EntityComponent::EntityComponent;
    const ClassDescriptor* classDescriptor() const override { return &gFakeModuleComponentDescriptor; }
};
// Uses the animation module component's class id, so a renderer looking for that class on its
// entity finds this fake one.
void registerFakeModuleComponentClass() {
    registerTestClass(&gFakeModuleComponentDescriptor, EntityComponent::staticDescriptor(),
                      &createObjectFactory<FakeModuleComponent>, "FakeModuleComponent",
                      kAnimationModuleComponentClassId, sizeof(FakeModuleComponent), false);
}

// Stands in for the animation module. A test fills known before the renderer asks for its bone
// map, since the positions in that list become the map's values.
struct FakeModule final : MeshModuleInterface {
    void registerPropertyBinder(int32_t, int32_t, PropertyBinder*) override {}
    // All or nothing: one unknown hash makes the call fail, though entries before it are already
    // written to out. The inner loop doesn't stop at a match, so a duplicate in known resolves to
    // its last position. With known {x, b, a} and hashes {a, b}, out becomes {2, 1}.
    bool mapBoneNameHashes(void*, const uint32_t* hashes, int32_t count, int16_t* out) override {
        for (int32_t i = 0; i < count; ++i) {
            int16_t found = -1;
            for (size_t k = 0; k < known.size(); ++k) {
                if (known[k] == hashes[i]) found = int16_t(k);
            }
            if (found < 0) return false;
            out[i] = found;
        }
        return true;
    }
    // Hands the same record to whoever asks, which lets a test compare its fence with that of the
    // one renderer using the module.
    void* getRendererRecord(void*, void*) override { return &record; }
    std::vector<uint32_t> known;
    JobFence record;
};

// The module's bone function: bone i's world matrix is a translation by (i + 1, 0, 0).
void fakeBoneMatrices(void* data) {
    auto* request = static_cast<BoneMatrixRequest*>(data);
    for (int32_t i = 0; i < request->matrixCount; ++i) {
        Matrix4x4 world;
        // The translation depends on the mapped module index and not on i, so a wrong map shows up
        // as a wrong position: map {2, 1} gives x offsets 3 and 2.
        world.setTranslate(Vector3{float(request->boneIndexMap[i] + 1), 0, 0});
        // Bind poses are optional in the request; without them the plain world matrix is the
        // output.
        if (request->bindPoses != nullptr) {
            multiplyMatrix4x4(world, request->bindPoses[i], request->output[i]);
        } else {
            request->output[i] = world;
        }
    }
}

// Keeps copies of the vertices it is handed, so tests can look at them after the deformation call
// has returned.
struct RecordingConsumer final : DeformationConsumerInterface {
    void receiveDeformedVertices(int32_t handle, const void* vertices, const void* normals, const void*,
                                 uint32_t stride, int32_t flag) override {
        Received r{handle, flag, stride, normals != nullptr, {}};
        const auto* bytes = static_cast<const uint8_t*>(vertices);
        // Reads exactly three vertices, whatever the mesh holds, and takes the position as the
        // first 12 bytes of each stride. Meshes used with this consumer need at least three
        // vertices.
        for (int v = 0; v < 3; ++v) {
            Vector3 p;
            std::memcpy(&p, bytes + size_t(v) * stride, 12);
            r.positions.push_back(p);
        }
        received.push_back(r);
    }
    // Returns the same box for any handle.
    const float* worldBox(int32_t) override { return box; }
    struct Received {
        int32_t handle;
        int32_t flag;
        uint32_t stride;
        bool normals;
        std::vector<Vector3> positions;
    };
    std::vector<Received> received;
    // Centre first, then extent: the 10 is expected back as the x of the renderer's stored bounds
    // centre.
    float box[6] = {10, 0, 0, 1, 2, 3};
};

// A triangle in the plane z = 0, so any z in a deformed position comes from a bone or the root and
// not from the mesh.
const Vector3 kPositions[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};

// Compares each axis with a non-fatal check, so one failing vertex reports all its wrong
// components; what names the case in the message.
void expectNear(const Vector3& a, const Vector3& b, const char* what) {
    EXPECT_NEAR(a.x, b.x, 1e-4f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-4f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-4f) << what;
}

class DeformableRendererTest : public RendererTest {
protected:
    void SetUp() override {
        // The flag is static because the registration functions are added once per process, while
        // SetUp runs for each test. They are added ahead of the base set-up so that the classes
        // are known to it.
        static bool added = false;
        if (!added) {
            addClassRegistrationFunction(&registerFakeModuleComponentClass);
            addClassRegistrationFunction(&registerApplicationSettingsClass);
        }
        added = true;
        RendererTest::SetUp();
        // Set after the base set-up, so the recording device is the current one whichever device
        // was chosen there.
        setCurrentGraphicsDevice(&fills);
    }
    void TearDown() override {
        // Fills still open are finished while the device is whole.
        fills.finishGeometryJobs();
        // The module and consumer interfaces can still point at objects local to the test body,
        // which has ended by now, so these globals are cleared before the base tear-down runs.
        setGlobalManager(kApplicationSettingsSlot, nullptr);
        setModuleBoneMatrixFunction(nullptr);
        setDeformationConsumerInterface(nullptr);
        setMeshModuleInterface(nullptr);
        RendererTest::TearDown();
    }

    // Three vertices with positions, normals and tangents; vertex 0 on bone 0,
    // vertex 1 on bone 1, vertex 2 half on each; identity bind poses; bone
    // names "a" and "b"; with a blend shape "lift" moving vertex 1 by (0, 1, 0)
    // at full weight 100.
    MeshAsset* skinnedMesh(bool blendShape = true, bool bones = true) {
        MeshAsset* mesh = makeMesh();
        mesh->setVertices(kPositions, 3);
        const Vector3 normals[3] = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
        const Vector4 tangents[3] = {{1, 0, 0, -1}, {1, 0, 0, -1}, {1, 0, 0, -1}};
        mesh->setNormals(normals, 3);
        mesh->setTangents(tangents, 3);
        mesh->setSubMeshCount(1, false);
        const uint16_t indices[3] = {0, 1, 2};
        EXPECT_TRUE(mesh->setIndices16(indices, 3, 0, kTopologyTriangles, true));
        if (bones) {
            // Just the non-zero entries are written. Vertex 2's first influence leaves its bone
            // index at the default, bone 0, and its second names bone 1, each with weight 0.5.
            BoneWeightRecord records[3];
            records[0].weight[0] = 1;
            records[1].weight[0] = 1;
            records[1].boneIndex[0] = 1;
            records[2].weight[0] = 0.5f;
            records[2].weight[1] = 0.5f;
            records[2].boneIndex[1] = 1;
            EXPECT_TRUE(mesh->setBoneWeights(records, 3));
            const Matrix4x4 poses[2] = {Matrix4x4::identity(), Matrix4x4::identity()};
            mesh->setBindPoses(poses, 2);
            // The hashes stand in the same order as the bind poses: entry 0 names bone 0. Module
            // binding relies on this, and one test removes an entry to break the match.
            mesh->boneNameHashes().push_back(computeNameHash("a"));
            mesh->boneNameHashes().push_back(computeNameHash("b"));
        }
        if (blendShape) {
            BlendShapeData& shapes = mesh->blendShapes();
            // The shape is an offset from the base vertex, not a target position. At weight 100 it
            // carries vertex 1 from (1, 0, 0) to (1, 1, 0) and leaves the other two alone.
            BlendShapeVertex vertex;
            vertex.position = {0, 1, 0};
            vertex.index = 1;
            shapes.vertices.push_back(vertex);
            shapes.frames.push_back(BlendShapeFrame{0, 1, 0, 0});
            BlendShapeChannel channel;
            makeBlendShapeChannel("lift", 0, 1, channel);
            shapes.channels.push_back(std::move(channel));
            shapes.fullWeights.push_back(100.0f);
        }
        // Upload comes last, when vertices, weights and shapes are all in place.
        mesh->uploadToDevice();
        return mesh;
    }

    // Accepts a null mesh. The renderer returned here has no bones and hasn't been made visible,
    // so tests of the deform list go through posedRenderer instead.
    DeformableMeshRenderer* deformable(GameEntity* entity, MeshAsset* mesh) {
        auto* renderer = make<DeformableMeshRenderer>(*DeformableMeshRenderer::staticDescriptor());
        renderer->resetToDefaults();
        entity->addComponent(renderer);
        renderer->setMesh(mesh);
        return renderer;
    }

    // Bone entities at the given world positions, under `parent` when given.
    DynamicArray<ObjectReference> boneReferences(std::initializer_list<Vector3> positions, GameEntity* parent,
                                                 std::vector<TransformComponent*>* out = nullptr) {
        // Bone index is the order of the positions given, matching the mesh's bind poses and bone
        // indices.
        DynamicArray<ObjectReference> references(kMemSmallArray);
        for (const Vector3& position : positions) {
            GameEntity* bone = entityNamed("bone");
            if (parent != nullptr) attach(bone, parent);
            // Placed after attaching, so the value is the final world position even under a scaled
            // or moved parent.
            bone->getTransform()->setWorldPosition(position);
            // The renderer takes its bones as instance ids, not pointers; out gives the caller the
            // transforms themselves for moving them later.
            references.push_back(ObjectReference{bone->getTransform()->getInstanceId()});
            if (out != nullptr) out->push_back(bone->getTransform());
        }
        return references;
    }

    // A renderer with transform bones at (1, 2, 3) and (0, 0, 1), on the deform list.
    DeformableMeshRenderer* posedRenderer(MeshAsset* mesh, GameEntity** entityOut = nullptr) {
        GameEntity* entity = entityNamed("skinned");
        DeformableMeshRenderer* renderer = deformable(entity, mesh);
        renderer->setBones(boneReferences({{1, 2, 3}, {0, 0, 1}}, nullptr));
        // Becoming visible is what puts the renderer on the deform list, which
        // updateDeformableRenderers works through.
        renderer->onEntityBecameVisible();
        if (entityOut != nullptr) *entityOut = entity;
        return renderer;
    }

    Vector3 deformedPosition(const DeformableMeshRenderer& renderer, int32_t vertex) {
        // The fill may still be running on a worker, so its fence is waited for before the
        // buffer's bytes are read.
        fills.finishGeometryJob(renderer.fillJobFence());
        const MeshAsset* mesh = renderer.cachedMesh();
        // The deformed buffer is read with the layout of the source mesh's stream 0, with the
        // position at the start of each vertex: vertex 2 begins at byte 2 * stride.
        const uint32_t stride = mesh->sharedData()->vertexData.stream(0).stride;
        const uint8_t* bytes = fills.bufferBytes(renderer.deformedBuffers()->vertexBuffer);
        Vector3 p;
        std::memcpy(&p, bytes + size_t(vertex) * stride, 12);
        return p;
    }

    void allowDeviceSkinning() {
        // Device skinning is enabled in two places, the settings object and the device
        // capabilities. Tests go back to CPU skinning by clearing the settings slot alone; the
        // capability stays on.
        auto* settings = make<ApplicationSettings>(*ApplicationSettings::staticDescriptor());
        settings->gpuSkinning = 1;
        setGlobalManager(kApplicationSettingsSlot, settings);
        getGpuCaps()->supportsGpuSkinning = true;
    }

    // A fixture member, so it exists before SetUp and outlasts TearDown, where outstanding fills
    // are still finished on it.
    FillRecordingDevice fills;
};

TEST_F(DeformableRendererTest, WithoutMeshNoNodeAndNoJob) {
    DeformableMeshRenderer* renderer = deformable(entityNamed("empty"), nullptr);
    RenderItemQueue queue(kMemFrame);
    queue.resize(1);
    // Here -1 means that no node was added. The request carries no block buffer, since a renderer
    // without a mesh has nothing to put in one.
    EXPECT_EQ(renderer->addRenderNode(queue, RenderNodeFillRequest{renderer, 0.0f, 0, nullptr}), -1);
    EXPECT_EQ(renderer->prepareSkinningJob(kDeformAllowDeviceSkinning, nullptr), nullptr);
    EXPECT_FALSE(renderer->skinNow());
}

// The active count is one past the last weight in use, not the number of non-zero weights. {1e-6,
// 0, 20} gives 3 because index 2 is the last one set, and {0, 50, 0} gives 2.
TEST_F(DeformableRendererTest, BlendShapeWeightsAreReadToTheShorterOfWeightsAndChannels) {
    MeshAsset* mesh = makeMesh();
    for (const char* name : {"a", "b", "c", "d"}) {
        BlendShapeChannel channel;
        makeBlendShapeChannel(name, 0, 0, channel);
        mesh->blendShapes().channels.push_back(std::move(channel));
    }
    struct Case {
        std::vector<float> weights;
        int32_t channels;
        int32_t active;
    };
    // All cases share one mesh and the loop can only remove channels, so the cases must be listed
    // with channel counts that never rise: 4, 4, 3, 3.
    const Case cases[] = {
        {{1e-6f, 0, 20}, 4, 3},
        {{}, 4, 0},
        {{0, 50, 0}, 3, 2},
        {{30}, 3, 1},
    };
    for (const Case& c : cases) {
        while (int32_t(mesh->blendShapes().channels.size()) > c.channels) mesh->blendShapes().channels.pop_back();
        DeformableMeshRenderer* renderer = deformable(entityNamed("weights"), mesh);
        ASSERT_EQ(renderer->blendShapeCount(), c.channels);
        for (size_t i = 0; i < c.weights.size() && int32_t(i) < c.channels; ++i) {
            renderer->setBlendShapeWeight(int32_t(i), c.weights[i]);
        }
        EXPECT_EQ(renderer->activeBlendShapeCount(), c.active) << c.weights.size();
        // Reading at the channel count, one past the last channel, yields 0 instead of an error.
        EXPECT_EQ(renderer->getBlendShapeWeight(c.channels), 0.0f);
    }
}

TEST_F(DeformableRendererTest, SettingAWeightGrowsTheWeightsAndAnIndexPastTheChannelsReports) {
    MeshAsset* mesh = makeMesh();
    for (const char* name : {"a", "b", "c", "d"}) {
        BlendShapeChannel channel;
        makeBlendShapeChannel(name, 0, 0, channel);
        mesh->blendShapes().channels.push_back(std::move(channel));
    }
    DeformableMeshRenderer* renderer = deformable(entityNamed("weights"), mesh);
    // Setting index 2 sizes the array to the full four channels, not to three, and fills the rest
    // with 0.
    renderer->setBlendShapeWeight(2, 40);
    // Held by reference, so the final check sees the renderer's own array after the rejected
    // calls.
    const DynamicArray<float>& weights = renderer->blendShapeWeights();
    ASSERT_EQ(weights.size(), 4);
    EXPECT_EQ(std::vector<float>(weights.begin(), weights.end()), (std::vector<float>{0, 0, 40, 0}));

    // 4 is the first index out of range, 9 lies well past it and -1 is below it. A fresh recorder
    // per index means each call must make exactly one report, naming the index and the channel
    // count.
    for (int32_t index : {4, 9, -1}) {
        ReportRecorder reports;
        renderer->setBlendShapeWeight(index, 5);
        ASSERT_EQ(reports.entries.size(), 1u) << index;
        EXPECT_NE(reports.entries[0].text.find(std::to_string(index)), std::string::npos);
        EXPECT_NE(reports.entries[0].text.find("4"), std::string::npos);
    }
    EXPECT_EQ(std::vector<float>(weights.begin(), weights.end()), (std::vector<float>{0, 0, 40, 0}));
}

TEST_F(DeformableRendererTest, SkinnedVerticesAreRootRigidTimesBoneTimesBindPose) {
    GameEntity* entity = nullptr;
    DeformableMeshRenderer* renderer = posedRenderer(skinnedMesh(false), &entity);
    TransformComponent* root = entity->getTransform();
    // The bones have no parent, so moving and turning the root leaves them in place and changes
    // just the frame in which the vertices are expressed.
    root->setWorldPosition(Vector3{5, 0, 0});
    root->setWorldRotation(axisAngleToQuaternion(Vector3{0, 0, 1}, 1.5707964f));
    ASSERT_TRUE(renderer->skinNow());
    // One call holding one request: skinNow fills for this renderer alone.
    ASSERT_EQ(fills.fillCalls, std::vector<int32_t>{1});

    // Bones are translations: vertex 0 follows bone 0, vertex 1 bone 1, vertex 2 their mean.
    const Vector3 world[3] = {kPositions[0] + Vector3{1, 2, 3}, kPositions[1] + Vector3{0, 0, 1},
                              kPositions[2] + Vector3{0.5f, 1, 2}};
    // The root has no scale, so its inverse is the rigid R. Vertex 0 is at (1, 2, 3) in the world;
    // less the root's (5, 0, 0) that is (-4, 2, 3), and turned back by 90 degrees about z it
    // becomes (2, 4, 3).
    for (int v = 0; v < 3; ++v) expectNear(deformedPosition(*renderer, v), root->inverseTransformPoint(world[v]), "R B P v");
    EXPECT_FALSE(renderer->deformationStale());
}

// Covers a positive uneven scale and a mirrored one. The node's matrix must stay free of scale, so
// the vertices have to carry it.
TEST_F(DeformableRendererTest, AScaledRootBakesItsScaleIntoTheVerticesAndKeepsOnlyTheMirrorBit) {
    for (const Vector3& scale : {Vector3{2, 1, 3}, Vector3{-2, 1, 1}}) {
        GameEntity* entity = entityNamed("scaled");
        entity->getTransform()->setWorldPosition(Vector3{0, 1, 0});
        entity->getTransform()->setLocalScale(scale);
        DeformableMeshRenderer* renderer = deformable(entity, skinnedMesh(false));
        std::vector<TransformComponent*> bones;
        renderer->setBones(boneReferences({{1, 0, 0}, {0, 2, 0}}, entity, &bones));
        ASSERT_TRUE(renderer->skinNow());
        // The checks below read renderData directly, so it is brought up to date first.
        renderer->refreshIfDirty();

        const int32_t type = entity->getTransform()->getWorldTransformType();
        // Of the root's transform type only the bit with value 4 may survive; the bits that tell
        // of scale would be wrong for a matrix that no longer has any.
        EXPECT_EQ(renderer->renderData.transformTypeFlags, uint32_t(type) & 4u);
        if (scale.x < 0) {
            EXPECT_NE(renderer->renderData.transformTypeFlags, 0u) << "mirrored";
        }
        EXPECT_NEAR(renderer->renderData.localToWorld.firstAxisLength(), 1.0f, 1e-5f) << "rigid";
        // Drawn under the rigid matrix, a vertex lands where its bone puts it.
        for (int v = 0; v < 2; ++v) {
            // Checks vertices 0 and 1, which hang on a single bone each, so that bone's
            // transformPoint gives the expected place. Vertex 2 blends two bones and has no such
            // single answer.
            const Vector3 drawn = renderer->renderData.localToWorld.multiplyPoint3(deformedPosition(*renderer, v));
            expectNear(drawn, bones[size_t(v)]->transformPoint(kPositions[v]), "world position");
        }
    }
}

TEST_F(DeformableRendererTest, BoundsFromBonesFollowABoneWhileTheRendererStays) {
    GameEntity* entity = entityNamed("bounds");
    DeformableMeshRenderer* renderer = deformable(entity, skinnedMesh(false));
    std::vector<TransformComponent*> bones;
    renderer->setBones(boneReferences({{0, 0, 0}, {0, 0, 0}}, nullptr, &bones));
    renderer->setUpdateBoundsFromBones(true);
    const AABB before = renderer->getWorldBounds();
    bones[1]->setWorldPosition(Vector3{0, 0, 10});
    // Moving a bone doesn't move the renderer's own transform, so the test marks the bounds as
    // dirty itself before asking again.
    renderer->markTransformAndBoundsDirty();
    const AABB after = renderer->getWorldBounds();
    // Bone 0 stays at z = 0 and bone 1 goes to z = 10. With a flat mesh the box spans 0 to 10,
    // which is centre 5 and extent 5.
    EXPECT_NEAR(after.center.z - after.extent.z, 0.0f, 1e-5f);
    EXPECT_NEAR(after.center.z + after.extent.z, 10.0f, 1e-5f);
    EXPECT_NE(before.center.z, after.center.z);

    // Without it the stored bounds hold, computed once from the bones in root space.
    renderer->setUpdateBoundsFromBones(false);
    const AABB stored = renderer->getBounds();
    // Asking for the bounds has computed and stored them, so they no longer count as stale.
    EXPECT_FALSE(renderer->storedBoundsStale());
    EXPECT_NEAR(stored.center.z + stored.extent.z, 10.0f, 1e-5f);
}

TEST_F(DeformableRendererTest, PreviousDeformationIsSwappedKeptAndDropped) {
    DeformableMeshRenderer* renderer = posedRenderer(skinnedMesh(false));
    uint32_t pass[1] = {channelBit(kChannelPosition) | channelBit(kChannelNormal)};
    // The block buffer lives only for this call, while the node is used afterwards; it draws on
    // the pool of the queue, which the caller keeps until it is done with the node.
    auto buildNode = [&](RenderItemQueue& queue) {
        GrowableBlockBuffer blocks(&queue.blockPool());
        return renderer->addRenderNode(queue, RenderNodeFillRequest{renderer, 0.0f, 0, &blocks});
    };
    {
        RenderItemQueue queue(kMemFrame);
        queue.resize(1);
        ASSERT_EQ(buildNode(queue), 0);
        // The flag is already set on the first node, when no previous deformation has been saved
        // yet.
        EXPECT_NE(queue.node(0).renderData.renderFlags & kRenderFlagPreviousDeformation, 0u);
        // Clearing ends the node's use of the deformed buffer before the holders are exchanged
        // below.
        queue.clear();
    }
    // Remembered before the swap, to recognise the same holder in the other slot afterwards.
    DeformedBufferHolder* first = renderer->deformedBuffers();
    renderer->savePreviousWorldMatrix();
    EXPECT_EQ(renderer->previousDeformedBuffers(), first) << "the holders are exchanged";
    // The previous slot was empty, so the exchange leaves the current slot empty until the next
    // preparation fills it.
    EXPECT_EQ(renderer->deformedBuffers(), nullptr);
    {
        // The next node refills a buffer of its own and binds the previous one as an extra stream.
        RenderItemQueue queue(kMemFrame);
        queue.resize(1);
        ASSERT_EQ(buildNode(queue), 0);
        ASSERT_NE(renderer->deformedBuffers(), nullptr);
        EXPECT_TRUE(queue.node(0).secondDrawCallback(&queue.node(0), 0, pass, 0));
        ASSERT_FALSE(fills.drawnStreams.empty());
        // The previous vertices come last among the bound streams, after the current deformed
        // stream and any others.
        EXPECT_EQ(fills.drawnStreams.back().back(), first->vertexBuffer);
        queue.clear();
    }

    // Switching the option off drops the saved holder right away, without waiting for the next
    // node or save.
    renderer->setKeepPreviousDeformation(false);
    EXPECT_EQ(renderer->previousDeformedBuffers(), nullptr);
    RenderItemQueue queue(kMemFrame);
    queue.resize(1);
    ASSERT_EQ(buildNode(queue), 0);
    const RenderNode& node = queue.node(0);
    EXPECT_EQ(node.renderData.renderFlags & kRenderFlagPreviousDeformation, 0u);
    // Emptied so that entries 0 and 1 are the two draws that follow.
    fills.drawnStreams.clear();
    EXPECT_TRUE(node.secondDrawCallback(&node, 0, pass, 0));
    EXPECT_TRUE(node.drawCallback(&node, 0, pass, 0));
    ASSERT_EQ(fills.drawnStreams.size(), 2u);
    // With no previous deformation, both callbacks must bind the same buffers in the same order.
    EXPECT_EQ(fills.drawnStreams[0], fills.drawnStreams[1]) << "no previous-vertex stream";
    EXPECT_EQ(fills.drawnStreams[0][0], renderer->deformedBuffers()->vertexBuffer) << "deformed stream 0";
    renderer->savePreviousWorldMatrix();
    EXPECT_EQ(renderer->previousDeformedBuffers(), nullptr) << "nothing swaps while it is off";
    queue.clear();
}

TEST_F(DeformableRendererTest, ModuleBindingMapsBonesReleasesOnEventThreeAndReportsNameMismatch) {
    FakeModule module;
    // The order differs from the mesh's {a, b} on purpose, and x is a name the mesh lacks, so an
    // unmapped index can't pass by chance.
    module.known = {computeNameHash("x"), computeNameHash("b"), computeNameHash("a")};
    setMeshModuleInterface(&module);
    setModuleBoneMatrixFunction(&fakeBoneMatrices);
    GameEntity* entity = entityNamed("animated");
    auto* component = make<FakeModuleComponent>(gFakeModuleComponentDescriptor);
    entity->addComponent(component);
    DeformableMeshRenderer* renderer = deformable(entity, skinnedMesh(false));

    // Asking for the map is what makes the renderer look up the module component and bind to it,
    // as the binding check below shows.
    const DynamicArray<int16_t>& map = renderer->getBoneIndexMap();
    ASSERT_EQ(map.size(), 2);
    EXPECT_EQ(map[0], 2);
    EXPECT_EQ(map[1], 1);
    EXPECT_EQ(renderer->moduleBinding(), component);

    // The module's bone job runs on a worker; the skinning job waits for it,
    // and the binding waits for it before the map goes.
    createJobScheduler(nullptr, "Deformation Test", 2);
    ASSERT_TRUE(renderer->skinNow());
    EXPECT_EQ(module.record.group, renderer->boneJobFence().group) << "the record carries the fence";
    // Vertex 0 follows mesh bone 0, mapped to module bone 2, whose matrix shifts x by 3. Vertex 1
    // starts at x = 1 and its module bone 1 adds 2, so both vertices end at (3, 0, 0).
    expectNear(deformedPosition(*renderer, 0), kPositions[0] + Vector3{3, 0, 0}, "bone 0 is module bone 2");
    expectNear(deformedPosition(*renderer, 1), kPositions[1] + Vector3{2, 0, 0}, "bone 1 is module bone 1");

    // Skins once more and doesn't read the result, so bone and fill jobs may still be running when
    // the event arrives.
    ASSERT_TRUE(renderer->skinNow());
    component->raiseObjectEvent(kModuleBindingReleasedEvent);
    EXPECT_EQ(renderer->boneJobFence().group, nullptr) << "waited before the map is freed";
    // Fills are finished while the scheduler that runs them still exists.
    fills.finishGeometryJobs();
    destroyJobScheduler();
    EXPECT_EQ(renderer->moduleBinding(), nullptr);
    // Read through accessBoneIndexMap and not getBoneIndexMap, the call that set up the binding
    // earlier.
    EXPECT_EQ(renderer->accessBoneIndexMap().size(), 0);

    MeshAsset* mismatched = skinnedMesh(false);
    // One name is left for two bind poses, so no complete map can be built.
    mismatched->boneNameHashes().pop_back();
    renderer->setMesh(mismatched);
    ReportRecorder reports;
    EXPECT_EQ(renderer->getBoneIndexMap().size(), 0);
    ASSERT_EQ(reports.entries.size(), 1u);
    // The report names the mesh as the object concerned, not the renderer.
    EXPECT_EQ(reports.entries[0].instanceId, mismatched->getInstanceId());
    // Module bones are off: the job deforms by blend shapes only (here a copy).
    SkinningJob* job = renderer->prepareSkinningJob(kDeformKeepDeviceBuffers, nullptr);
    ASSERT_NE(job, nullptr);
    // A job is still made, but with no bones, so the mesh keeps its undeformed vertices in place
    // of being posed by a wrong map.
    EXPECT_EQ(job->boneCount, 0);
    // A job that was prepared but not scheduled belongs to the caller, who has to free it.
    SkinningJob::free(job);
}

TEST_F(DeformableRendererTest, StoredFieldsRoundTripInOrder) {
    DeformableMeshRenderer* source = posedRenderer(skinnedMesh());
    // The options are set to recognisable values, so a field that is skipped or read out of place
    // shows up in the copy.
    source->setInfluenceSetting(2);
    source->setUpdateBoundsFromBones(true);
    source->setKeepPreviousDeformation(false);
    source->setBlendShapeWeight(0, 33);
    source->setStoredBounds(AABB{{1, 2, 3}, {4, 5, 6}});
    GameEntity* rootEntity = entityNamed("root");
    source->setRootBone(rootEntity->getTransform());

    DynamicArray<uint8_t> bytes(kMemDefault);
    {
        ByteArrayPageSink sink(&bytes);
        ArchiveWriter writer(kArchiveMemoryCopy);
        writer.stream.attach(&sink);
        source->transferWrite(writer);
        // Finished before the byte count is taken, so the reader is given the complete data.
        writer.stream.finish();
    }
    // This renderer has no entity, mesh or bones of its own; what the checks find in it was read
    // from the stream.
    auto* copy = make<DeformableMeshRenderer>(*DeformableMeshRenderer::staticDescriptor());
    {
        ByteArrayPageSource input(&bytes);
        ArchiveReader reader(kArchiveMemoryCopy, kMemDefault);
        reader.stream.attach(&input, 0, static_cast<uint32_t>(bytes.size()));
        copy->transferRead(reader);
        reader.stream.detach();
    }
    EXPECT_EQ(copy->influenceSetting(), 2);
    EXPECT_TRUE(copy->updateBoundsFromBones());
    EXPECT_FALSE(copy->keepPreviousDeformation());
    // The source is asked for its cached mesh, but the copy goes through getMesh, because it has
    // read just a reference so far.
    EXPECT_EQ(copy->getMesh(), source->cachedMesh());
    ASSERT_EQ(copy->bones().size(), 2);
    EXPECT_EQ(copy->bones()[1].instanceId, source->bones()[1].instanceId);
    ASSERT_EQ(copy->blendShapeWeights().size(), 1);
    EXPECT_EQ(copy->blendShapeWeights()[0], 33.0f);
    EXPECT_EQ(copy->getRootBone(), rootEntity->getTransform());
    EXPECT_EQ(copy->storedBounds().extent.z, 6.0f);
    // Bounds that were valid when written stay valid after reading, so they aren't computed again.
    EXPECT_FALSE(copy->storedBoundsStale());
}

TEST_F(DeformableRendererTest, TheDeformListRunsInJoiningOrder) {
    MeshAsset* mesh = skinnedMesh();
    std::vector<DeformableMeshRenderer*> joined;
    for (int i = 0; i < 3; ++i) joined.push_back(posedRenderer(mesh));
    // Leaving and rejoining turns the order 0, 1, 2 into 0, 2, 1 while the length stays 3; the
    // place isn't remembered.
    joined[1]->onEntityBecameInvisible();
    joined[1]->onEntityBecameVisible();  // joins again, now last
    EXPECT_EQ(deformListLength(), 3);
    DynamicArray<DeformableMeshRenderer*> taken(kMemSmallArray);
    updateDeformableRenderers(true, &taken);
    ASSERT_EQ(taken.size(), 3);
    EXPECT_EQ(taken[0], joined[0]);
    EXPECT_EQ(taken[1], joined[2]);
    EXPECT_EQ(taken[2], joined[1]);

    // The visibility message reaches the renderer through its entity.
    joined[0]->onEntityBecameInvisible();
    EXPECT_FALSE(joined[0]->isOnDeformList());
    joined[0]->onBecameVisible();
    EXPECT_TRUE(joined[0]->isOnDeformList());
    joined[0]->setEnabled(false);
    // Disabling takes effect on the list when the scene registration is refreshed, so both calls
    // come before the check.
    joined[0]->refreshSceneRegistration();
    EXPECT_FALSE(joined[0]->isOnDeformList());
}

// ---- Scheduling ----

TEST_F(DeformableRendererTest, OneFillCallPerFrameAlsoEmptyWhenEverythingSkinsOnTheDevice) {
    // fillCalls lists the request count of each call: {3} is one call for three renderers, {0} one
    // call without requests, and {} no call at all.
    struct Case {
        const char* name;
        bool deviceSkinning;
        float weight;
        int32_t renderers;
        std::vector<int32_t> fillCalls;
        int32_t deviceSkins;
    };
    const Case cases[] = {
        {"cpu", false, 0, 3, {3}, 0},
        {"device", true, 0, 2, {0}, 2},
        {"blend shapes stay on the cpu", true, 50, 2, {2}, 0},
        {"no renderer", true, 0, 0, {}, 0},
    };
    for (const Case& c : cases) {
        fills.fillCalls.clear();
        fills.deviceSkins.clear();
        // Device skinning is allowed but not forced: in the third case a weight of 50 keeps both
        // renderers on the CPU, giving {2} and no device skins.
        if (c.deviceSkinning) allowDeviceSkinning();
        MeshAsset* mesh = skinnedMesh();
        std::vector<DeformableMeshRenderer*> renderers;
        for (int32_t i = 0; i < c.renderers; ++i) {
            renderers.push_back(posedRenderer(mesh));
            renderers.back()->setBlendShapeWeight(0, c.weight);
        }
        updateDeformableRenderers(true, nullptr);
        EXPECT_EQ(fills.fillCalls, c.fillCalls) << c.name;
        EXPECT_EQ(int32_t(fills.deviceSkins.size()), c.deviceSkins) << c.name;
        if (c.deviceSkins > 0) {
            EXPECT_EQ(fills.deviceSkins.back(), 1) << "the last device job is marked";
            // With two device jobs the recorded flags are 0 and then 1; with a single job the
            // first would also be the last.
            EXPECT_EQ(fills.deviceSkins.front(), c.deviceSkins == 1 ? 1 : 0);
        }
        // Renderers leave the deform list at the end of a case; otherwise the next case would
        // count them as its own.
        for (DeformableMeshRenderer* renderer : renderers) renderer->onEntityBecameInvisible();
        setGlobalManager(kApplicationSettingsSlot, nullptr);
    }
}

TEST_F(DeformableRendererTest, TheBufferIsSpecifiedOnlyWhenUsageSizeOrContentsChange) {
    DeformableMeshRenderer* renderer = posedRenderer(skinnedMesh());
    // Drops anything recorded while the mesh and renderer were set up.
    fills.specifiedUsages.clear();
    updateDeformableRenderers(true, nullptr);
    updateDeformableRenderers(true, nullptr);
    // Two updates but one specification: the second reuses the buffer, since neither its size nor
    // its usage changed.
    EXPECT_EQ(fills.specifiedUsages, std::vector<int32_t>{kDeformedUsageCpu}) << "once, CPU-written";
    ASSERT_FALSE(fills.waitedFences.empty()) << "the second fill waits for the first";

    // Size and usage still match here, so the second specification can come only from the lost
    // contents.
    NullDevice::loseBuffer(renderer->deformedBuffers()->vertexBuffer);
    updateDeformableRenderers(true, nullptr);
    EXPECT_EQ(fills.specifiedUsages.size(), 2u) << "lost contents";

    allowDeviceSkinning();
    updateDeformableRenderers(true, nullptr);
    EXPECT_EQ(fills.specifiedUsages.back(), kDeformedUsageDeviceSkinning);

    // A node holding the buffer makes the next preparation take a new one.
    setGlobalManager(kApplicationSettingsSlot, nullptr);
    DeformedBufferHolder* held = renderer->deformedBuffers();
    // The extra reference plays the part of a node. It also keeps the old holder alive once the
    // renderer has moved on, until the release at the end.
    held->retain();
    updateDeformableRenderers(true, nullptr);
    EXPECT_NE(renderer->deformedBuffers(), held);
    EXPECT_EQ(fills.specifiedUsages.back(), kDeformedUsageCpu);
    held->release(kMemVertexData);
}

TEST_F(DeformableRendererTest, ComputeCapableDevicesWithComputeAccessGetUsageTwo) {
    struct Case {
        int32_t kind;
        bool access;
        int32_t usage;
    };
    // Usage 2 needs both a capable kind and compute access: kind 8 without access gets 1, and so
    // does kind 4 with it.
    for (const Case& c : {Case{8, true, 2}, Case{11, true, 2}, Case{17, true, 2}, Case{8, false, 1},
                          Case{4, true, 1}}) {
        // Built while the fixture's device is current, so the mesh's own upload doesn't go through
        // the device under test.
        MeshAsset* mesh = skinnedMesh();
        FillRecordingDevice device(c.kind);
        setCurrentGraphicsDevice(&device);
        getGpuCaps()->vertexBufferComputeAccess = c.access;
        DeformableMeshRenderer* renderer = posedRenderer(mesh);
        ASSERT_TRUE(renderer->skinNow());
        EXPECT_EQ(device.specifiedUsages, std::vector<int32_t>{c.usage}) << c.kind << " " << c.access;
        // The device is local to this iteration, so the order matters: the renderer leaves the
        // list and is prepared for destruction, open jobs are finished, and the fixture's device
        // becomes current again before this one goes out of scope.
        renderer->onEntityBecameInvisible();
        renderer->prepareForDestruction();
        device.finishGeometryJobs();
        setCurrentGraphicsDevice(&fills);
    }
}

TEST_F(DeformableRendererTest, ABoneIndexPastTheBindPosesReportsAndMakesNoJob) {
    MeshAsset* mesh = skinnedMesh();
    const Matrix4x4 one = Matrix4x4::identity();
    mesh->setBindPoses(&one, 1);  // vertex 1 names bone 1
    DeformableMeshRenderer* renderer = posedRenderer(mesh);
    ReportRecorder reports;
    // Both ways of making a job check the bone range, and each reports on its own, which is why
    // two reports are expected and not one.
    EXPECT_EQ(renderer->prepareSkinningJob(kDeformAllowDeviceSkinning, nullptr), nullptr);
    EXPECT_EQ(renderer->createCpuSkinningJob(Matrix4x4::identity()), nullptr);
    ASSERT_EQ(reports.entries.size(), 2u);
    EXPECT_EQ(reports.entries[0].instanceId, renderer->getInstanceId());
    fills.fillCalls.clear();
    updateDeformableRenderers(true, nullptr);
    // No call at all, unlike the {0} recorded when all renderers skin on the device.
    EXPECT_TRUE(fills.fillCalls.empty());
    RenderItemQueue queue(kMemFrame);
    queue.resize(1);
    GrowableBlockBuffer blocks(&queue.blockPool());
    // With no deformed vertices available, the renderer adds no node.
    EXPECT_EQ(renderer->addRenderNode(queue, RenderNodeFillRequest{renderer, 0.0f, 0, &blocks}), -1);
}

TEST_F(DeformableRendererTest, AnUnreadableBlendShapedMeshKeepsItsVerticesAndDeforms) {
    MeshAsset* mesh = skinnedMesh(true, false);
    mesh->setKeepVertices(false);
    mesh->setKeepIndices(false);
    // Passing true gives up the CPU copy where nothing needs it. A mesh with blend shapes must
    // keep its vertices and indices despite the two flags above.
    mesh->uploadMeshData(true);
    ASSERT_NE(mesh->sharedData()->vertexData.data(), nullptr) << "the deformation's source";
    EXPECT_FALSE(mesh->sharedData()->indexBytes.empty());

    DeformableMeshRenderer* renderer = posedRenderer(mesh);
    renderer->setBlendShapeWeight(0, 100);
    updateDeformableRenderers(true, nullptr);
    EXPECT_EQ(fills.fillCalls, std::vector<int32_t>{1});
    // Weight 100 applies the whole offset, taking vertex 1 to (1, 1, 0). The renderer does have
    // bones, but the mesh has no bone weights, so they don't move anything.
    expectNear(deformedPosition(*renderer, 1), kPositions[1] + Vector3{0, 1, 0}, "lifted");
    expectNear(deformedPosition(*renderer, 2), kPositions[2], "unmoved");
}

TEST_F(DeformableRendererTest, AMeshWithoutCpuVerticesIsNotDeformedAndReportsOnce) {
    // Resets the memory of reports already made, so an earlier test can't suppress the one
    // expected here.
    clearReportOnce();
    MeshAsset* mesh = skinnedMesh(false, false);
    mesh->uploadMeshData(true);
    ASSERT_EQ(mesh->sharedData()->vertexData.data(), nullptr) << "neither skinned nor blend-shaped: freed";

    DeformableMeshRenderer* renderer = posedRenderer(mesh);
    ReportRecorder reports;
    // Four attempts follow, two direct and two through the deform list, and together they must
    // leave a single report.
    EXPECT_EQ(renderer->prepareSkinningJob(kDeformAllowDeviceSkinning, nullptr), nullptr);
    EXPECT_FALSE(renderer->skinNow());
    fills.fillCalls.clear();
    updateDeformableRenderers(true, nullptr);
    updateDeformableRenderers(true, nullptr);
    EXPECT_TRUE(fills.fillCalls.empty());
    ASSERT_EQ(reports.entries.size(), 1u) << "once, not every frame";
    EXPECT_EQ(reports.entries[0].instanceId, renderer->getInstanceId());
    EXPECT_NE(reports.entries[0].text.find("not readable"), std::string::npos) << reports.entries[0].text;
    RenderItemQueue queue(kMemFrame);
    queue.resize(1);
    GrowableBlockBuffer blocks(&queue.blockPool());
    EXPECT_EQ(renderer->addRenderNode(queue, RenderNodeFillRequest{renderer, 0.0f, 0, &blocks}), -1);
}

TEST_F(DeformableRendererTest, CpuJobsWithTooFewBonesUseIdentityMatrices) {
    DeformableMeshRenderer* renderer = deformable(entityNamed("short"), skinnedMesh(false));
    renderer->setBones(boneReferences({{4, 0, 0}}, nullptr));  // two bind poses, one bone
    // The job needs one matrix per bind pose, two here. When there are fewer bones, none are used:
    // even bone 0, which does exist at (4, 0, 0), gets identity.
    SkinningJob* job = renderer->createCpuSkinningJob(Matrix4x4::identity());
    ASSERT_NE(job, nullptr);
    ASSERT_EQ(job->boneCount, 2);
    // A tolerance of 0 asks for an exact identity, not a matrix that is merely close.
    for (int32_t i = 0; i < 2; ++i) EXPECT_TRUE(job->boneMatrices[i].isIdentity(0.0f)) << i;
    SkinningJob::free(job);
}

TEST_F(DeformableRendererTest, BakingLeavesNoWeightsAndDeformedVerticesInTheRenderersRigidFrame) {
    // Run with and without a root bone to show that baking works in the renderer's own frame: the
    // expected vertices are the same in both passes.
    for (bool withRootBone : {false, true}) {
        GameEntity* entity = entityNamed("bake");
        entity->getTransform()->setWorldPosition(Vector3{0, 0, 5});
        DeformableMeshRenderer* renderer = deformable(entity, skinnedMesh(false));
        renderer->setBones(boneReferences({{1, 0, 0}, {0, 1, 0}}, nullptr));
        if (withRootBone) renderer->setRootBone(entityNamed("elsewhere")->getTransform());
        // The target starts out with bone weights of its own, so finding none afterwards shows
        // that baking removed them.
        MeshAsset* target = skinnedMesh(false);
        renderer->bakeMesh(target);
        EXPECT_EQ(target->sharedData()->skin.boneWeights.size(), 0) << withRootBone;
        Vector3 baked[3];
        target->getVertices(baked);
        // In the world vertex 0 is at (1, 0, 0); the renderer stands at z = 5, so in its frame
        // that is (1, 0, -5).
        expectNear(baked[0], kPositions[0] + Vector3{1, 0, -5}, "vertex 0");
        expectNear(baked[1], kPositions[1] + Vector3{0, 1, -5}, "vertex 1");
        EXPECT_EQ(target->getSubMeshCount(), 1);
        // All three deformed vertices lie at z = -5, so the bounds must have been recomputed from
        // them.
        EXPECT_NEAR(target->bounds().center.z, -5.0f, 1e-5f);
        if (withRootBone) {
            EXPECT_NE(renderer->getRootBone(), nullptr) << "restored";
        }
    }
}

TEST_F(DeformableRendererTest, ExternalConsumersGetCpuVerticesAndHandBackTheirBox) {
    RecordingConsumer consumer;
    setDeformationConsumerInterface(&consumer);
    DeformableMeshRenderer* outside = posedRenderer(skinnedMesh(false));
    DeformableMeshRenderer* inside = posedRenderer(skinnedMesh(false));
    // The handle sets the two renderers apart; both are on the deform list.
    outside->setExternalConsumerHandle(7);

    DynamicArray<DeformableMeshRenderer*> taken(kMemSmallArray);
    // With false as the first argument the update takes just the renderer that has an external
    // consumer and leaves the other for later.
    updateDeformableRenderers(false, &taken);
    ASSERT_EQ(taken.size(), 1);
    EXPECT_EQ(taken[0], outside);
    ASSERT_EQ(consumer.received.size(), 1u);
    EXPECT_EQ(consumer.received[0].handle, 7);
    // The flag is 0 for vertices sent by the update and 1 for those sent by syncExternalConsumer
    // at the end.
    EXPECT_EQ(consumer.received[0].flag, 0);
    EXPECT_TRUE(consumer.received[0].normals);
    expectNear(consumer.received[0].positions[0], Vector3{1, 2, 3}, "bone 0");
    EXPECT_TRUE(fills.fillCalls.empty()) << "no device fill for the consumer";
    (void)inside;

    // The second step, after the consumer has had its turn: the CPU vertices are copied unchanged
    // into the device buffer, and the consumer's box becomes the stored bounds.
    completeExternalDeformation(&taken[0], 1);
    ASSERT_NE(outside->deformedBuffers(), nullptr);
    EXPECT_EQ(std::memcmp(fills.bufferBytes(outside->deformedBuffers()->vertexBuffer), outside->cpuDeformed().data(),
                          size_t(outside->cpuDeformed().size())),
              0);
    EXPECT_NEAR(outside->storedBounds().center.x, 10.0f, 1e-5f);
    EXPECT_FALSE(outside->storedBoundsStale());

    outside->syncExternalConsumer();
    ASSERT_EQ(consumer.received.size(), 2u);
    EXPECT_EQ(consumer.received[1].flag, 1);
}

}  // namespace
}  // namespace engine::test
