#pragma once
// The vertices of the glow pass: each glow is a camera-facing square around
// its point, cut into eight triangles that meet at a centre lifted out of the
// square's plane, written as one 21-vertex triangle strip that starts and
// ends with two copies of the centre, so that a batch of glows is one strip
// joined through degenerate triangles.
//
// The builders and fills are pure functions of their inputs: any thread (the
// geometry jobs call them on workers), no allocation; a fill writes only the
// vertices it is given. The pass itself is GlowManager::render.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "gfx/device/geometry/GeometryJobs.h"
#include "lighting/effects/GlowManager.h"
#include "math/Matrix4x4.h"
#include "math/Vector3.h"

namespace engine {

constexpr int32_t kGlowStripVertexCount = 21;
constexpr int32_t kGlowsPerBatch = 64;
// How far the centre moves out of the square, in units of the glow's size:
// towards +z in view space, away from the camera in world space.
constexpr float kGlowCentreLift = 0.25f;
// A glow at least this many sizes in front of the camera is drawn at full
// colour; nearer, it fades to nothing at one size.
constexpr float kGlowFullColourDistance = 2.0f;

// Position, colour bytes (R, G, B, A, or B, G, R, A for devices that want
// them swapped) and texture coordinate.
struct GlowVertex {
    Vector3 position;
    uint8_t color[4];
    float uv[2];
};
static_assert(sizeof(GlowVertex) == 24, "the glow vertex layout's stride");

// The glows one geometry job turns into vertices, copied so that the job
// reads nothing the main thread may change.
struct GlowBatch {
    GlowEntry glows[kGlowsPerBatch];
    Vector3 cameraPosition;
    int32_t count = 0;
    bool worldSpace = false;
};

// The 21 strip positions of a glow at view-space point p (ring at depth p.z,
// centre at depth + size x lift).
void buildViewSpaceGlowStrip(const Vector3& p, float size, float depth, Vector3 out[kGlowStripVertexCount]);
// The same around world point p, the square facing the camera.
void buildWorldSpaceGlowStrip(const Vector3& p, const Vector3& camera, float size,
                              Vector3 out[kGlowStripVertexCount]);
// A glow's vertex colour: the near fade over the distance in front of the
// camera, the colour space's conversion and the device's byte order.
void glowVertexColor(uint32_t rgba, float distance, float size, bool linearSpace, bool swapBytes, uint8_t out[4]);
// The glow pass's selection, on the main thread: every entry's viewPosition
// = view x position (written back, drawn or not); an entry at least its size
// in front of the camera (z <= -size) whose layer meets the culling mask is
// copied into the open batch, a new batch opening after each 64. `batches`
// holds room for `capacity` batches (entries / 64 rounded up always
// suffices; selected glows past it are dropped); `batchCount` receives the
// batches with glows. Returns the vertex count of those batches (21 per glow).
int32_t collectGlowBatches(DynamicArray<GlowEntry>& entries, const Matrix4x4& view, uint32_t cullingMask,
                           const Vector3& cameraPosition, bool worldSpace, GlowBatch* batches, int32_t capacity,
                           int32_t& batchCount);
// The same into a list, cleared first, that ends with the batches with glows.
int32_t collectGlowBatches(DynamicArray<GlowEntry>& entries, const Matrix4x4& view, uint32_t cullingMask,
                           const Vector3& cameraPosition, bool worldSpace, DynamicArray<GlowBatch>& batches);
// count x 21 vertices of the batch into `vertices`.
void fillGlowBatchVertices(const GlowBatch& batch, bool linearSpace, bool swapBytes, GlowVertex* vertices);

// The glow pass's job data, one block per pass (kMemFrame): the chunk list
// first (what the job function receives), one output per batch, the batches,
// and the colour rules read on the main thread.
struct GlowJobBlock {
    GeometryJobChunkList list;
    GlowBatch* batches = nullptr;
    bool linearSpace = false;
    bool swapBytes = false;
};
// The geometry job's fill of batch `index`: nothing when its output has no
// vertex pointer. Runs on workers; writes only that output.
void buildGlowGeometryJob(void* jobData, uint32_t index);
// The job's completion: frees the block.
void releaseGlowJobBlock(void* jobData);

}  // namespace engine
