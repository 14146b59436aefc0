#pragma once
// A one-frame draw of a mesh with one material at a matrix, without a
// renderer component: taken from its fixed-block pool, set up and queued for
// one camera (or, without a camera, for every camera of the frame through
// the registry's transient group), which destroy it after rendering and so
// return it to the pool. It is one of the mesh's user links: a mesh that
// drops its data is forgotten and the request makes no node.
//
// The request itself is two cache lines: what set-up, queueing and
// destruction touch (the link, the matrix's three rows, the local box, the
// material and the packed layer, shadow bits and sub-mesh). The draw info
// culling and the node queue read is made from it, in a block of its own,
// the first time a camera culls the request (or a property block is set),
// and destroyed with the request. A matrix whose last row is not (0, 0, 0, 1)
// does not fit the request and makes the draw info at once.
//
// Threads: the main thread.

#include <cstdint>

#include "gfx/meshes/MeshAsset.h"
#include "gfx/meshes/ResourceUserLink.h"
#include "math/Bounds.h"
#include "math/Matrix4x4.h"
#include "render/DrawnObject.h"
#include "render/StandaloneDrawPools.h"

namespace engine {

class StandaloneMeshDraw;

// What culling and the node queue see of a mesh request.
class StandaloneMeshDrawInfo final : public DrawnObjectBase {
public:
    // Its matrices are zero until set up (the request sets it up at once).
    explicit StandaloneMeshDrawInfo(StandaloneMeshDraw& request)
        : DrawnObjectBase(kRendererKindStandalone, MatricesSetLater{}), request_(request) {}

    // Without a mesh, no node; otherwise a mesh node of the request's sub-mesh.
    int32_t addRenderNode(RenderItemQueue& queue, const RenderNodeFillRequest& request) override;
    // Destroys the request it belongs to, and itself with it.
    void destroy() override;

    StandaloneMeshDraw& request() const { return request_; }

private:
    StandaloneMeshDraw& request_;
};

class alignas(64) StandaloneMeshDraw final : public QueuedDrawRequest, private ResourceUserLink {
public:
    // Its draw info (when made) goes back to its pool; unlinked from the mesh.
    ~StandaloneMeshDraw() {
        if (hasInfo_) releaseDrawInfo();
    }

    // Links into the mesh's users (leaving a previous mesh), keeps the
    // sub-mesh (0 when outside the mesh's sub-meshes), the matrix, the local
    // bounds, the material, the layer (0 when outside 0-31) and the shadow
    // casting mode (2 bits) and receiving. False when the draw info this
    // needs could not be had.
    bool setup(const Matrix4x4& matrix, MeshAsset* mesh, const AABB& localBounds, InstanceId material, int32_t layer,
               int32_t shadowCastingMode, bool receiveShadows, int32_t subMesh);

    // The draw info, made from the set-up when the request has none yet
    // (then both matrices are the request's, the world box is the local box
    // at the matrix, the drawable counts as visible and clean); null (reported)
    // when no block could be had for it.
    StandaloneMeshDrawInfo* drawInfo();
    RendererDrawInfo* queuedDrawInfo() override { return drawInfo(); }
    // The world box: the draw info's, or the one it would get.
    void worldBounds(AABB& out) const;
    void destroy() override;

    // The block's values become the request's own overrides (through its draw info).
    void setPropertyBlock(const PropertyTable& block);
    // Null until a block was set.
    const PropertyTable* ownedProperties() const;

    MeshAsset* mesh() const { return mesh_; }
    InstanceId meshId() const { return mesh_ != nullptr ? mesh_->getInstanceId() : 0; }
    int32_t subMesh() const { return subMesh_; }
    int32_t getLayer() const { return layer_; }
    InstanceId material() const { return material_; }

private:
    // Made by drawMeshStandalone only, which sets it up at once: the fields
    // every set-up writes are not written here.
    StandaloneMeshDraw() {}
    friend StandaloneMeshDraw* drawMeshStandalone(const Matrix4x4&, MeshAsset*, InstanceId, int32_t, int32_t, bool,
                                                  int32_t, CameraComponent*);
    // setup's parts: the mesh link (the request in no mesh's links) and the
    // sub-mesh; the material, layer and shadow bits.
    void linkMesh(MeshAsset* mesh, int32_t subMesh);
    void keepFields(InstanceId material, int32_t layer, int32_t shadowCastingMode, bool receiveShadows);
    // setup after the link: the matrix and box kept, or the draw info made
    // (or set up again) with them.
    bool keep(const Matrix4x4& matrix, const AABB& localBounds);
    void releaseDrawInfo();
    StandaloneMeshDrawInfo* makeDrawInfo(const Matrix4x4& matrix, const AABB& localBounds);
    // The matrix and local box kept (no draw info yet).
    void keptSetUp(Matrix4x4& matrix, AABB& localBounds) const;
    void setUpDrawInfo(StandaloneMeshDrawInfo& info, const Matrix4x4& matrix, const AABB& localBounds) const;
    void onResourceDropped() override { mesh_ = nullptr; }
    // A one-frame request keeps its bounds and sub-mesh.
    void onResourceChanged() override {}

    // The matrix's first three rows by column (the last row is 0, 0, 0, 1)
    // and the local box, until the draw info is made from them.
    struct Kept {
        float columns[4][3];
        float bounds[6];
    };

    MeshAsset* mesh_;
    union {
        Kept kept_;
        StandaloneMeshDrawInfo* info_;
    };
    InstanceId material_;
    int32_t subMesh_;
    uint8_t layer_;
    bool hasInfo_ = false;
    // The renderFlags form: shadow casting bits 6-7, receiving bit 8.
    uint16_t shadowFlags_;
};

// The mesh (its bounds; a zero box without one) with the material at the
// matrix for the camera, or for every camera of the frame when null. The
// request, or null when none could be had or queued.
StandaloneMeshDraw* drawMeshStandalone(const Matrix4x4& matrix, MeshAsset* mesh, InstanceId material, int32_t layer,
                                       int32_t shadowCastingMode, bool receiveShadows, int32_t subMesh,
                                       CameraComponent* camera);

}  // namespace engine
