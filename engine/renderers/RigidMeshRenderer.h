#pragma once
// A static mesh on an entity: MeshSlotComponent (class 33) holds the mesh
// reference and pushes it to the entity's RigidMeshRenderer (class 23,
// renderer kind 1), which draws it with one material per submesh. The
// renderer caches the resolved mesh, joins the mesh's users so that mesh
// changes reach it, takes its local bounds from the mesh and becomes render
// nodes through the two kind-1 builders (main thread and render jobs) or one
// at a time through its draw info. An optional extra-streams mesh adds vertex
// streams after the mesh's own.
//
// Threads: main thread, except the deferring builder, which reads renderer
// and mesh state in render jobs and takes references atomically.

#include <cstdint>

#include "gfx/meshes/MeshAsset.h"
#include "renderers/RendererBase.h"

namespace engine {

struct RenderJobChunk;

// Node flags of rigid mesh nodes.
constexpr uint32_t kRigidNodeBatchable = 1u << 0;
constexpr uint32_t kRigidNodeNotCombined = 1u << 1;
// A rigid mesh node's batch-scan flag (RenderNode::batchScanFlags): neither
// part of a combined mesh nor mirrored, so that the dynamic batch scan takes
// it on its node flags and draw data.
constexpr uint32_t kRigidScanDynamicCandidate = 1u << 0;
// The batch-scan flags the rigid builder gives a node of this render data.
uint32_t rigidBatchScanFlags(const RendererRenderData& data);

class RigidMeshRenderer final : public RendererBase {
public:
    RigidMeshRenderer(MemoryLabel label, int32_t mode);
    ~RigidMeshRenderer() override;

    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;

    void setMeshReference(ObjectReference reference);
    ObjectReference getMeshReference() const { return meshReference_; }
    void setExtraStreamsMesh(MeshAsset* mesh);
    MeshAsset* getExtraStreamsMesh() const;
    // The caches follow the references.
    void refreshMeshes();
    MeshAsset* cachedMesh() const { return mesh_; }
    MeshAsset* cachedExtraStreamsMesh() const { return extraStreamsMesh_; }
    void onMeshChanged();
    void onMeshDestroyed();

    void finishSetup(int32_t mode) override;
    void prepareForDestruction() override;
    void updateLocalBounds() override;
    InstanceId getCombinedMeshId() const override;
    int32_t addRenderNode(RenderItemQueue& queue, const RenderNodeFillRequest& request) override;

    // The renderer base's fields, then the extra-streams mesh reference.
    void transferSafeRead(ConvertingReader& transfer) override;
    void transferReadSwapped(ArchiveReader& transfer) override;
    void transferSchema(SchemaTreeBuilder& transfer) override;
    void transferRemap(ReferenceRemapper& transfer) override;
    void transferRead(ArchiveReader& transfer) override;
    void transferWrite(ArchiveWriter& transfer) override;

    bool batchingDisabled() const { return batchingDisabled_ != 0; }

private:
    MeshAsset* mesh_ = nullptr;
    MeshAsset* extraStreamsMesh_ = nullptr;
    uint8_t batchingDisabled_ = 0;
    MeshUserNode meshUserNode_;
    MeshUserNode extraMeshUserNode_;
    ObjectReference meshReference_;
    ObjectReference extraStreamsMeshReference_;
};

// The local box of the renderer's part of the mesh: the mesh's bounds, or
// those of its combined submeshes (the range clamped to the mesh's submeshes).
AABB computeMeshBounds(const RendererBase& renderer, const MeshAsset& mesh);

// The kind-1 builders: the main-thread one uploads and refreshes what needs
// it; the deferring one hands such renderers back to the main thread.
void buildRigidMeshNodes(RenderJobChunk& chunk);
void buildRigidMeshNodesDeferring(RenderJobChunk& chunk);

class MeshSlotComponent final : public EntityComponent {
public:
    MeshSlotComponent(MemoryLabel label, int32_t mode) : EntityComponent(label, mode) {}

    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;

    void setMesh(ObjectReference reference);
    void setMeshObject(MeshAsset* mesh);
    ObjectReference getMeshReference() const { return meshReference_; }
    MeshAsset* getMesh() const;
    // A private copy for this slot, made on first access.
    MeshAsset* getOwnMesh();
    void syncMeshToRenderer();

    void finishSetup(int32_t mode) override;
    void aboutToBeDestroyed() override;

    void transferSafeRead(ConvertingReader& transfer) override;
    void transferReadSwapped(ArchiveReader& transfer) override;
    void transferSchema(SchemaTreeBuilder& transfer) override;
    void transferRemap(ReferenceRemapper& transfer) override;
    void transferRead(ArchiveReader& transfer) override;
    void transferWrite(ArchiveWriter& transfer) override;

private:
    RigidMeshRenderer* entityRenderer() const;
    void sendSlotChanged();

    ObjectReference meshReference_;
};

void registerRigidMeshRendererClass();
void registerMeshSlotComponentClass();

}  // namespace engine
