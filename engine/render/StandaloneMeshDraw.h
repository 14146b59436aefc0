#pragma once
// A one-frame draw of a mesh with one material at a matrix, without a
// renderer component: taken from its fixed-block pool, set up through the
// drawn-object base and queued for one camera (or, without a camera, for
// every camera of the frame through the registry's transient group), which
// destroy it after rendering and so return it to the pool. It is one of the
// mesh's user links: a mesh that drops its data is forgotten and the request
// makes no node.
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

class StandaloneMeshDraw final : public DrawnObjectBase, private ResourceUserLink {
public:
    // Its matrices are zero until setup (drawMeshStandalone sets it up at once).
    StandaloneMeshDraw() : DrawnObjectBase(kRendererKindStandalone, MatricesSetLater{}) {}
    // Unlinked from the mesh (the link's own destruction).
    ~StandaloneMeshDraw() override = default;

    // Links into the mesh's users (leaving a previous mesh), keeps the
    // sub-mesh (0 when outside the mesh's sub-meshes), then the base's set-up.
    void setup(const Matrix4x4& matrix, MeshAsset* mesh, const AABB& localBounds, InstanceId material, int32_t layer,
               int32_t shadowCastingMode, bool receiveShadows, int32_t subMesh);
    // Without a mesh, no node; otherwise a mesh node of the sub-mesh.
    int32_t addRenderNode(RenderItemQueue& queue, const RenderNodeFillRequest& request) override;
    void destroy() override;

    MeshAsset* mesh() const { return mesh_; }
    InstanceId meshId() const { return mesh_ != nullptr ? mesh_->getInstanceId() : 0; }
    int32_t subMesh() const { return subMesh_; }

private:
    friend StandaloneMeshDraw* drawMeshStandalone(const Matrix4x4&, MeshAsset*, InstanceId, int32_t, int32_t, bool,
                                                  int32_t, CameraComponent*);
    // setup's own part: the mesh link and the sub-mesh.
    void linkMesh(MeshAsset* mesh, int32_t subMesh);
    void onResourceDropped() override { mesh_ = nullptr; }
    // A one-frame request keeps its bounds and sub-mesh.
    void onResourceChanged() override {}

    MeshAsset* mesh_ = nullptr;
    int32_t subMesh_ = 0;
};

// The mesh (its bounds; a zero box without one) with the material at the
// matrix for the camera, or for every camera of the frame when null. The
// request, or null when none could be had or queued.
StandaloneMeshDraw* drawMeshStandalone(const Matrix4x4& matrix, MeshAsset* mesh, InstanceId material, int32_t layer,
                                       int32_t shadowCastingMode, bool receiveShadows, int32_t subMesh,
                                       CameraComponent* camera);

}  // namespace engine
