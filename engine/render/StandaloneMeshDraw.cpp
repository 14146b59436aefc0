#include "render/StandaloneMeshDraw.h"

#include <cmath>
#include <new>

#include "core/memory/FixedBlockPool.h"
#include "core/memory/Memory.h"
#include "gfx/meshes/renderers/DrawBatching.h"
#include "gfx/meshes/renderers/MeshDrawData.h"
#include "gfx/meshes/renderers/RenderNodeDrawing.h"
#include "objects/model/TypedResolve.h"
#include "render/nodes/RenderItemQueue.h"

namespace engine {

namespace {

constexpr uint32_t kPoolChunkBytes = 64 * 1024;

FixedBlockPool* gMeshDrawPool = nullptr;
int32_t gLiveMeshDraws = 0;

}  // namespace

bool validateBounds(const AABB& box) {
    const float values[6] = {box.center.x, box.center.y, box.center.z, box.extent.x, box.extent.y, box.extent.z};
    for (float value : values) {
        if (!std::isfinite(value)) return false;
    }
    return true;
}

StandaloneMeshDraw::StandaloneMeshDraw() : DrawnObjectBase(kRendererKindStandalone) {}

StandaloneMeshDraw::~StandaloneMeshDraw() {
    if (meshUser_.isLinked()) meshUser_.unlink();
}

void StandaloneMeshDraw::setup(const Matrix4x4& matrix, MeshAsset* mesh, const AABB& localBounds, InstanceId material,
                               int32_t layer, int32_t shadowCastingMode, bool receiveShadows, int32_t subMesh) {
    if (meshUser_.isLinked()) meshUser_.unlink();
    mesh_.instanceId = mesh != nullptr ? mesh->getInstanceId() : 0;
    if (mesh != nullptr) mesh->addUser(meshUser_);
    const int32_t count = mesh != nullptr ? mesh->getSubMeshCount() : 0;
    subMesh_ = subMesh >= 0 && subMesh < count ? subMesh : 0;
    DrawnObjectBase::setup(matrix, localBounds, material, layer, shadowCastingMode, receiveShadows, 0xFFFFFFFFu);
    // The single material slot draws the requested sub-mesh.
    renderData.combinedFirstSubmesh = static_cast<uint16_t>(subMesh_);
    renderData.combinedSubmeshCount = 1;
}

int32_t StandaloneMeshDraw::addRenderNode(RenderItemQueue& queue, const RenderNodeFillRequest& request) {
    MeshAsset* mesh = resolveInstanceIdAs<MeshAsset>(mesh_.instanceId);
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
        MeshDrawData::init(*data, mesh, nullptr, mesh_.instanceId, nullptr, nullptr);
    }
    node.drawData = data;
    node.batchDrawCallback = &drawBatchedMeshRenderers;
    node.drawCallback = &drawMeshRenderNode;
    node.releaseCallback = &releaseMeshRenderNode;
    return index;
}

void StandaloneMeshDraw::destroy() {
    this->~StandaloneMeshDraw();
    if (gMeshDrawPool != nullptr) gMeshDrawPool->release(this);
    --gLiveMeshDraws;
}

void createStandaloneDrawPools() {
    if (gMeshDrawPool != nullptr) return;
    void* memory = memAllocate(sizeof(FixedBlockPool), alignof(FixedBlockPool), kMemPoolList, 0, ENGINE_MEM_SITE);
    if (memory == nullptr) return;
    gMeshDrawPool = new (memory) FixedBlockPool(0, "StandaloneMeshDraw", sizeof(StandaloneMeshDraw), kPoolChunkBytes,
                                                kMemPoolList, alignof(StandaloneMeshDraw));
}

void destroyStandaloneDrawPools() {
    if (gMeshDrawPool == nullptr) return;
    gMeshDrawPool->~FixedBlockPool();
    memFree(gMeshDrawPool, kMemPoolList);
    gMeshDrawPool = nullptr;
}

int32_t liveStandaloneDrawCount() { return gLiveMeshDraws; }

StandaloneMeshDraw* drawMeshStandalone(const Matrix4x4& matrix, MeshAsset* mesh, InstanceId material, int32_t layer,
                                       int32_t shadowCastingMode, bool receiveShadows, int32_t subMesh,
                                       CameraComponent* camera) {
    createStandaloneDrawPools();
    if (gMeshDrawPool == nullptr) return nullptr;
    void* block = gMeshDrawPool->allocateBlock();
    if (block == nullptr) return nullptr;
    ++gLiveMeshDraws;
    auto* draw = new (block) StandaloneMeshDraw();
    const AABB bounds = mesh != nullptr ? mesh->bounds() : AABB{};
    draw->setup(matrix, mesh, bounds, material, layer, shadowCastingMode, receiveShadows, subMesh);
    return draw->submit(camera) ? draw : nullptr;
}

}  // namespace engine
