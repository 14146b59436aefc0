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
    // Its draw info (when made) goes back to its pool, it leaves the mesh's
    // links and its block goes back to the request pool.
    void destroy() override;

    // The block's values become the request's own overrides (through its draw info).
    void setPropertyBlock(const PropertyTable& block);
    // Null until a block was set.
    const PropertyTable* ownedProperties() const;

    MeshAsset* mesh() const { return mesh_; }
    InstanceId meshId() const { return mesh_ != nullptr ? mesh_->getInstanceId() : 0; }
    int32_t subMesh() const { return fields_.subMesh; }
    int32_t getLayer() const { return static_cast<int32_t>(fields_.packed & kLayerBits); }
    InstanceId material() const { return fields_.material; }

private:
    // Made by drawMeshStandalone only, which sets it up at once: the fields
    // every set-up writes are not written here. Ended by destroy only.
    StandaloneMeshDraw() {}
    ~StandaloneMeshDraw() = default;
    friend StandaloneMeshDraw* drawMeshStandalone(const Matrix4x4&, MeshAsset*, InstanceId, int32_t, int32_t, bool,
                                                  int32_t, CameraComponent*);
    // The transient group's entry points for these requests.
    friend struct StandaloneMeshDrawGroupKind;

    // fields_.packed: the layer, the shadow bits where renderFlags has them (casting
    // 6-7, receiving 8) and whether the draw info was made.
    static constexpr uint32_t kLayerBits = 0x1Fu;
    static constexpr uint32_t kHasInfo = 1u << 31;

    bool hasInfo() const { return (fields_.packed & kHasInfo) != 0; }
    // setup's parts: the mesh link (the request in no mesh's links); the
    // layer and shadow bits as fields_.packed holds them (without the draw info's bit).
    void linkMesh(MeshAsset* mesh);
    static uint32_t packFields(int32_t layer, int32_t shadowCastingMode, bool receiveShadows);
    // setup after the link: the matrix and box kept, or the draw info made
    // (or set up again) with them.
    bool keep(const Matrix4x4& matrix, const AABB& localBounds);
    // keep for a request without draw info whose matrix fits.
    void keepMatrix(const Matrix4x4& matrix);
    void releaseDrawInfo();
    StandaloneMeshDrawInfo* makeDrawInfo(const Matrix4x4& matrix, const AABB& localBounds);
    // The matrix and local box kept (no draw info yet).
    void keptSetUp(Matrix4x4& matrix, AABB& localBounds) const;
    void setUpDrawInfo(StandaloneMeshDrawInfo& info, const Matrix4x4& matrix, const AABB& localBounds) const;
    void onResourceDropped() override { mesh_ = nullptr; }
    // A one-frame request keeps its bounds and sub-mesh.
    void onResourceChanged() override {}

    // Until the draw info is made from them: the matrix's first three rows
    // by column (the last row is 0, 0, 0, 1), then the local box.
    // On the first line with the links and the mesh: what the request's
    // end reads (whether the draw info was made), so that it reads one line.
    static constexpr int32_t kKeptBoundsAt = 12;
    MeshAsset* mesh_;
    // The material, the sub-mesh and the packed fields, written as one.
    struct Fields {
        InstanceId material;
        int32_t subMesh;
        uint32_t packed;
    };
    Fields fields_;
    union {
        float kept_[kKeptBoundsAt + 6];
        StandaloneMeshDrawInfo* info_;
    };
};

// The mesh (its bounds; a zero box without one) with the material at the
// matrix for the camera, or for every camera of the frame when null. The
// request, or null when none could be had or queued.
StandaloneMeshDraw* drawMeshStandalone(const Matrix4x4& matrix, MeshAsset* mesh, InstanceId material, int32_t layer,
                                       int32_t shadowCastingMode, bool receiveShadows, int32_t subMesh,
                                       CameraComponent* camera);

}  // namespace engine
