/*
 * Rigid renderers are followed from their mesh slot through the registry and the node builders to
 * the recorded draws. The node builders come in two forms: one does uploads and transform updates
 * itself, the other defers renderers that need them, and fillRenderQueue combines the two. Nodes
 * hold references to mesh data and blocks from their queue's pool, so the tests clear a queue
 * before reusing it and once they are done with its nodes. Many expectations use fixed registry
 * indices, which depend on the order in which renderers are registered.
 */
#include <gtest/gtest.h>

#include "support/ReportCapture.h"

#include "gfx/meshes/MeshDeviceBuffers.h"
#include "objects/entities/ComponentAddition.h"
#include "objects/entities/EntityOperations.h"
#include "objects/model/ClassIds.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/transform/TransformHierarchy.h"
#include "renderers/DetailLevelGroup.h"
#include "renderers/DrawBatching.h"
#include "renderers/MeshDrawData.h"
#include "renderers/RenderNodeDrawing.h"
#include "renderers/RendererTestFixture.h"

namespace engine::test {
namespace {

using RigidMeshRendererTest = RendererTest;

// An array because the draw callbacks take a pointer to channel masks; setupStreams takes the
// single mask.
const uint32_t kPositions[1] = {channelBit(kChannelPosition)};

TEST_F(RigidMeshRendererTest, RendererAddedAfterTheSlotGetsItsMeshAndLosesItWithTheSlot) {
    MeshAsset* mesh = uploadedMesh({kTopologyTriangles});
    GameEntity* entity = entityNamed("slot");
    MeshSlotComponent* slot = addSlot(entity);
    // The mesh is set while no renderer exists yet, so the renderer has to fetch it from the slot
    // when it is added, not wait for a change in the slot.
    slot->setMeshObject(mesh);
    // Added the engine's way, so that the entity's components hear of it.
    auto* renderer = static_cast<RigidMeshRenderer*>(
        addComponentByClassId(*entity, kClassIdRigidMeshRenderer, nullptr, nullptr));
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(renderer->getMeshReference().instanceId, mesh->getInstanceId());
    EXPECT_EQ(renderer->cachedMesh(), mesh);
    EXPECT_TRUE(mesh->hasUsers());

    // The slot's destruction notice must clear both the stored reference and the cached pointer; a
    // cached mesh left behind would still produce a node below.
    slot->aboutToBeDestroyed();
    EXPECT_EQ(renderer->getMeshReference().instanceId, 0);
    EXPECT_EQ(renderer->cachedMesh(), nullptr);
    RenderItemQueue queue(kMemFrame);
    queue.resize(1);
    RenderNodeFillRequest request{renderer, 0.0f, 0, nullptr};
    EXPECT_EQ(renderer->addRenderNode(queue, request), -1) << "no mesh, no node";
}

TEST_F(RigidMeshRendererTest, NewMeshEndsACombinedRangeAndTheRangeBoundsItsSubmeshes) {
    MeshAsset* mesh = uploadedMesh({kTopologyTriangles, kTopologyTriangles, kTopologyTriangles, kTopologyTriangles,
                                    kTopologyTriangles});
    // Submesh i's box: centre (i, 0, 0), extent (0.5, 1, 1).
    for (int32_t i = 0; i < 5; ++i) {
        // Neighbouring boxes just touch, being 1 apart with a half-width of 0.5, so a range of n
        // submeshes has an x extent of n / 2.
        mesh->sharedData()->subMeshes[i].localBounds = AABB{Vector3{float(i), 0, 0}, Vector3{0.5f, 1, 1}};
    }
    RigidMeshRenderer* renderer = registeredRenderer("combined", mesh);
    renderer->setMaterialCount(3);
    // The arguments are the first submesh and the count: submeshes 2 to 4 span x from 1.5 to 4.5,
    // which gives centre 3 and extent 1.5.
    renderer->setCombinedSubmeshRange(2, 3);
    AABB box = computeMeshBounds(*renderer, *mesh);
    EXPECT_FLOAT_EQ(box.center.x, 3.0f);
    EXPECT_FLOAT_EQ(box.extent.x, 1.5f);
    EXPECT_FLOAT_EQ(box.extent.y, 1.0f);

    // A stored range past the mesh's submeshes reads only those it has.
    renderer->setCombinedSubmeshRange(3, 40);
    box = computeMeshBounds(*renderer, *mesh);
    EXPECT_FLOAT_EQ(box.center.x, 3.5f);
    EXPECT_FLOAT_EQ(box.extent.x, 1.0f);
    // A range that starts past the last submesh has nothing to join, so the bounds of the whole
    // mesh are used instead.
    renderer->setCombinedSubmeshRange(60, 2);
    box = computeMeshBounds(*renderer, *mesh);
    EXPECT_FLOAT_EQ(box.center.x, mesh->bounds().center.x);

    renderer->setCombinedSubmeshRange(1, 1);
    EXPECT_FLOAT_EQ(computeMeshBounds(*renderer, *mesh).center.x, 1.0f);
    MeshAsset* other = uploadedMesh({kTopologyTriangles});
    // The old range indexes the old mesh's submeshes, so a new mesh resets its count to 0, meaning
    // not combined. The bounds change as well, hence the dirty mark.
    renderer->setMeshReference(ObjectReference{other->getInstanceId()});
    EXPECT_EQ(renderer->renderData.combinedSubmeshCount, 0);
    EXPECT_EQ(renderer->cachedMesh(), other);
    EXPECT_EQ(renderer->transformDirty, 1);
}

TEST_F(RigidMeshRendererTest, TwoMeshStreamsAndTwoExtraStreamsBindFourAndNoMore) {
    // Makes a holder with recognisable, made-up buffer addresses 16 apart, such as 0x1000 and
    // 0x1010. They are only compared, and must never be dereferenced or released.
    auto makeHolder = [](int32_t streams, uintptr_t base) {
        MeshGpuBuffers* holder = MeshGpuBuffers::create();
        for (int32_t i = 0; i < streams; ++i) {
            holder->vertexStreams[i].buffer = reinterpret_cast<DeviceBuffer*>(base + 16u * uintptr_t(i));
            holder->vertexStreams[i].stride = 12;
        }
        return holder;
    };
    MeshAsset* mesh = uploadedMesh({kTopologyTriangles});
    MeshDrawData data;
    MeshDrawData::init(data, mesh, nullptr, 0, nullptr, nullptr);
    MeshGpuBuffers* own = makeHolder(2, 0x1000);
    // The layout and the index buffer are taken over before the old holder is released, since it
    // must not be read afterwards.
    own->layoutEntry = data.gpuBuffers->layoutEntry;
    own->indexBuffer = data.gpuBuffers->indexBuffer;
    releaseMeshGpuBuffers(data.gpuBuffers);
    data.gpuBuffers = own;
    // Two own streams and three extra would make five; the binding stops at four, so the stream at
    // 0x2020 is left out.
    data.extraGpuBuffers = makeHolder(3, 0x2000);
    DrawStreamBindings bindings;
    ASSERT_TRUE(MeshDrawData::setupStreams(data, kPositions[0], bindings, false, false));
    ASSERT_EQ(bindings.streamCount, 4);
    EXPECT_EQ(bindings.streams[0].buffer, reinterpret_cast<DeviceBuffer*>(0x1000));
    EXPECT_EQ(bindings.streams[1].buffer, reinterpret_cast<DeviceBuffer*>(0x1010));
    EXPECT_EQ(bindings.streams[2].buffer, reinterpret_cast<DeviceBuffer*>(0x2000));
    EXPECT_EQ(bindings.streams[3].buffer, reinterpret_cast<DeviceBuffer*>(0x2010));
    // The fake buffers are not the device's: the holders forget them before they go.
    for (MeshGpuBuffers* holder : {own, data.extraGpuBuffers}) {
        for (MeshGpuBuffers::Stream& stream : holder->vertexStreams) stream.buffer = nullptr;
        holder->indexBuffer = nullptr;
    }
    // Both made holders hang on the draw data by now, so the test does not release them one by
    // one.
    MeshDrawData::release(data);
}

// Runs a kind's builder over the registry's entries in order.
struct BuildResult {
    // Count of nodes written, taken from the chunk's output index; deferred renderers are not in
    // it.
    int32_t nodes;
    // Where the run over the visible list stopped, which is short of the end when another kind is
    // met.
    int32_t position;
    std::vector<int32_t> deferred;
};
// Sets up a chunk by hand with each registry entry visible in index order, so a position in the
// visible list equals a registry index. The caller must clear the queue before running another
// builder on it.
BuildResult runBuilder(RenderKindHandler builder, RenderItemQueue& queue, RendererRegistry& registry,
                       uint32_t passFlags) {
    std::vector<int32_t> visible;
    for (int32_t i = 0; i < registry.rendererCount(); ++i) visible.push_back(i);
    // A renderer yields at most one node, so the registry's size is always room enough.
    queue.resize(registry.rendererCount());
    RenderJobChunk chunk;
    chunk.queue = &queue;
    chunk.registry = &registry;
    chunk.visibleIndices = visible.data();
    chunk.end = static_cast<int32_t>(visible.size());
    chunk.passFlags = passFlags;
    // Blocks come from the queue's own pool, so the nodes' draw data outlives this local chunk.
    chunk.blockWriter.init(&queue.blockPool());
    builder(chunk);
    // The deferred indices are copied out because the chunk ends with this function.
    return {chunk.outputIndex, chunk.position, std::vector<int32_t>(chunk.deferred.begin(), chunk.deferred.end())};
}

// The registry holds caster 0, shadowless 1, meshless 2, the other kind 3 and after 4. A shadow
// pass keeps only the caster, a plain pass also the shadowless one, and neither reaches index 4.
TEST_F(RigidMeshRendererTest, BuildersSkipShadowlessCastersAndStopAtAnotherKind) {
    MeshAsset* mesh = uploadedMesh({kTopologyTriangles});
    RigidMeshRenderer* caster = registeredRenderer("caster", mesh);
    RigidMeshRenderer* shadowless = registeredRenderer("shadowless", mesh);
    shadowless->setShadowCasterMode(0);
    registeredRenderer("meshless");
    struct OtherKind final : RendererBase {
        OtherKind() : RendererBase(kRendererKindPolyline, kMemDefault, 0) {}
        const ClassDescriptor* classDescriptor() const override { return RendererBase::staticDescriptor(); }
        void updateLocalBounds() override {}
    } other;
    // Added straight to the registry, without an entity or the pending list, so that it lands
    // exactly between the rigid renderers.
    registry().add(&other);
    RigidMeshRenderer* after = registeredRenderer("after", mesh);
    // Moved to another layer after it joined the registry: its nodes carry the new layer.
    caster->getEntity()->setLayer(7);
    EXPECT_EQ(registry().entry(caster->registryIndex()).layer, 7) << "the entry follows the entity's layer";

    for (RenderKindHandler builder : {&buildRigidMeshNodes, &buildRigidMeshNodesDeferring}) {
        RenderItemQueue queue(kMemFrame);
        BuildResult shadow = runBuilder(builder, queue, registry(), kRenderPassShadowCasters);
        EXPECT_EQ(shadow.nodes, 1);
        EXPECT_EQ(shadow.position, 3) << "the run ends at the first renderer of another kind";
        EXPECT_EQ(queue.node(0).ownerInstanceId, caster->getInstanceId());
        EXPECT_EQ(queue.node(0).layer, 7);
        queue.clear();
        BuildResult lit = runBuilder(builder, queue, registry(), 0);
        EXPECT_EQ(lit.nodes, 2);
        EXPECT_TRUE(lit.deferred.empty());
        queue.clear();
    }
    (void)after;
    // The other renderer is a local and must leave the registry before it goes out of scope. If it
    // carries no index of its own, 3 is its place after the three renderers registered before it.
    registry().remove(other.registryIndex() == -1 ? 3 : other.registryIndex());
}

TEST_F(RigidMeshRendererTest, DeferringBuilderHandsBackWhatNeedsTheMainThread) {
    MeshAsset* ready = uploadedMesh({kTopologyTriangles});
    MeshAsset* changed = uploadedMesh({kTopologyTriangles});
    registeredRenderer("ready", ready);
    registeredRenderer("needs upload", changed);
    RigidMeshRenderer* moved = registeredRenderer("moved", ready);
    RigidMeshRenderer* unresolved = registeredRenderer("missing material", ready);
    // Each of the three is given a different reason to be deferred: vertex data not yet uploaded,
    // a transform not yet updated, and a material reference that resolves to no object.
    changed->markChanged(channelBit(kChannelPosition), false);
    moved->markTransformAndBoundsDirty();
    unresolved->setMaterialAt(ObjectReference{987654}, 0);

    RenderItemQueue queue(kMemFrame);
    BuildResult result = runBuilder(&buildRigidMeshNodesDeferring, queue, registry(), 0);
    EXPECT_EQ(result.nodes, 1);
    // Deferred renderers take no place in the queue, so the single node written is that of entry
    // 0.
    EXPECT_EQ(result.deferred, (std::vector<int32_t>{1, 2, 3}));
    ASSERT_EQ(queue.node(0).materialCount, 1);
    EXPECT_EQ(queue.node(0).materials[0].renderQueue, -1) << "an empty slot gives the placeholder's entry";
    queue.clear();

    // This run has to come second: it uploads the mesh and updates the transform, after which
    // entries 1 and 2 would no longer have a reason to be deferred. The unresolved material does
    // not stop it from writing a node.
    BuildResult main = runBuilder(&buildRigidMeshNodes, queue, registry(), 0);
    EXPECT_EQ(main.nodes, 4);
    EXPECT_EQ(moved->transformDirty, 0);
    EXPECT_EQ(changed->stateFlags() & kMeshVertexDataChanged, 0u);
    queue.clear();
}

TEST_F(RigidMeshRendererTest, NodesCarryFlagsCallbacksAndTheirOwnGeometry) {
    MeshAsset* mesh = uploadedMesh({kTopologyTriangles});
    RigidMeshRenderer* plain = registeredRenderer("plain", mesh);
    RigidMeshRenderer* combined = registeredRenderer("combined", mesh);
    // The range covers the whole one-submesh mesh and still counts as combined, because a non-zero
    // count decides that, not the extent of the range.
    combined->setCombinedSubmeshRange(0, 1);
    RenderItemQueue queue(kMemFrame);
    BuildResult result = runBuilder(&buildRigidMeshNodes, queue, registry(), 0);
    ASSERT_EQ(result.nodes, 2);
    EXPECT_EQ(queue.node(0).nodeFlags, kRigidNodeBatchable | kRigidNodeNotCombined);
    EXPECT_EQ(queue.node(1).nodeFlags, kRigidNodeBatchable);
    EXPECT_EQ(queue.node(0).meshHandle, mesh->meshHandle());
    EXPECT_EQ(queue.node(0).drawCallback, &drawMeshRenderNode);
    EXPECT_EQ(queue.node(0).releaseCallback, &releaseMeshRenderNode);
    EXPECT_EQ(queue.node(0).batchDrawCallback, &drawBatchedMeshRenderers);
    (void)plain;

    // The node keeps the geometry it was built from while the mesh is edited.
    MeshSharedData* built = mesh->sharedData();
    // One reference is the mesh's own and one belongs to each of the two nodes.
    EXPECT_EQ(built->referenceCount(), 3);
    const Vector3 moved[4] = {{5, 5, 5}, {6, 5, 5}, {6, 6, 5}, {5, 6, 5}};
    // As the block is shared, the edit gives the mesh a new one and leaves the nodes' block
    // untouched. Writing in place would move geometry that is already queued.
    mesh->setVertices(moved, 4);
    EXPECT_NE(mesh->sharedData(), built);
    const auto* data = static_cast<const MeshDrawData*>(queue.node(0).drawData);
    EXPECT_EQ(data->sharedData, built);
    EXPECT_TRUE(drawMeshRenderNode(queue.nodes(), 0, kPositions, 0));
    ASSERT_EQ(device.draws.size(), 1u);
    EXPECT_EQ(device.draws[0].ranges[0].indexCount, 6);

    // The mesh has let go of the old block and drawing has taken no reference, so the two nodes
    // remain. After the clear below, the pointer must not be used.
    EXPECT_EQ(built->referenceCount(), 2);
    queue.clear();
    // Both nodes' references went with the queue; the last holder frees the block.
}

// The batch scan takes a node on its flags and draw data where the builder
// marked it: what its render data would answer, so neither combined nor
// mirrored.
TEST_F(RigidMeshRendererTest, NodesTheBatchScanTakesOnTheirFlagsAreNeitherCombinedNorMirrored) {
    MeshAsset* mesh = uploadedMesh({kTopologyTriangles});
    registeredRenderer("plain", mesh);
    registeredRenderer("combined", mesh)->setCombinedSubmeshRange(0, 1);
    // The flag is written straight into the render data and the entity's transform stays as it
    // was, so the builder must take it from there.
    registeredRenderer("mirrored", mesh)->renderData.transformTypeFlags = uint32_t(kTransformMirrored);
    RenderItemQueue queue(kMemFrame);
    ASSERT_EQ(runBuilder(&buildRigidMeshNodes, queue, registry(), 0).nodes, 3);
    EXPECT_EQ(queue.node(0).batchScanFlags, kRigidScanDynamicCandidate);
    EXPECT_EQ(queue.node(1).batchScanFlags, 0u);
    EXPECT_EQ(queue.node(2).batchScanFlags, 0u);
    queue.clear();
}

// Calls addRenderNode directly instead of going through a builder. The result is the index of the
// new node, and the changed mesh is uploaded on the way, as in the main-thread builder.
TEST_F(RigidMeshRendererTest, SingleNodePathUploadsAndLeavesTheFlagsClear) {
    MeshAsset* mesh = uploadedMesh({kTopologyTriangles});
    RigidMeshRenderer* renderer = registeredRenderer("single", mesh);
    mesh->markChanged(channelBit(kChannelPosition), false);
    RenderItemQueue queue(kMemFrame);
    queue.resize(1);
    // The node's draw data is placed in a block from this queue's pool, so the queue has to
    // outlive any use of the node.
    GrowableBlockBuffer writer(&queue.blockPool());
    RenderNodeFillRequest request{renderer, 0.25f, 0, &writer};
    ASSERT_EQ(renderer->addRenderNode(queue, request), 0);
    EXPECT_EQ(mesh->stateFlags() & kMeshVertexDataChanged, 0u);
    // A builder would mark the same renderer as batchable; a node made singly carries no such
    // flags and is drawn through its own callback.
    EXPECT_EQ(queue.node(0).nodeFlags, 0u);
    EXPECT_EQ(queue.node(0).lodFade, 0.25f);
    ASSERT_NE(queue.node(0).drawData, nullptr);
    const uint32_t channels[1] = {kPositions[0]};
    EXPECT_TRUE(queue.node(0).drawCallback(queue.nodes(), 0, channels, 0));
    queue.clear();
}

TEST_F(RigidMeshRendererTest, FillingTheQueueRunsTheKindsBuilders) {
    MeshAsset* mesh = uploadedMesh({kTopologyTriangles});
    registeredRenderer("a", mesh);
    RigidMeshRenderer* dirty = registeredRenderer("b", mesh);
    // A dirty transform makes the job form defer entry 1, so both ways of filling have to work
    // together to reach two nodes.
    dirty->markTransformAndBoundsDirty();
    RenderItemQueue queue(kMemFrame);
    const int32_t visible[2] = {0, 1};
    EXPECT_TRUE(fillRenderQueue(queue, registry(), visible, 2, nullptr, 0));
    EXPECT_EQ(queue.nodeCount(), 2) << "the dirty renderer is filled on the main thread after the run";
    EXPECT_EQ(dirty->transformDirty, 0);
    queue.clear();
}

}  // namespace
}  // namespace engine::test

namespace engine::test {
namespace {

TEST_F(RigidMeshRendererTest, AFullBlockPoolLeavesTheRendererWithoutANode) {
    MeshAsset* mesh = uploadedMesh({kTopologyTriangles});
    registeredRenderer("a", mesh);
    registeredRenderer("b", mesh);
    // The pool is used up beforehand, block by block, so that the first request for draw data
    // already fails.
    RenderItemQueue queue(kMemFrame);
    while (queue.blockPool().blockCount() < BlockPool::kMaxBlocks) queue.blockPool().allocateBlock(128);
    // Begins after the pool is full, so the count holds what the fill itself reports.
    ReportCapture capture;
    const int32_t visible[2] = {0, 1};
    // The job form hands both to the main thread, where neither gets a block.
    EXPECT_FALSE(fillRenderQueue(queue, registry(), visible, 2, nullptr, 0));
    EXPECT_EQ(queue.nodeCount(), 0);
    EXPECT_GE(capture.count(), 1u);
    queue.clear();
}

TEST_F(RigidMeshRendererTest, FlushWritesTheMovedRenderersWorldBoundsAndDetailLevels) {
    MeshAsset* mesh = uploadedMesh({kTopologyTriangles});
    RigidMeshRenderer* renderer = registeredRenderer("moving", mesh);
    const int32_t index = renderer->registryIndex();
    // The unit square's centre is at x 0.5, so moving the entity by 10 must give 10.5.
    EXPECT_FLOAT_EQ(registry().bounds(index).center.x, 0.5f);
    renderer->getEntity()->getTransform()->setLocalPosition(Vector3{10, 0, 0});
    // The flush works from the dirty list, so the renderer is marked before it; afterwards both
    // the list and the entry's flag must be clear, or the two would disagree at the next change.
    renderer->markTransformAndBoundsDirty();
    registry().flushChangedEntries();
    EXPECT_FLOAT_EQ(registry().bounds(index).center.x, 10.5f);
    EXPECT_TRUE(registry().dirtyList().empty());
    EXPECT_EQ(registry().entry(index).flags & kRegistryEntryDirty, 0);

    auto* group = make<DetailLevelGroup>(*DetailLevelGroup::staticDescriptor());
    group->setManagerIndex(3);
    group->levels().resize(3);
    // Listed in levels 0 and 2 but not in 1, which sets bits 0 and 2 of the mask: 0b101.
    group->levels()[0].renderers.push_back(ObjectReference{renderer->getInstanceId()});
    group->levels()[2].renderers.push_back(ObjectReference{renderer->getInstanceId()});
    group->claimRenderer(renderer);
    // Copies the group's index and the level mask into the registry entry; it is called again
    // after the link is cleared, to bring the entry up to date.
    renderer->updateRegistryDetailLevel();
    EXPECT_EQ(registry().entry(index).lodMask, 0b101u);
    EXPECT_EQ(registry().entry(index).lodGroupIndex, 3);
    EXPECT_EQ(group->removeRenderer(renderer), 0);
    EXPECT_EQ(group->removeRenderer(renderer), 0) << "absent: the count";
    // With no group, the mask and the group index both go back to 0.
    renderer->setDetailLevelGroup(nullptr);
    renderer->updateRegistryDetailLevel();
    EXPECT_EQ(registry().entry(index).lodMask, 0u);
    EXPECT_EQ(registry().entry(index).lodGroupIndex, 0);
}

}  // namespace
}  // namespace engine::test
