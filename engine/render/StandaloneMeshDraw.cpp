#include "render/StandaloneMeshDraw.h"

#include <cstring>
#include <new>

#include "core/memory/BlockPool.h"
#include "gfx/meshes/renderers/DrawBatching.h"
#include "gfx/meshes/renderers/MeshDrawData.h"
#include "gfx/meshes/renderers/RenderNodeDrawing.h"
#include "render/nodes/RenderItemQueue.h"
#include "render/nodes/RendererRegistry.h"

namespace engine {

namespace {

constexpr uint32_t kOneBits = 0x3F800000u;

uint32_t bitsOf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// The last row is exactly 0, 0, 0, 1 (a negative zero is not zero here).
bool lastRowIsUnit(const Matrix4x4& matrix) {
    return (bitsOf(matrix.m[3]) | bitsOf(matrix.m[7]) | bitsOf(matrix.m[11])) == 0 && bitsOf(matrix.m[15]) == kOneBits;
}

RendererDrawInfo* transientMeshDrawInfo(void* object) { return static_cast<StandaloneMeshDraw*>(object)->drawInfo(); }
void transientMeshWorldBounds(const void* object, AABB& out) {
    static_cast<const StandaloneMeshDraw*>(object)->worldBounds(out);
}
void destroyTransientMeshDraw(void* object) { static_cast<StandaloneMeshDraw*>(object)->destroy(); }

constexpr RendererRegistry::TransientRequestKind kTransientMeshDraw{&transientMeshDrawInfo, &transientMeshWorldBounds,
                                                                    &destroyTransientMeshDraw};

}  // namespace

void StandaloneMeshDraw::destroy() {
    this->~StandaloneMeshDraw();
    returnStandaloneDrawBlock(kStandaloneMeshPool, this);
}

int32_t StandaloneMeshDrawInfo::addRenderNode(RenderItemQueue& queue, const RenderNodeFillRequest& request) {
    MeshAsset* mesh = request_.mesh();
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

void StandaloneMeshDrawInfo::destroy() { request_.destroy(); }

void StandaloneMeshDraw::releaseDrawInfo() {
    info_->~StandaloneMeshDrawInfo();
    returnStandaloneDrawInfoBlock(info_);
}

inline void StandaloneMeshDraw::linkMesh(MeshAsset* mesh, int32_t subMesh) {
    mesh_ = mesh;
    if (mesh != nullptr) mesh->addUserLink(*this);
    const int32_t count = mesh != nullptr ? mesh->getSubMeshCount() : 0;
    subMesh_ = subMesh >= 0 && subMesh < count ? subMesh : 0;
}

inline void StandaloneMeshDraw::keepFields(InstanceId material, int32_t layer, int32_t shadowCastingMode,
                                           bool receiveShadows) {
    material_ = material;
    layer_ = static_cast<uint8_t>(layer >= 0 && layer < 32 ? layer : 0);
    uint32_t flags =
        (static_cast<uint32_t>(shadowCastingMode) << kRenderFlagShadowCasterShift) & kRenderFlagShadowCasterMask;
    if (receiveShadows) flags |= kRenderFlagReceivesShadows;
    shadowFlags_ = static_cast<uint16_t>(flags);
}

void StandaloneMeshDraw::setUpDrawInfo(StandaloneMeshDrawInfo& info, const Matrix4x4& matrix,
                                       const AABB& localBounds) const {
    const int32_t casting =
        static_cast<int32_t>((shadowFlags_ & kRenderFlagShadowCasterMask) >> kRenderFlagShadowCasterShift);
    info.setup(matrix, localBounds, material_, layer_, casting, (shadowFlags_ & kRenderFlagReceivesShadows) != 0,
               0xFFFFFFFFu);
    // The single material slot draws the requested sub-mesh.
    info.renderData.combinedFirstSubmesh = static_cast<uint16_t>(subMesh_);
    info.renderData.combinedSubmeshCount = 1;
}

StandaloneMeshDrawInfo* StandaloneMeshDraw::makeDrawInfo(const Matrix4x4& matrix, const AABB& localBounds) {
    void* block = takeStandaloneDrawInfoBlock();
    if (block == nullptr) return nullptr;
    auto* info = new (block) StandaloneMeshDrawInfo(*this);
    setUpDrawInfo(*info, matrix, localBounds);
    info_ = info;
    hasInfo_ = true;
    return info;
}

inline bool StandaloneMeshDraw::keep(const Matrix4x4& matrix, const AABB& localBounds) {
    if (hasInfo_) {
        setUpDrawInfo(*info_, matrix, localBounds);
        return true;
    }
    if (!lastRowIsUnit(matrix)) return makeDrawInfo(matrix, localBounds) != nullptr;
    const float* m = matrix.m;
    std::memcpy(kept_.columns[0], m, 12);
    std::memcpy(kept_.columns[1], m + 4, 12);
    std::memcpy(kept_.columns[2], m + 8, 12);
    std::memcpy(kept_.columns[3], m + 12, 12);
    std::memcpy(kept_.bounds, &localBounds, sizeof(kept_.bounds));
    return true;
}

bool StandaloneMeshDraw::setup(const Matrix4x4& matrix, MeshAsset* mesh, const AABB& localBounds, InstanceId material,
                               int32_t layer, int32_t shadowCastingMode, bool receiveShadows, int32_t subMesh) {
    unlink();
    linkMesh(mesh, subMesh);
    keepFields(material, layer, shadowCastingMode, receiveShadows);
    return keep(matrix, localBounds);
}

void StandaloneMeshDraw::keptSetUp(Matrix4x4& matrix, AABB& localBounds) const {
    for (int column = 0; column < 4; ++column)
        std::memcpy(&matrix.m[4 * column], kept_.columns[column], 12);
    matrix.m[3] = matrix.m[7] = matrix.m[11] = 0.0f;
    matrix.m[15] = 1.0f;
    std::memcpy(&localBounds, kept_.bounds, sizeof(kept_.bounds));
}

StandaloneMeshDrawInfo* StandaloneMeshDraw::drawInfo() {
    if (hasInfo_) return info_;
    Matrix4x4 matrix;
    AABB bounds;
    keptSetUp(matrix, bounds);
    return makeDrawInfo(matrix, bounds);
}

void StandaloneMeshDraw::worldBounds(AABB& out) const {
    if (hasInfo_) {
        out = info_->renderData.worldBounds;
        return;
    }
    Matrix4x4 matrix;
    AABB bounds;
    keptSetUp(matrix, bounds);
    transformAABB(bounds, matrix, out);
}

void StandaloneMeshDraw::setPropertyBlock(const PropertyTable& block) {
    if (StandaloneMeshDrawInfo* info = drawInfo()) info->setPropertyBlock(block);
}

const PropertyTable* StandaloneMeshDraw::ownedProperties() const {
    return hasInfo_ ? info_->ownedProperties() : nullptr;
}

StandaloneMeshDraw* drawMeshStandalone(const Matrix4x4& matrix, MeshAsset* mesh, InstanceId material, int32_t layer,
                                       int32_t shadowCastingMode, bool receiveShadows, int32_t subMesh,
                                       CameraComponent* camera) {
    void* block = takeStandaloneDrawBlock(kStandaloneMeshPool);
    if (block == nullptr) return nullptr;
    // A new request is in no mesh's links yet: setup's parts without the unlink.
    auto* draw = new (block) StandaloneMeshDraw();
    draw->linkMesh(mesh, subMesh);
    draw->keepFields(material, layer, shadowCastingMode, receiveShadows);
    if (!draw->keep(matrix, mesh != nullptr ? mesh->bounds() : AABB{})) {
        draw->destroy();
        return nullptr;
    }
    if (camera != nullptr) {
        camera->queueDraw(0, draw);
        return draw;
    }
    RendererRegistry* registry = getRendererRegistry();
    if (registry == nullptr) {
        draw->destroy();
        return nullptr;
    }
    registry->appendTransientRequest(draw, kTransientMeshDraw);
    return draw;
}

}  // namespace engine
