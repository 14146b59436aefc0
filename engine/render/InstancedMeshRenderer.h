#pragma once
// A one-frame renderer that draws one mesh many times with one material: the
// instance matrices (and any extra per-instance arrays) travel in its instance
// table, and its render node draws them through the instanced drawing of the
// pass's programs, in draws of at most their instance arrays' size. Its
// bounds are the union of the mesh's bounds under every instance matrix.
//
// Renderers come from one fixed-block pool (chunk memory kMemPoolList),
// created on first use; destroyInstancedRendererPool frees it once no
// renderer is queued any more.
//
// Threads: the main thread; the node's draw runs on the thread that owns the
// current device.

#include <cstdint>

#include "drawing/nodes/RenderNode.h"
#include "gfx/meshes/MeshAsset.h"
#include "math/Bounds.h"
#include "math/Matrix4x4.h"
#include "render/DrawnObject.h"

namespace engine {

class PropertyTable;

class InstancedMeshRenderer final : public DrawnObjectBase {
public:
    // Linked into the mesh's users; no instance table yet.
    InstancedMeshRenderer(MeshAsset* mesh, int32_t layer);
    // Unlinked from the mesh, the instance table released (kMemShaderRuntime).
    ~InstancedMeshRenderer() override;

    // Without the mesh (gone, or none), no node. Otherwise the mesh's device
    // buffers are refreshed, a node filled, and its data (the mesh's draw
    // record and one reference on the instance table) taken from the queue's
    // blocks; the node draws its own instances (node kind 2).
    int32_t addRenderNode(RenderItemQueue& queue, const RenderNodeFillRequest& request) override;
    // Destroyed and returned to the pool.
    void destroy() override;

    InstanceId meshId() const { return mesh_.instanceId; }
    int32_t layerValue() const { return layerValue_; }
    const PropertyTable* instanceTable() const { return instances_; }
    // Takes over one reference on the table.
    void adoptInstanceTable(PropertyTable* table);

private:
    ObjectReference mesh_;
    int32_t layerValue_ = 0;
    MeshUserNode meshUser_;
    PropertyTable* instances_ = nullptr;
};

// The node kind of a node that draws its own instances.
constexpr int32_t kRenderNodeKindInstanced = 2;

// A renderer for count instance matrices (column-major, 16 floats each) of
// the mesh, with the extra per-instance properties (null for none), set up
// through the drawn-object base with the identity transform and submitted
// for the camera (null: every camera of the frame). `meshBounds` is the box
// each matrix transforms. Null, with nothing queued, for no matrices.
InstancedMeshRenderer* createInstancedMeshRenderer(MeshAsset* mesh, int32_t layer, InstanceId material,
                                                   int32_t shadowCastingMode, bool receiveShadows,
                                                   uint32_t renderingLayerMask, const AABB& meshBounds,
                                                   const Matrix4x4* matrices, int32_t count,
                                                   const PropertyTable* extraProperties, CameraComponent* camera);

// The pool, created once; destroying it with renderers still queued leaves them dangling.
void createInstancedRendererPool();
void destroyInstancedRendererPool();

// The node callbacks: each draw builds the instance layout of the programs the
// applied pass bound and draws the table's instances from the arrays; the
// release gives back the draw record and the table reference.
bool drawInstancedMeshNode(const RenderNode* nodes, int32_t index, const uint32_t* passChannels, int32_t submesh);
void releaseInstancedMeshNode(RenderNode* nodes, int32_t index);

}  // namespace engine
