#include "render/StandaloneMeshDraw.h"

#include <new>

#include "core/memory/BlockPool.h"
#include "gfx/meshes/renderers/DrawBatching.h"
#include "gfx/meshes/renderers/MeshDrawData.h"
#include "gfx/meshes/renderers/RenderNodeDrawing.h"
#include "render/nodes/RenderItemQueue.h"

namespace engine {

void StandaloneMeshDraw::linkMesh(MeshAsset* mesh, int32_t subMesh) {
    unlink();
    mesh_ = mesh;
    if (mesh != nullptr) mesh->addUserLink(*this);
    const int32_t count = mesh != nullptr ? mesh->getSubMeshCount() : 0;
    subMesh_ = subMesh >= 0 && subMesh < count ? subMesh : 0;
    // The single material slot draws the requested sub-mesh.
    renderData.combinedFirstSubmesh = static_cast<uint16_t>(subMesh_);
    renderData.combinedSubmeshCount = 1;
}

void StandaloneMeshDraw::setup(const Matrix4x4& matrix, MeshAsset* mesh, const AABB& localBounds, InstanceId material,
                               int32_t layer, int32_t shadowCastingMode, bool receiveShadows, int32_t subMesh) {
    linkMesh(mesh, subMesh);
    DrawnObjectBase::setup(matrix, localBounds, material, layer, shadowCastingMode, receiveShadows, 0xFFFFFFFFu);
}

int32_t StandaloneMeshDraw::addRenderNode(RenderItemQueue& queue, const RenderNodeFillRequest& request) {
    MeshAsset* mesh = mesh_;
    if (mesh == nullptr) return -1;
    mesh->checkGpuBuffersLost();
    if ((mesh->stateFlags() & (kMeshVertexDataChanged | kMeshIndexDataChanged)) != 0) mesh->uploadToDevice();
    const int32_t index = fillRenderItem(queue, request);
    if (index < 0) return -1;
    RenderNode& node = queue.node(index);
    node.meshHandle = mesh->meshHandle();
    auto* data = request.blockBuffer != nullptr
                     ? static_cast<MeshDrawData*>(request.blockBuffer->reserve(sizeof(MeshDrawData)))
                     : nullptr;
    if (data != nullptr) {
        new (data) MeshDrawData();
        MeshDrawData::init(*data, mesh, nullptr, mesh->getInstanceId(), nullptr, nullptr);
    }
    node.drawData = data;
    node.batchDrawCallback = &drawBatchedMeshRenderers;
    node.drawCallback = &drawMeshRenderNode;
    node.releaseCallback = &releaseMeshRenderNode;
    return index;
}

void StandaloneMeshDraw::destroy() {
    this->~StandaloneMeshDraw();
    returnStandaloneDrawBlock(kStandaloneMeshPool, this);
}

StandaloneMeshDraw* drawMeshStandalone(const Matrix4x4& matrix, MeshAsset* mesh, InstanceId material, int32_t layer,
                                       int32_t shadowCastingMode, bool receiveShadows, int32_t subMesh,
                                       CameraComponent* camera) {
    void* block = takeStandaloneDrawBlock(kStandaloneMeshPool);
    if (block == nullptr) return nullptr;
    auto* draw = new (block) StandaloneMeshDraw();
    const AABB bounds = mesh != nullptr ? mesh->bounds() : AABB{};
    draw->linkMesh(mesh, subMesh);
    return draw->setupAndSubmit(matrix, bounds, material, layer, shadowCastingMode, receiveShadows, 0xFFFFFFFFu, camera)
               ? draw
               : nullptr;
}

}  // namespace engine
