#pragma once
// The per-camera geometry jobs of the line-like renderers. Once per camera a
// renderer class hands over its visible renderers; those whose strip of this
// frame was built for exactly this camera state are drawn again as they are,
// the others get one job each. The jobs share one reservation in the device's
// per-frame geometry buffer and build their strips on job-system workers
// straight into it; the preparation waits for them before it returns.
//
// A job holds a reference on the renderer's point storage and on its
// LineParameters block, so the main thread can go on changing its own copies
// (it unshares before every change) while the job reads the old ones.
//
// Threads: the preparation runs on the main thread (the device's); the fill
// functions on workers.

#include <cstdint>

#include "core/memory/MemoryLabel.h"
#include "gfx/device/geometry/DynamicGeometryBuffer.h"
#include "gfx/meshes/LineStripGeometry.h"
#include "math/Matrix4x4.h"
#include "math/Vector3.h"
#include "renderers/GeometryNodeData.h"

namespace engine {

class CameraView;
class GraphicsDevice;
class LineParameters;
class RefCountedData;
class RenderItemQueue;
struct RenderNodeFillRequest;
class RendererDrawInfo;

// What a line renderer keeps of its last rebuild; its node data copies it.
struct LineGeometryCache {
    GeometryChunk allocation;  // the frame's allocation holding the strip
    uint32_t vertexByteOffset = 0;
    Matrix4x4 viewMatrix;
    Matrix4x4 clipMatrix;
    uint32_t cameraCounter = 0;
};

// The node data of a line renderer's render node: what the geometry nodes'
// draw reads (allocation, first vertex byte, vertex count), then the cached
// camera state of the strip.
struct LineNodeData {
    GeometryNodeData geometry;
    Matrix4x4 viewMatrix;
    Matrix4x4 clipMatrix;
    uint32_t cameraCounter = 0;
};

// One job: what the worker reads, with a reference on both blocks.
struct LineGeometryJob {
    LineParameters* parameters = nullptr;
    RefCountedData* points = nullptr;
    MemoryLabel pointsLabel;
    Matrix4x4 toGeneration;
    Matrix4x4 fromGeneration;
    uint32_t pointCount = 0;     // points of the strip
    int32_t oldestIndex = 0;     // trails: ring slot of the oldest point
    Vector3 currentPosition;     // trails: where the strip starts
};

// Builds a job's strip at `vertices` (room for exactly its vertex count).
using LineGeometryFill = void (*)(const LineGeometryJob& job, LineVertex* vertices);

// One renderer as the preparation sees it.
struct LineGeometrySource {
    LineGeometryCache* cache = nullptr;
    const Matrix4x4* localToWorld = nullptr;
    LineParameters* parameters = nullptr;
    RefCountedData* points = nullptr;
    MemoryLabel pointsLabel;
    uint32_t pointCount = 0;       // points of the strip; fewer than 2: no job
    bool localPoints = false;      // the points are in the transform's space
    int32_t oldestIndex = 0;
    Vector3 currentPosition;
};

// The generation matrices of a renderer: camera-facing strips (facing mode 0)
// are built in view space; others in the transform's frame with its z axis
// in place of the translation. `from` is the affine inverse of `to`.
void lineGenerationMatrices(int32_t facingMode, const Matrix4x4& view, const Matrix4x4& localToWorld,
                            Matrix4x4& to, Matrix4x4& from);

// Rebuilds the strips of `sources` for `camera` (whose view matrix is `view`)
// that are not current for it, through the device's geometry jobs (mode 1),
// and waits for them. Returns the number of jobs run.
uint32_t prepareLineGeometry(GraphicsDevice& device, const LineGeometrySource* sources, uint32_t count,
                             const CameraView& camera, const Matrix4x4& view, LineGeometryFill fill);

// What renderer `drawInfo` of a line class is to the preparation.
using LineSourceDescriber = void (*)(RendererDrawInfo* drawInfo, LineGeometrySource& source);
// The hub-list step of a line class: describes each visible renderer and
// prepares their strips on the current device; nothing without a device,
// camera or view.
void prepareLineRenderers(RendererDrawInfo* const* renderers, int32_t count, const CameraView* camera,
                          const Matrix4x4* view, LineSourceDescriber describe, LineGeometryFill fill);

// Fills the request's render item as a line node drawing `vertexCount`
// vertices of the cached strip, singly or in runs; -1 when the queue gave the
// drawable no node.
int32_t addLineRenderNode(RenderItemQueue& queue, const RenderNodeFillRequest& request,
                          const LineGeometryCache& cache, uint32_t vertexCount, uint32_t nodeFlags);

}  // namespace engine
