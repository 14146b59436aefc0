/*
 * Builds and ends one-frame mesh draws, keeping each request small until more is needed. A request
 * with an ordinary affine matrix stores just twelve matrix floats and the local box; the full draw
 * info is made in a second pool block when the matrix doesn't fit that form, a property block is
 * set or drawInfo is asked for. The kHasInfo bit tells which state a request is in, and nearly
 * every path branches on it. Requests without a camera go to the registry's transient group, which
 * reaches them through kKind; the draw info makes the render node.
 */
#include "render/StandaloneMeshDraw.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "core/memory/BlockPool.h"
#include "drawing/nodes/RenderItemQueue.h"
#include "drawing/nodes/RendererRegistry.h"
#include "renderers/DrawBatching.h"
#include "renderers/MeshDrawData.h"
#include "renderers/RenderNodeDrawing.h"

namespace engine {

namespace {

constexpr uint32_t kOneBits = 0x3F800000u;

// Copies the bits instead of comparing floats, since -0.0f == 0.0f is true while their bits
// differ.
uint32_t bitsOf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// The last row is exactly 0, 0, 0, 1 (a negative zero is not zero here).
bool lastRowIsUnit(const Matrix4x4& matrix) {
    // The OR is zero only if all three values are +0.0. A matrix that fails goes to a draw info,
    // which is given it whole, because keptSetUp can rebuild only this exact row.
    return (bitsOf(matrix.m[3]) | bitsOf(matrix.m[7]) | bitsOf(matrix.m[11])) == 0 && bitsOf(matrix.m[15]) == kOneBits;
}

}  // namespace

static_assert(sizeof(void*) != 8 || sizeof(StandaloneMeshDraw) == 128, "a mesh request is two cache lines");

// The transient group's view of mesh requests: their draw info, their box
// and their end, one at a time or a run of them.
struct StandaloneMeshDrawGroupKind {
    // The casts from void* hold because drawMeshStandalone hands the registry a StandaloneMeshDraw
    // together with kKind. Entries of another kind must not reach these functions.
    static RendererDrawInfo* drawInfo(void* object) { return static_cast<StandaloneMeshDraw*>(object)->drawInfo(); }
    static void worldBounds(const void* object, AABB& out) {
        static_cast<const StandaloneMeshDraw*>(object)->worldBounds(out);
    }
    static void destroy(void* object) { static_cast<StandaloneMeshDraw*>(object)->destroy(); }
    static int32_t destroyRun(const RendererRegistry::TransientEntry* entries, int32_t count);
    // The request's end, in line for the group's runs: the draw info when
    // made, the mesh's link, the block.
    static void end(StandaloneMeshDraw* draw) {
        // The draw info refers back to the request, so it goes while the request is still whole.
        if (draw->hasInfo()) draw->releaseDrawInfo();
        draw->~StandaloneMeshDraw();
        returnStandaloneDrawBlock(kStandaloneMeshPool, draw);
    }
    static constexpr RendererRegistry::TransientRequestKind kKind{&drawInfo, &worldBounds, &destroy, &destroyRun};
};

void StandaloneMeshDraw::destroy() { StandaloneMeshDrawGroupKind::end(this); }

// Ends the requests from entries[0] up to the first entry of another kind and returns how many, so
// the caller knows where to go on. With kinds mesh, mesh, other and a count of 3 it ends two,
// lowers the live count by 2 and returns 2. The first entry is not checked: it must be a mesh
// request, and count at least 1.
int32_t StandaloneMeshDrawGroupKind::destroyRun(const RendererRegistry::TransientEntry* entries, int32_t count) {
    // Nothing a request's end does reaches the pools: the pool is read once,
    // the count of live requests changed once.
    FixedBlockPool* pool = gStandaloneDrawPools.pools[kStandaloneMeshPool];
    const RendererRegistry::TransientRequestKind* const kind = &kKind;
    int32_t ended = 0;
    do {
        auto* draw = static_cast<StandaloneMeshDraw*>(entries[ended].object);
        if (draw->hasInfo()) draw->releaseDrawInfo();
        draw->~StandaloneMeshDraw();
        if (pool != nullptr) pool->release(draw);
        ++ended;
    } while (ended < count && entries[ended].kind == kind);
    gStandaloneDrawPools.liveDraws -= ended;
    return ended;
}

int32_t StandaloneMeshDrawInfo::addRenderNode(RenderItemQueue& queue, const RenderNodeFillRequest& request) {
    // The mesh is asked of the request at this moment and not cached in the draw info, so a
    // request left without one makes no node.
    MeshAsset* mesh = request_.mesh();
    if (mesh == nullptr) return -1;
    mesh->checkGpuBuffersLost();
    if ((mesh->stateFlags() & (kMeshVertexDataChanged | kMeshIndexDataChanged)) != 0) mesh->uploadToDevice();
    const int32_t index = fillRenderItem(queue, request);
    if (index < 0) return -1;
    RenderNode& node = queue.node(index);
    // Read after the upload above, so the node gets the handle the mesh has once its changed data
    // has been sent.
    node.meshHandle = mesh->meshHandle();
    auto* data = request.blockBuffer != nullptr
                     ? static_cast<MeshDrawData*>(request.blockBuffer->reserve(sizeof(MeshDrawData)))
                     : nullptr;
    // Without block memory the node is still made, with null draw data; a buffer request gives up
    // with -1 in that case.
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

// Ending the request also ends this draw info, so nothing here may be touched after the call.
void StandaloneMeshDrawInfo::destroy() { request_.destroy(); }

// Leaves info_ and kHasInfo as they were, so it belongs only at the request's end, directly before
// its destructor.
void StandaloneMeshDraw::releaseDrawInfo() {
    info_->~StandaloneMeshDrawInfo();
    returnStandaloneDrawInfoBlock(info_);
}

namespace {

// A sub-mesh index the mesh has, else 0; index 0 needs no look at the mesh.
inline int32_t clampSubMesh(const MeshAsset* mesh, int32_t subMesh) {
    if (subMesh == 0) return 0;
    const int32_t count = mesh != nullptr ? mesh->getSubMeshCount() : 0;
    // The unsigned comparison catches negative indices as well: with 3 sub-meshes, 2 stays, 3
    // becomes 0, and -1 turns into 4294967295 and becomes 0. A null mesh counts as having none.
    return static_cast<uint32_t>(subMesh) < static_cast<uint32_t>(count) ? subMesh : 0;
}

}  // namespace

// The request must not be in a mesh's list at this point: setup unlinks first, and a new request
// has no link yet.
inline void StandaloneMeshDraw::linkMesh(MeshAsset* mesh) {
    mesh_ = mesh;
    if (mesh != nullptr) mesh->addUserLink(*this);
}

// Packs layer, shadow casting mode and shadow receiving into one word. A layer outside 0 to 31
// becomes 0, and the mask keeps an odd casting mode out of the other fields. Layer 5, casting mode
// 0 and receiving shadows give 0x105. The kHasInfo bit is not set here, so a caller that reuses a
// request has to carry it over.
inline uint32_t StandaloneMeshDraw::packFields(int32_t layer, int32_t shadowCastingMode, bool receiveShadows) {
    uint32_t packed = static_cast<uint32_t>(layer) < 32u ? static_cast<uint32_t>(layer) : 0u;
    packed |= (static_cast<uint32_t>(shadowCastingMode) << kRenderFlagShadowCasterShift) & kRenderFlagShadowCasterMask;
    packed |= static_cast<uint32_t>(receiveShadows) << 8;
    static_assert(kRenderFlagReceivesShadows == 1u << 8 && kRenderFlagShadowCasterMask > kLayerBits);
    return packed;
}

// Unpacks what packFields stored, so fields_ must be written before a draw info is set up.
void StandaloneMeshDraw::setUpDrawInfo(StandaloneMeshDrawInfo& info, const Matrix4x4& matrix,
                                       const AABB& localBounds) const {
    const int32_t casting =
        static_cast<int32_t>((fields_.packed & kRenderFlagShadowCasterMask) >> kRenderFlagShadowCasterShift);
    info.setup(matrix, localBounds, fields_.material, getLayer(), casting, (fields_.packed & kRenderFlagReceivesShadows) != 0,
               0xFFFFFFFFu);
    // The single material slot draws the requested sub-mesh.
    info.renderData.combinedFirstSubmesh = static_cast<uint16_t>(fields_.subMesh);
    info.renderData.combinedSubmeshCount = 1;
}

StandaloneMeshDrawInfo* StandaloneMeshDraw::makeDrawInfo(const Matrix4x4& matrix, const AABB& localBounds) {
    void* block = takeStandaloneDrawInfoBlock();
    if (block == nullptr) return nullptr;
    auto* info = new (block) StandaloneMeshDrawInfo(*this);
    setUpDrawInfo(*info, matrix, localBounds);
    // Pointer and flag are set only once the info is complete. When no block can be had the
    // request stays in its compact state, and a later drawInfo call tries again.
    info_ = info;
    fields_.packed |= kHasInfo;
    return info;
}

// Four 16-byte copies, each column's fourth value overwritten by the next
// column (the last one's by the box, written after).
inline void StandaloneMeshDraw::keepMatrix(const Matrix4x4& matrix) {
    const float* m = matrix.m;
    // The copies must run in this order: m[3] first lands in kept_[3] and m[4] then replaces it.
    // Backwards, each column's spare value would destroy the first value of the next.
    std::memcpy(&kept_[0], m, 16);
    std::memcpy(&kept_[3], m + 4, 16);
    std::memcpy(&kept_[6], m + 8, 16);
    std::memcpy(&kept_[9], m + 12, 16);
}

inline bool StandaloneMeshDraw::keep(const Matrix4x4& matrix, const AABB& localBounds) {
    // A draw info once made is reused, even if the new matrix would fit the compact form. False
    // comes back only when an info was needed and no block could be had.
    if (hasInfo()) {
        setUpDrawInfo(*info_, matrix, localBounds);
        return true;
    }
    if (!lastRowIsUnit(matrix)) return makeDrawInfo(matrix, localBounds) != nullptr;
    keepMatrix(matrix);
    std::memcpy(&kept_[kKeptBoundsAt], &localBounds, sizeof(AABB));
    return true;
}

bool StandaloneMeshDraw::setup(const Matrix4x4& matrix, MeshAsset* mesh, const AABB& localBounds, InstanceId material,
                               int32_t layer, int32_t shadowCastingMode, bool receiveShadows, int32_t subMesh) {
    unlink();
    linkMesh(mesh);
    // The old kHasInfo bit is carried over. Without it an existing draw info would be forgotten,
    // its block never returned, and a second one made.
    fields_ = Fields{material, clampSubMesh(mesh, subMesh),
                     packFields(layer, shadowCastingMode, receiveShadows) | (fields_.packed & kHasInfo)};
    return keep(matrix, localBounds);
}

// The reverse of keepMatrix: column 2, for example, comes from kept_[6] to kept_[8] and goes to
// m[8] to m[10]. The last row can be filled with constants since only matrices that pass
// lastRowIsUnit are kept this way. Valid only while there is no draw info.
void StandaloneMeshDraw::keptSetUp(Matrix4x4& matrix, AABB& localBounds) const {
    for (int column = 0; column < 4; ++column)
        std::memcpy(&matrix.m[4 * column], &kept_[3 * column], 12);
    matrix.m[3] = matrix.m[7] = matrix.m[11] = 0.0f;
    matrix.m[15] = 1.0f;
    std::memcpy(static_cast<void*>(&localBounds), &kept_[kKeptBoundsAt], sizeof(AABB));
}

// Makes the draw info at the first call and returns the same one afterwards; null when no block
// can be had, so callers have to test it.
StandaloneMeshDrawInfo* StandaloneMeshDraw::drawInfo() {
    if (hasInfo()) return info_;
    Matrix4x4 matrix;
    AABB bounds;
    keptSetUp(matrix, bounds);
    return makeDrawInfo(matrix, bounds);
}

void StandaloneMeshDraw::worldBounds(AABB& out) const {
    if (hasInfo()) {
        out = info_->renderData.worldBounds;
        return;
    }
    // Computes the box from the kept values at each call instead of making a draw info, so asking
    // for bounds costs no pool block.
    Matrix4x4 matrix;
    AABB bounds;
    keptSetUp(matrix, bounds);
    transformAABB(bounds, matrix, out);
}

void StandaloneMeshDraw::setPropertyBlock(const PropertyTable& block) {
    // The compact form has no place for properties, so this forces the draw info. If that fails
    // the block is not applied and the draw keeps going without it.
    if (StandaloneMeshDrawInfo* info = drawInfo()) info->setPropertyBlock(block);
}

const PropertyTable* StandaloneMeshDraw::ownedProperties() const {
    // No draw info means no properties were ever set, as setPropertyBlock makes the info first.
    return hasInfo() ? info_->ownedProperties() : nullptr;
}

StandaloneMeshDraw* drawMeshStandalone(const Matrix4x4& matrix, MeshAsset* mesh, InstanceId material, int32_t layer,
                                       int32_t shadowCastingMode, bool receiveShadows, int32_t subMesh,
                                       CameraComponent* camera) {
    // What depends on the arguments alone comes first: fewer of them are
    // kept across the pool's call.
    const uint64_t materialAndSubMesh = static_cast<uint32_t>(material) |
                                        uint64_t{static_cast<uint32_t>(clampSubMesh(mesh, subMesh))} << 32;
    const uint32_t packed = StandaloneMeshDraw::packFields(layer, shadowCastingMode, receiveShadows);
    void* block = takeStandaloneDrawBlock(kStandaloneMeshPool);
    if (block == nullptr) return nullptr;
    // A new request is in no mesh's links yet and has no draw info: setup's
    // parts without the unlink, and the box copied from the mesh.
    auto* draw = new (block) StandaloneMeshDraw();
    draw->linkMesh(mesh);
    // Material and sub-mesh are written as one 8-byte value, the material in the low half:
    // material 7 with sub-mesh 2 is 0x0000000200000007. This needs the sub-mesh at offset 4 and a
    // little-endian platform.
    static_assert(offsetof(StandaloneMeshDraw::Fields, subMesh) == 4);
    std::memcpy(&draw->fields_, &materialAndSubMesh, 8);
    draw->fields_.packed = packed;
    if (lastRowIsUnit(matrix)) {
        draw->keepMatrix(matrix);
        float* box = &draw->kept_[StandaloneMeshDraw::kKeptBoundsAt];
        if (mesh != nullptr) {
            std::memcpy(box, &mesh->bounds(), sizeof(AABB));
        } else {
            std::memset(box, 0, sizeof(AABB));
        }
    } else if (draw->makeDrawInfo(matrix, mesh != nullptr ? mesh->bounds() : AABB{}) == nullptr) {
        // The mesh link and the live count are already in place, so the full destroy is needed and
        // not just the return of the block.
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
    // From here the registry ends the request through kKind; the returned pointer is good only
    // until then.
    registry->appendTransientRequest(draw, StandaloneMeshDrawGroupKind::kKind);
    return draw;
}

}  // namespace engine
