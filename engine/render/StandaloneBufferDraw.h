#pragma once
// A one-frame draw of prepared device buffers with a list of draw ranges:
// a vertex buffer (its stride and layout channels as the two draw
// parameters) and an optional 16-bit index buffer, each range with its own
// property table. Taken from its pool, set up through the drawn-object base
// and queued like the mesh requests. It is one of the buffer owner's user
// links: when the owner drops its buffers the request lets go of them and
// of its ranges and makes no node.
//
// Threads: the main thread; the node callbacks run on the drawing thread.
// Memory: buffers are released with kMemVertexData, tables with
// kMemShaderRuntime, the range list uses kMemSmallArray.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "gfx/device/DeviceTypes.h"
#include "gfx/meshes/ResourceUserLink.h"
#include "math/Bounds.h"
#include "math/Matrix4x4.h"
#include "render/DrawnObject.h"
#include "render/StandaloneDrawPools.h"
#include "renderers/MeshDrawData.h"

namespace engine {

class PropertyTable;
struct RenderNode;

// One range: the device record, copied whole, and its table (one reference) or null.
struct StandaloneDrawRange {
    DrawRange range;
    PropertyTable* properties = nullptr;
};

// The node data of a buffer request's node, in the queue's blocks: one
// reference on each buffer and on each copied range's table.
struct StandaloneBufferNodeData {
    DeformedBufferHolder* vertices = nullptr;
    DeformedBufferHolder* indices = nullptr;
    int32_t stride = 0;
    uint32_t layoutChannels = 0;
    int32_t rangeCount = 0;
    StandaloneDrawRange* ranges = nullptr;
};

class StandaloneBufferDraw final : public DrawnObjectBase, private ResourceUserLink {
public:
    StandaloneBufferDraw();
    // Buffers, tables and the owner's link let go.
    ~StandaloneBufferDraw() override;

    // Links into the owner's users (null: no owner to follow), takes one
    // reference on each buffer (indices may be null), keeps the parameters
    // and the sub-order, then the base's set-up. A previous set-up is let go first.
    void setup(ResourceUserList* owner, DeformedBufferHolder* vertices, int32_t stride, uint32_t layoutChannels,
               DeformedBufferHolder* indices, const Matrix4x4& matrix, int16_t subOrder, const AABB& bounds,
               InstanceId material, int32_t layer, int32_t shadowCastingMode, bool receiveShadows);
    // Appends the range, taking a reference on the table (may be null).
    void addRange(const DrawRange& range, PropertyTable* properties);

    // Without ranges (or buffers), no node; otherwise a node whose data
    // holds the buffers and a copy of the ranges.
    int32_t addRenderNode(RenderItemQueue& queue, const RenderNodeFillRequest& request) override;
    void destroy() override;

    int32_t rangeCount() const { return ranges_.size(); }
    DeformedBufferHolder* vertices() const { return vertices_; }
    int16_t subOrder() const { return subOrder_; }

private:
    void onResourceDropped() override { releaseResources(); }
    // A one-frame request keeps its ranges.
    void onResourceChanged() override {}
    void releaseResources();

    DeformedBufferHolder* vertices_ = nullptr;
    DeformedBufferHolder* indices_ = nullptr;
    int32_t stride_ = 0;
    uint32_t layoutChannels_ = 0;
    int16_t subOrder_ = 0;
    DynamicArray<StandaloneDrawRange> ranges_{kMemSmallArray};
};

// A request set up with these arguments (no ranges yet: add them before the
// frame culls) for the camera, or every camera of the frame when null; null
// when none could be had or queued.
StandaloneBufferDraw* drawBuffersStandalone(ResourceUserList* owner, DeformedBufferHolder* vertices, int32_t stride,
                                            uint32_t layoutChannels, DeformedBufferHolder* indices,
                                            const Matrix4x4& matrix, int16_t subOrder, const AABB& bounds,
                                            InstanceId material, int32_t layer, int32_t shadowCastingMode,
                                            bool receiveShadows, CameraComponent* camera);

// Node callbacks: each range's table is applied when present, then the
// range is drawn with drawBufferRanges; the release drops every reference.
bool drawStandaloneBuffers(const RenderNode* nodes, int32_t index, const uint32_t* passChannels, int32_t argument);
void releaseStandaloneBuffers(RenderNode* nodes, int32_t index);

}  // namespace engine
