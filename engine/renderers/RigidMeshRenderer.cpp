#include "renderers/RigidMeshRenderer.h"

#include <algorithm>
#include <limits>

#include "core/memory/BlockPool.h"
#include "drawing/nodes/RenderItemQueue.h"
#include "drawing/nodes/RendererRegistry.h"
#include "math/Bounds.h"
#include "objects/entities/GameEntity.h"
#include "objects/entities/MessageDispatchTable.h"
#include "objects/model/ClassIds.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/transform/TransformHierarchy.h"
#include "renderers/DrawBatching.h"
#include "renderers/MeshDrawData.h"
#include "renderers/RenderNodeDrawing.h"

namespace engine {

namespace {

ClassDescriptor gRigidMeshRendererDescriptor{};
ClassDescriptor gMeshSlotComponentDescriptor{};

MeshAsset* resolveMesh(ObjectReference reference) {
    if (reference.instanceId == 0) return nullptr;
    ReflectedObject* object = resolveInstanceId(reference.instanceId);
    return object != nullptr && object->isDerivedFrom(*MeshAsset::staticDescriptor()) ? static_cast<MeshAsset*>(object)
                                                                                        : nullptr;
}

void onRigidMeshChanged(ReflectedObject* receiver, int32_t, MessageArgument&) {
    static_cast<RigidMeshRenderer*>(receiver)->onMeshChanged();
}

void onRigidMeshDestroyed(ReflectedObject* receiver, int32_t, MessageArgument&) {
    static_cast<RigidMeshRenderer*>(receiver)->onMeshDestroyed();
}

void onMeshSlotComponentAdded(ReflectedObject* receiver, int32_t, MessageArgument&) {
    static_cast<MeshSlotComponent*>(receiver)->syncMeshToRenderer();
}

void initRigidMeshRendererClass() {
    MessageDispatchTable& table = getMessageDispatchTable();
    table.addHandler(gRigidMeshRendererDescriptor, messages::MeshBoundsChangedMessage, &onRigidMeshChanged,
                     MeshAsset::staticDescriptor());
    table.addHandler(gRigidMeshRendererDescriptor, messages::MeshDataChangedMessage, &onRigidMeshChanged,
                     MeshAsset::staticDescriptor());
    table.addHandler(gRigidMeshRendererDescriptor, messages::MeshDestroyedMessage, &onRigidMeshDestroyed,
                     MeshAsset::staticDescriptor());
    registerRenderKindHandlers(kRendererKindRigidMesh, &buildRigidMeshNodes, &buildRigidMeshNodesDeferring, nullptr,
                               nullptr);
    // It gives up the node's mesh references and nothing else.
    registerWorkerReleaseCallback(&releaseMeshRenderNode);
    registerBatchStream(&drawBatchedMeshRenderers, meshRunBatchStream());
}

void initMeshSlotComponentClass() {
    getMessageDispatchTable().addHandler(gMeshSlotComponentDescriptor, messages::ComponentAddedMessage,
                                         &onMeshSlotComponentAdded, EntityComponent::staticDescriptor());
}

bool meshNeedsUpload(const MeshAsset* mesh) {
    return mesh != nullptr && (mesh->stateFlags() & (kMeshVertexDataChanged | kMeshIndexDataChanged)) != 0;
}

// Steps 4-7 of a bulk build for a renderer that is ready: false when the job
// form of the material fill refused (nothing added).
bool writeRigidNode(RenderJobChunk& chunk, RigidMeshRenderer& renderer, bool inJob) {
    RenderNode& node = chunk.outputNode();
    const float fade = lodFadeForNode(chunk.detailLevels, chunk.entryAt(chunk.position));
    copyRenderDataToNode(renderer, renderer.renderData, fade, node);
    if ((chunk.passFlags & kRenderPassAddProbeData) != 0) {
        // The job's camera parameters, filled once for all its nodes.
        if (const CameraRenderParams* params = chunk.passParameters())
            fillNodeProbeData(renderer, *params, node);
        else
            fillNodeProbeData(renderer, node);
    }
    const bool filled = inJob ? fillNodeMaterialsInJob(renderer, chunk.blockWriter, node)
                              : fillNodeMaterials(renderer, chunk.blockWriter, node);
    if (!filled) {
        releaseNodeReferences(node);
        node = RenderNode{};
        return false;
    }
    MeshAsset* mesh = renderer.cachedMesh();
    node.meshHandle = mesh->meshHandle();
    auto* data = static_cast<MeshDrawData*>(chunk.blockWriter.reserve(sizeof(MeshDrawData)));
    if (data == nullptr) {
        // The pool gave no block (and has said so): no node for this renderer.
        releaseNodeReferences(node);
        node = RenderNode{};
        return false;
    }
    new (data) MeshDrawData();
    MeshDrawData::init(*data, mesh, renderer.cachedExtraStreamsMesh(), renderer.getInstanceId(), nullptr, nullptr);
    node.drawData = data;
    node.nodeFlags = (renderer.batchingDisabled() ? 0u : kRigidNodeBatchable) |
                     (renderer.renderData.combinedSubmeshCount == 0 ? kRigidNodeNotCombined : 0u);
    node.batchScanFlags = rigidBatchScanFlags(node.renderData);
    node.batchDrawCallback = &drawBatchedMeshRenderers;
    node.drawCallback = &drawMeshRenderNode;
    node.secondDrawCallback = nullptr;
    node.releaseCallback = &releaseMeshRenderNode;
    ++chunk.outputIndex;
    return true;
}

template <bool InJob>
void buildRigidMeshRun(RenderJobChunk& chunk) {
    for (; chunk.position < chunk.end; ++chunk.position) {
        RendererDrawInfo* drawInfo = chunk.drawInfoAt(chunk.position);
        if (drawInfo->renderData.rendererKind() != kRendererKindRigidMesh) break;
        auto& renderer = static_cast<RigidMeshRenderer&>(*RendererBase::fromDrawInfo(drawInfo));
        if (chunk.isShadowCasterPass() && renderer.renderData.shadowCasterMode() == 0) continue;
        MeshAsset* mesh = renderer.cachedMesh();
        if (mesh == nullptr) continue;
        MeshAsset* extra = renderer.cachedExtraStreamsMesh();
        if constexpr (InJob) {
            if (meshNeedsUpload(mesh) || meshNeedsUpload(extra) || renderer.isDirty()) {
                chunk.deferEntry(chunk.position);
                continue;
            }
        } else {
            mesh->checkGpuBuffersLost();
            if (meshNeedsUpload(mesh)) mesh->uploadToDevice();
            if (extra != nullptr) {
                extra->checkGpuBuffersLost();
                if (meshNeedsUpload(extra)) extra->uploadToDevice();
            }
            renderer.refreshIfDirty();
        }
        // A job hands a refused fill to the main thread; there a refusal
        // (no block from the pool) leaves the renderer without a node.
        if (!writeRigidNode(chunk, renderer, InJob) && InJob) chunk.deferEntry(chunk.position);
    }
}

}  // namespace

uint32_t rigidBatchScanFlags(const RendererRenderData& data) {
    return data.combinedSubmeshCount == 0 && (data.transformTypeFlags & kTransformMirrored) == 0
               ? kRigidScanDynamicCandidate
               : 0u;
}

void buildRigidMeshNodes(RenderJobChunk& chunk) { buildRigidMeshRun<false>(chunk); }
void buildRigidMeshNodesDeferring(RenderJobChunk& chunk) { buildRigidMeshRun<true>(chunk); }

// ---- RigidMeshRenderer ----

RigidMeshRenderer::RigidMeshRenderer(MemoryLabel label, int32_t mode)
    : RendererBase(kRendererKindRigidMesh, label, mode) {
    meshUserNode_.component = this;
    extraMeshUserNode_.component = this;
}

RigidMeshRenderer::~RigidMeshRenderer() {
    meshUserNode_.unlink();
    extraMeshUserNode_.unlink();
}

ClassDescriptor* RigidMeshRenderer::staticDescriptor() { return &gRigidMeshRendererDescriptor; }
const ClassDescriptor* RigidMeshRenderer::classDescriptor() const { return &gRigidMeshRendererDescriptor; }

void registerRigidMeshRendererClass() {
    ClassRegistration record = makeClassRegistration(
        &gRigidMeshRendererDescriptor, RendererBase::staticDescriptor(), &createObjectFactory<RigidMeshRenderer>,
        kClassNameRigidMeshRenderer, kClassIdRigidMeshRenderer, sizeof(RigidMeshRenderer), false);
    record.startupHook = &initRigidMeshRendererClass;
    registerClassRecord(record);
}

void RigidMeshRenderer::setMeshReference(ObjectReference reference) {
    meshReference_ = reference;
    refreshMeshes();
}

void RigidMeshRenderer::setExtraStreamsMesh(MeshAsset* mesh) {
    extraStreamsMeshReference_ = ObjectReference{mesh != nullptr ? mesh->getInstanceId() : 0};
    refreshMeshes();
}

MeshAsset* RigidMeshRenderer::getExtraStreamsMesh() const { return resolveMesh(extraStreamsMeshReference_); }

void RigidMeshRenderer::refreshMeshes() {
    MeshAsset* mesh = resolveMesh(meshReference_);
    if (mesh != mesh_) {
        // A different mesh ends any combined range.
        if (mesh_ != nullptr) clearCombinedSubmeshRange();
        mesh_ = mesh;
        transformDirty = 1;
        markDirtyInScene();
        if (meshUserNode_.isLinked()) meshUserNode_.unlink();
        if (mesh != nullptr) mesh->linkUser(meshUserNode_);
    }
    MeshAsset* extra = resolveMesh(extraStreamsMeshReference_);
    if (extra != extraStreamsMesh_) {
        extraStreamsMesh_ = extra;
        if (extraMeshUserNode_.isLinked()) extraMeshUserNode_.unlink();
        if (extra != nullptr) extra->linkUser(extraMeshUserNode_);
    }
}

void RigidMeshRenderer::onMeshChanged() {
    transformDirty = 1;
    markDirtyInScene();
}

void RigidMeshRenderer::onMeshDestroyed() {
    mesh_ = nullptr;
    extraStreamsMesh_ = nullptr;
}

void RigidMeshRenderer::finishSetup(int32_t mode) {
    RendererBase::finishSetup(mode);
    refreshMeshes();
}

void RigidMeshRenderer::prepareForDestruction() {
    if (meshUserNode_.isLinked()) meshUserNode_.unlink();
    if (extraMeshUserNode_.isLinked()) extraMeshUserNode_.unlink();
    RendererBase::prepareForDestruction();
}

void RigidMeshRenderer::updateLocalBounds() {
    renderData.localBounds = mesh_ != nullptr ? computeMeshBounds(*this, *mesh_) : AABB{};
}

InstanceId RigidMeshRenderer::getCombinedMeshId() const {
    return mesh_ != nullptr && renderData.combinedSubmeshCount != 0 ? mesh_->getInstanceId() : 0;
}

int32_t RigidMeshRenderer::addRenderNode(RenderItemQueue& queue, const RenderNodeFillRequest& request) {
    if (mesh_ == nullptr) return -1;
    mesh_->checkGpuBuffersLost();
    if (meshNeedsUpload(mesh_)) mesh_->uploadToDevice();
    const int32_t index = fillRenderItem(queue, request);
    if (index < 0) return -1;
    RenderNode& node = queue.node(index);
    node.meshHandle = mesh_->meshHandle();
    MeshDrawData* data = nullptr;
    if (request.blockBuffer != nullptr) {
        data = static_cast<MeshDrawData*>(request.blockBuffer->reserve(sizeof(MeshDrawData)));
    }
    if (data != nullptr) {
        new (data) MeshDrawData();
        MeshDrawData::init(*data, mesh_, extraStreamsMesh_, getInstanceId(), nullptr, nullptr);
    }
    node.drawData = data;
    node.batchDrawCallback = &drawBatchedMeshRenderers;
    node.drawCallback = &drawMeshRenderNode;
    node.releaseCallback = &releaseMeshRenderNode;
    return index;
}

AABB computeMeshBounds(const RendererBase& renderer, const MeshAsset& mesh) {
    const int32_t count = renderer.renderData.combinedSubmeshCount;
    if (count == 0) return mesh.bounds();
    const MeshSharedData* shared = mesh.sharedData();
    const int32_t submeshCount = shared != nullptr ? shared->subMeshes.size() : 0;
    // The stored range may name submeshes the mesh no longer has.
    const int32_t first = renderer.renderData.combinedFirstSubmesh;
    const int32_t end = std::min(first + count, submeshCount);
    if (first >= end) return mesh.bounds();
    if (end - first == 1) return shared->subMeshes[first].localBounds;
    const float largest = std::numeric_limits<float>::max();
    Vector3 minimum{largest, largest, largest};
    Vector3 maximum{-largest, -largest, -largest};
    for (int32_t i = first; i < end; ++i) {
        const AABB& box = shared->subMeshes[i].localBounds;
        const Vector3 low = box.center - box.extent;
        const Vector3 high = box.center + box.extent;
        minimum = Vector3{std::min(minimum.x, low.x), std::min(minimum.y, low.y), std::min(minimum.z, low.z)};
        maximum = Vector3{std::max(maximum.x, high.x), std::max(maximum.y, high.y), std::max(maximum.z, high.z)};
    }
    return AABB{(maximum + minimum) * 0.5f, (maximum - minimum) * 0.5f};
}

// ---- MeshSlotComponent ----

ClassDescriptor* MeshSlotComponent::staticDescriptor() { return &gMeshSlotComponentDescriptor; }
const ClassDescriptor* MeshSlotComponent::classDescriptor() const { return &gMeshSlotComponentDescriptor; }

void registerMeshSlotComponentClass() {
    ClassRegistration record = makeClassRegistration(
        &gMeshSlotComponentDescriptor, EntityComponent::staticDescriptor(), &createObjectFactory<MeshSlotComponent>,
        kClassNameMeshSlotComponent, kClassIdMeshSlotComponent, sizeof(MeshSlotComponent), false);
    record.startupHook = &initMeshSlotComponentClass;
    registerClassRecord(record);
}

RigidMeshRenderer* MeshSlotComponent::entityRenderer() const {
    GameEntity* entity = getEntity();
    if (entity == nullptr) return nullptr;
    EntityComponent* component = entity->queryComponent(*RigidMeshRenderer::staticDescriptor());
    return static_cast<RigidMeshRenderer*>(component);
}

void MeshSlotComponent::sendSlotChanged() {
    MessageArgument none = MessageArgument::none();
    sendMessageToEntity(messages::MeshSlotChangedMessage, none);
}

void MeshSlotComponent::setMesh(ObjectReference reference) {
    meshReference_ = reference;
    if (RigidMeshRenderer* renderer = entityRenderer()) renderer->setMeshReference(meshReference_);
    sendSlotChanged();
}

void MeshSlotComponent::setMeshObject(MeshAsset* mesh) {
    setMesh(ObjectReference{mesh != nullptr ? mesh->getInstanceId() : 0});
}

MeshAsset* MeshSlotComponent::getMesh() const { return resolveMesh(meshReference_); }

MeshAsset* MeshSlotComponent::getOwnMesh() {
    MeshAsset* mesh = copyMeshForSlot(resolveMesh(meshReference_), this);
    const InstanceId id = mesh != nullptr ? mesh->getInstanceId() : 0;
    if (id != meshReference_.instanceId) setMesh(ObjectReference{id});
    return mesh;
}

void MeshSlotComponent::syncMeshToRenderer() {
    if (getEntity() == nullptr) return;
    RigidMeshRenderer* renderer = entityRenderer();
    if (renderer != nullptr && !(renderer->getMeshReference() == meshReference_)) {
        renderer->setMeshReference(meshReference_);
    }
    sendSlotChanged();
}

void MeshSlotComponent::finishSetup(int32_t mode) {
    EntityComponent::finishSetup(mode);
    syncMeshToRenderer();
}

void MeshSlotComponent::aboutToBeDestroyed() {
    EntityComponent::aboutToBeDestroyed();
    if (getEntity() == nullptr) return;
    RigidMeshRenderer* renderer = entityRenderer();
    if (renderer != nullptr && renderer->getMeshReference().instanceId != 0) {
        renderer->setMeshReference(ObjectReference{});
    }
    sendSlotChanged();
}

}  // namespace engine
