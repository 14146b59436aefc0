/*
 * Turns one shadow-casting light into a ShadowMapJob holding its caster list and the matrices for
 * drawing and sampling its map. prepareShadowMapJob allocates the job in frame memory, finishes
 * the fill of its caster queue, picks the target and then runs computeShadowMatrices, as a
 * scheduled job behind the job's fence or directly when there is no scheduler.
 * computeShadowMatrices builds the caster list first, because the cascade fit needs the casters'
 * box, and then branches to cube faces, cascades or a spot view. Large caster lists and cascade
 * masks are split into chunks that write disjoint ranges, so no locks are taken and the result
 * matches a single walk. Until the fence has been waited for, the job's contents belong to the
 * worker; releaseShadowMapJob does that wait before freeing.
 */
#include "shadows/ShadowMatrices.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "core/containers/DynamicArray.h"
#include "core/memory/Memory.h"
#include "core/threads/JobChunks.h"
#include "core/threads/JobScheduler.h"
#include "drawing/nodes/ShaderPassLookup.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/ShaderPassContext.h"
#include "gfx/device/materials/MaterialSharedData.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/device/shaders/ShaderAsset.h"
#include "gfx/meshes/MeshAsset.h"
#include "math/Frustum.h"
#include "objects/model/ObjectRegistry.h"
#include "render/culling/CameraRenderState.h"
#include "render/culling/CullingResults.h"
#include "render/culling/ShadowCasterCulling.h"
#include "renderers/MeshDrawData.h"

namespace engine {

namespace {

// Matrices are stored column by column, so column 1 starts at element 4; columns 0 to 2 are the
// axes and column 3 is the position.
Vector3 axisOf(const Matrix4x4& m, int32_t column) { return {m.m[4 * column], m.m[4 * column + 1], m.m[4 * column + 2]}; }

// Boxes start inverted, from kLargeVector to -kLargeVector, and count as empty until a point grows
// them. A box of a single point has min equal to max and is not empty.
bool isEmptyBox(const CornerBox& box) { return box.min.x > box.max.x || box.min.y > box.max.y || box.min.z > box.max.z; }

// The bottom row stays 0, 0, 0, 1 from the identity, so the result is affine as long as callers
// pass plain vectors.
void setColumns(Matrix4x4& m, const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& position) {
    m.setIdentity();
    const Vector3 columns[4] = {a, b, c, position};
    for (int32_t i = 0; i < 4; ++i) {
        m.m[4 * i] = columns[i].x;
        m.m[4 * i + 1] = columns[i].y;
        m.m[4 * i + 2] = columns[i].z;
    }
}

// Fills only the eye and the projection. Callers return false right after it, and the cascade's
// view and shadow matrices must not be used then.
void setEmptyFit(ShadowCascadeRecord& record) {
    record.eye.setIdentity();
    record.projection.setOrtho(-1.0f, 1.0f, -1.0f, 1.0f, kEmptyFitNear, kEmptyFitFar);
}

// The projection with its z row negated when the device flips depth.
Matrix4x4 deviceProjection(const Matrix4x4& projection, bool flipsDepth) {
    Matrix4x4 result = projection;
    if (flipsDepth) {
        // Negating row 2 in all four columns negates clip z and leaves w alone, so a depth of -1
        // becomes 1 after the divide and the reverse.
        for (int32_t column = 0; column < 4; ++column) result.get(2, column) = -result.get(2, column);
    }
    return result;
}

void growBox(CornerBox& box, const Vector3& p) {
    box.min = {std::min(box.min.x, p.x), std::min(box.min.y, p.y), std::min(box.min.z, p.z)};
    box.max = {std::max(box.max.x, p.x), std::max(box.max.y, p.y), std::max(box.max.z, p.z)};
}

// Below twice this many casters their cascade masks are set in one walk.
constexpr int32_t kCascadeMaskChunkMinimum = 1024;

// Shared by all chunks of one mask pass and read-only while they run; each chunk writes only the
// casters of its own range.
struct CascadeMaskWork {
    ShadowMapJob* job = nullptr;
    CascadeCasterRange ranges[kMaxShadowCascades];
    JobChunk chunks[16] = {};
};

// The masks of casters [first, end): each caster's mask depends on its own
// box and the cascades only, so ranges set side by side give one walk's masks.
// Inlined into the one-walk path, which runs every frame, so that path's
// code stays among the code the player links first.
[[gnu::always_inline]] inline void setCascadeMasksOfRange(const CascadeMaskWork& work, int32_t first, int32_t end) {
    ShadowMapJob& job = *work.job;
    const int32_t count = end - first;
    if (count <= 0) return;
    DynamicArray<const AABB*> bounds(kMemScratch);
    DynamicArray<uint32_t> masks(kMemScratch);
    // The entries start out unfilled, so the loop below has to write each one before the arrays
    // are passed on.
    bounds.resizeUnfilled(count, kMemScratch);
    masks.resizeUnfilled(count, kMemScratch);
    for (int32_t i = 0; i < count; ++i) {
        bounds[i] = job.casters[first + i].bounds;
        // The mask a caster already has is handed in as the starting value, not a cleared one.
        masks[i] = job.casters[first + i].cascadeMask;
    }
    computeCascadeCasterMasks(bounds.data(), masks.data(), count, work.ranges, job.cascadeCount,
                              job.light.worldToLight, job.lightDirection, job.camera, true);
    for (int32_t i = 0; i < count; ++i) job.casters[first + i].cascadeMask = masks[i];
}

void setCascadeMaskChunk(void* data, uint32_t index) {
    const CascadeMaskWork& work = *static_cast<const CascadeMaskWork*>(data);
    const JobChunk& chunk = work.chunks[index];
    setCascadeMasksOfRange(work, chunk.start, chunk.start + chunk.size);
}

// The cascades each caster can shadow into; a large list in chunks on the
// job workers.
void setCascadeCasterMasks(ShadowMapJob& job) {
    // Lives on this stack frame while workers read it, so the function may not return before the
    // fence is waited for.
    CascadeMaskWork work;
    work.job = &job;
    for (int32_t n = 0; n < job.cascadeCount; ++n) {
        const ShadowCascadeRecord& record = job.cascades[n];
        // Cascades that could not be fitted are passed along with their flag instead of being
        // skipped, which keeps range n matched to cascade n.
        work.ranges[n] = {record.sphereCenter, record.sphereRadius, record.sliceNear, record.sliceFar, record.valid != 0};
    }
    const int32_t count = job.casters.size();
    // Every caster has its bounds once the list is built; a list without them keeps its masks.
    for (int32_t i = 0; i < count; ++i) {
        if (job.casters[i].bounds == nullptr) return;
    }
    // Splitting starts at 2048 casters, where there is enough for two chunks of 1024; 2047 casters
    // still take the single walk.
    const int32_t chunkCount = jobSchedulerExists() && count >= 2 * kCascadeMaskChunkMinimum
                                   ? splitParallelForRange(work.chunks, count, kCascadeMaskChunkMinimum)
                                   : 1;
    if (chunkCount <= 1) {
        setCascadeMasksOfRange(work, 0, count);
        return;
    }
    JobFence fence;
    scheduleJobForEach(fence, &setCascadeMaskChunk, &work, static_cast<uint32_t>(chunkCount));
    waitForJobAndClear(fence);
}

}  // namespace

// A renderer may have more material slots than its mesh has sub-meshes; the extra slots draw the
// last sub-mesh again. With 3 sub-meshes, slot 4 gives firstSubMesh + 2. A count of 0 means the
// number is unknown, and the slot is used unclamped.
int32_t shadowCasterSubMesh(int32_t firstSubMesh, int32_t subMeshCount, int32_t slot) {
    return firstSubMesh + (subMeshCount > 0 ? std::min(slot, subMeshCount - 1) : slot);
}

namespace {

// Below twice this many caster-queue nodes the list is built in one walk.
constexpr int32_t kCasterListChunkMinimum = 512;
constexpr int32_t kMostCasterListChunks = 16;

// Where a walk puts its casters and their items: the job's arrays, or a
// chunk's share of them.
struct CasterArrays {
    // References, so a walk appends directly to the job's own arrays and numbers its items after
    // those already there.
    DynamicArray<ShadowCasterRecord>& casters;
    DynamicArray<ShadowCasterItem>& items;
    int32_t itemCount() const { return items.size(); }
    void addItem(const ShadowCasterItem& item) { items.push_back(item); }
    void addCaster(const ShadowCasterRecord& record) { casters.push_back(record); }
};

// A chunk's records go straight into the job's array, from the slot of its
// first node on (a node adds at most one); its items into its own array,
// numbered from 0.
struct CasterChunkOutput {
    // Points at the slot of the chunk's first node. There is no bounds check: the rule of one
    // caster at most per node is what keeps a chunk out of its neighbour's slots.
    ShadowCasterRecord* casters;
    int32_t casterCount;
    DynamicArray<ShadowCasterItem>& items;
    int32_t itemCount() const { return items.size(); }
    void addItem(const ShadowCasterItem& item) { items.push_back(item); }
    void addCaster(const ShadowCasterRecord& record) { casters[casterCount++] = record; }
};

// Adds the casters among nodes [begin, end) of the job's caster queue; their
// item indices continue those already in the output. Boxes of casters inside
// the shadow range grow `inside`, the others' `outside`.
template <typename Output>
void collectCasters(const ShadowMapJob& job, int32_t begin, int32_t end, Output& out, CornerBox& inside,
                    CornerBox& outside) {
    const bool directional = job.light.type == kShadowLightDirectional;
    for (int32_t n = begin; n < end; ++n) {
        const RenderNode& node = job.casterQueue.node(n);
        const AABB& bounds = node.renderData.worldBounds;
        // Only a directional light tests against the camera's shadow planes. For point and spot
        // lights each caster counts as inside, and `outside` stays empty.
        const bool inRange = !directional || intersectAABBFrustum(bounds, job.camera.shadowPlanes);
        const int32_t kind = node.renderData.rendererKind();
        int32_t subMeshCount = 0;
        // Only a mesh renderer with draw data has a known sub-mesh count; for the rest it stays 0
        // and slots are not clamped.
        if ((kind == kRendererKindRigidMesh || kind == kRendererKindDeformableMesh) && node.nodeKind == 0 &&
            node.drawData != nullptr) {
            const MeshDrawData* mesh = static_cast<const MeshDrawData*>(node.drawData);
            if (mesh->sharedData != nullptr) subMeshCount = mesh->sharedData->subMeshes.size();
        }
        const int32_t firstItem = out.itemCount();
        for (int32_t slot = 0; slot < node.materialCount; ++slot) {
            const MaterialSharedData* material = node.materials != nullptr ? node.materials[slot].shared : nullptr;
            if (material == nullptr || material->shader == nullptr) continue;
            // A replacement shader takes over the drawing, yet a slot whose material has no shader
            // of its own has already been skipped. The sub-shader index found below is used on
            // this shader, so the two belong together in the item.
            ShaderAsset* shader = job.replacementShader != nullptr ? job.replacementShader : material->shader;
            const ShaderTagQuery query{job.replacementShader, job.replacementTagKey};
            const ShaderTagCache cache{material->tagOverrides.data(), material->tagOverrides.size()};
            const int32_t subShader = findShaderPassForTag(material->shader, query, cache);
            int32_t passIndex = -1;
            // A slot without a shadow-caster pass adds no item, so item numbers do not line up
            // with material slots; the item carries its own sub-mesh for that reason.
            if (subShader < 0 || shader->findShadowCasterPass(subShader, &passIndex) == nullptr) continue;
            out.addItem({shadowCasterSubMesh(0, subMeshCount, slot), subShader, shader, material});
        }
        // A node that added no item gets no record and does not grow the boxes, so each record has
        // at least one item.
        if (out.itemCount() == firstItem) continue;
        ShadowCasterRecord record;
        // Points into the queue's node and is not a copy. The queue's nodes must stay where they
        // are for as long as the records are used.
        record.bounds = &bounds;
        record.nodeIndex = n;
        // The item range is half open: a node adding 2 items after 5 existing ones gets firstItem
        // 5 and endItem 7.
        record.firstItem = firstItem;
        record.endItem = out.itemCount();
        out.addCaster(record);
        CornerBox& box = inRange ? inside : outside;
        growBox(box, bounds.center - bounds.extent);
        growBox(box, bounds.center + bounds.extent);
    }
}

// The box grown by the points that made `other`, as one walk grows it:
// each minimum and maximum keeps the first of equal values either way.
void growBoxByBox(CornerBox& box, const CornerBox& other) {
    if (isEmptyBox(other)) return;
    box.min = {std::min(box.min.x, other.min.x), std::min(box.min.y, other.min.y), std::min(box.min.z, other.min.z)};
    box.max = {std::max(box.max.x, other.max.x), std::max(box.max.y, other.max.y), std::max(box.max.z, other.max.z)};
}

// What one chunk produces apart from its records. Each part is written by one worker only and read
// after the fence.
struct CasterListPart {
    int32_t casterCount = 0;
    DynamicArray<ShadowCasterItem> items = DynamicArray<ShadowCasterItem>(kMemFrame);
    CornerBox inside{kLargeVector, -kLargeVector};
    CornerBox outside{kLargeVector, -kLargeVector};
};

// One instance serves all chunks. Worker `index` touches only ranges[index], parts[index] and the
// record slots of its own nodes.
struct CasterListChunks {
    const ShadowMapJob* job = nullptr;
    // The job's records from its first new one on.
    ShadowCasterRecord* casters = nullptr;
    JobChunk ranges[kMostCasterListChunks] = {};
    CasterListPart parts[kMostCasterListChunks];
};

void collectCasterChunk(void* data, uint32_t index) {
    CasterListChunks& chunks = *static_cast<CasterListChunks*>(data);
    const JobChunk& range = chunks.ranges[index];
    CasterListPart& part = chunks.parts[index];
    // Mostly one item a node.
    part.items.reserve(static_cast<uint32_t>(range.size));
    // A chunk starting at node 600 writes from slot 600 on, however few casters the chunks before
    // it yield; the join closes the gaps.
    CasterChunkOutput out{chunks.casters + range.start, 0, part.items};
    collectCasters(*chunks.job, range.start, range.start + range.size, out, part.inside, part.outside);
    part.casterCount = out.casterCount;
}

}  // namespace

// Appends to the job's caster and item arrays and grows job.casterBounds. Runs inside the matrix
// job, so the chunked path waits here for further jobs.
void buildShadowCasterList(ShadowMapJob& job) {
    CornerBox outside{kLargeVector, -kLargeVector};
    const int32_t nodeCount = job.casterQueue.nodeCount();
    const int32_t chunkCount = jobSchedulerExists() && nodeCount >= 2 * kCasterListChunkMinimum
                                   ? parallelForChunkCount(nodeCount, kCasterListChunkMinimum)
                                   : 1;
    if (chunkCount <= 1) {
        CasterArrays out{job.casters, job.casterItems};
        collectCasters(job, 0, nodeCount, out, job.casterBounds, outside);
    } else {
        // Large queues are walked in chunks, joined in node order: the
        // records, their item ranges and the boxes come out as one walk
        // makes them. Each chunk's records are written in the slots of its
        // nodes and moved down over the gaps.
        const int32_t casterBase = job.casters.size();
        // One slot per node, the most the chunks can need. The resize has to come before the data
        // pointer is taken, and the array must not grow while chunks write through it.
        job.casters.resizeUnfilled(casterBase + nodeCount, kMemFrame);
        CasterListChunks chunks;
        chunks.job = &job;
        chunks.casters = job.casters.data() + casterBase;
        const int32_t made = splitRangeIntoChunks(chunks.ranges, nodeCount, chunkCount);
        JobFence fence;
        scheduleJobForEach(fence, &collectCasterChunk, &chunks, static_cast<uint32_t>(made));
        waitForJobAndClear(fence);
        int32_t itemCount = job.casterItems.size();
        // Summing first lets the item array be reserved once instead of growing during the join.
        for (int32_t c = 0; c < made; ++c) itemCount += chunks.parts[c].items.size();
        job.casterItems.reserve(static_cast<uint32_t>(itemCount));
        int32_t casterEnd = casterBase;
        for (int32_t c = 0; c < made; ++c) {
            CasterListPart& part = chunks.parts[c];
            // Chunk items are numbered from 0, so both ends of each record's range move up by the
            // items joined so far: with 900 already there, range 0 to 2 becomes 900 to 902.
            const int32_t itemBase = job.casterItems.size();
            for (int32_t i = 0; i < part.items.size(); ++i) job.casterItems.push_back(part.items[i]);
            const ShadowCasterRecord* from = chunks.casters + chunks.ranges[c].start;
            for (int32_t i = 0; i < part.casterCount; ++i) {
                // Copied out before it is written back, as source and destination are in one
                // array. With two chunks of 600 nodes and 400 casters each, the second chunk's
                // records move from slots 600-999 to 400-799. casterEnd never passes the slot
                // being read, so no unread record is overwritten.
                ShadowCasterRecord record = from[i];
                record.firstItem += itemBase;
                record.endItem += itemBase;
                job.casters[casterEnd++] = record;
            }
            growBoxByBox(job.casterBounds, part.inside);
            growBoxByBox(outside, part.outside);
            part.items = DynamicArray<ShadowCasterItem>(kMemFrame);
        }
        // Cuts off the slots left over from nodes that cast nothing.
        job.casters.resize(casterEnd);
    }
    // If no caster lies inside the shadow range, the box of those outside is used. With no casters
    // at all both are empty, and the box stays empty.
    if (isEmptyBox(job.casterBounds)) job.casterBounds = outside;
}

// Maps clip coordinates from -1..1 to 0..1: x of -1 gives 0 and x of 1 gives 1. With flipped rows
// y runs the other way, so 1 gives 0 and -1 gives 1.
Matrix4x4 shadowBiasMatrix(bool flipsRows) {
    Matrix4x4 bias;
    bias.setIdentity();
    bias.get(0, 0) = 0.5f;
    bias.get(1, 1) = flipsRows ? -0.5f : 0.5f;
    bias.get(2, 2) = 0.5f;
    bias.get(0, 3) = 0.5f;
    bias.get(1, 3) = 0.5f;
    bias.get(2, 3) = 0.5f;
    return bias;
}

// Must run before computeShadowMatrices, which reads both flags for its projections, bias matrix
// and cube faces.
void setShadowDeviceConventions(ShadowMapJob& job, const GpuCaps& caps) {
    job.flipsDepth = caps.usesReversedZ ? 1 : 0;
    // The map comes from the render-target pool, whose targets invert their
    // projection when drawn on a device without a top texture origin.
    job.flipsRows = caps.textureOriginTop ? 0 : 1;
}

// Two cascades lie side by side, four form a 2 by 2 grid, and a single one takes the whole map.
void cascadeTileLayout(int32_t cascadeCount, int32_t& columns, int32_t& rows) {
    columns = cascadeCount == 2 || cascadeCount == 4 ? 2 : 1;
    rows = cascadeCount == 4 ? 2 : 1;
}

// Shrinks 0..1 shadow coordinates into one tile, leaving depth alone. In a 2 by 2 grid, column 1
// and row 0 turn x from 0..1 into 0.5..1 and y into 0..0.5.
Matrix4x4 cascadeTileMatrix(int32_t column, int32_t row, int32_t columns, int32_t rows) {
    Matrix4x4 tile;
    tile.setIdentity();
    tile.get(0, 0) = 1.0f / static_cast<float>(columns);
    tile.get(1, 1) = 1.0f / static_cast<float>(rows);
    tile.get(0, 3) = static_cast<float>(column) / static_cast<float>(columns);
    tile.get(1, 3) = static_cast<float>(row) / static_cast<float>(rows);
    return tile;
}

// `face` indexes the table unchecked and must be 0 to 5.
void cubeFaceAxes(int32_t face, Vector3& right, Vector3& up, Vector3& forward) {
    // +x, -x, +y, -y, +z, -z with the usual cube-map orientation; the view
    // looks down -forward, so forward is the negated face direction.
    static const Vector3 kAxes[6][3] = {
        {{0, 0, -1}, {0, -1, 0}, {-1, 0, 0}}, {{0, 0, 1}, {0, -1, 0}, {1, 0, 0}},
        {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}},   {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
        {{1, 0, 0}, {0, -1, 0}, {0, 0, -1}},  {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}},
    };
    right = kAxes[face][0];
    up = kAxes[face][1];
    forward = kAxes[face][2];
}

void computeCubeFaceMatrices(ShadowMapJob& job, float nearPlane, float farPlane) {
    Matrix4x4 translate;
    // The translation is applied first, then the rotation, so the light sits at the origin of each
    // face's view.
    translate.setTranslate(-job.lightPosition);
    for (int32_t face = 0; face < 6; ++face) {
        Vector3 right, up, forward;
        cubeFaceAxes(face, right, up, forward);
        // The rows of a map drawn with its projection inverted run the other
        // way, as for the flat maps: the face's view is mirrored to match, so
        // that the cube lookup along a direction reads the texel drawn for it
        // (drawPointFaces inverts the culling to keep the casters' winding).
        if (job.flipsRows != 0) up = -up;
        Matrix4x4 axes;
        axes.setAxes(right, up, forward);
        multiplyMatrix4x4(axes, translate, job.faceViews[face]);
        job.faceNegatedPositions[face] = -job.lightPosition;
        job.faceProjections[face].setPerspective(kCubeFaceFieldOfView, 1.0f, nearPlane, farPlane);
    }
}

// Fits one cascade's orthographic view around its slice of the camera frustum. It returns true
// only when all the record's matrices are set; the caller stores the result as `valid`, and the
// record's matrices count only then. A kind of 1 fits a sphere around the slice; otherwise, or
// when the sphere's setup fails, a box is fitted around the receivers in the slice.
bool computeCascadeShadowMatrix(const ShadowMapJob& job, int32_t index, int32_t tileWidth, int32_t tileHeight,
                                const CornerBox& casterBounds, ShadowCascadeRecord& record) {
    // The tile sizes are divisors further down, so zero has to be turned away here.
    if (isEmptyBox(casterBounds) || tileWidth <= 0 || tileHeight <= 0) {
        setEmptyFit(record);
        return false;
    }
    const CameraRenderState& camera = job.camera;
    const float nearPlane = camera.nearClip;
    const float farPlane = camera.farClip;
    const float shadowDistance = job.shadowDistance;
    const int32_t kind = job.projectionKind;

    float scale = 1.0f;
    bool viewSpace = false;
    Matrix4x4 cornerSource;
    if (kind == 1) {
        Matrix4x4 inverse;
        if (Matrix4x4::invert(job.standardProjection, inverse)) {
            // The far corner of the frustum in view space, which after the divide by w gives r,
            // its distance from the camera in units of the far plane.
            const Vector4 p = inverse.multiplyVector4({1.0f, 1.0f, 1.0f, 1.0f});
            if (std::fabs(p.w) > kFitEpsilon && farPlane > 0.0f) {
                const Vector3 corner = p.xyz() * (1.0f / p.w);
                const float r = Vector3::magnitude(corner) / farPlane;
                const float t = shadowSphereOffsetFactor(camera.orthographic != 0, camera.fieldOfView);
                const float root = std::sqrt(std::max(0.0f, (1 - t) * (1 - t) * r * r - t * t * r * r + t * t));
                // For a perspective camera this is the depth, as a fraction of the shadow distance
                // D, at which the corner ray leaves a sphere of radius (1 - t)D centred tD down
                // the view axis. With t = 0 it comes to 1 / r: for r = 1.25 and D = 100 the slices
                // end at depth 80, where the corners are 100 away.
                scale = (t + root) / (r * r);
                viewSpace = true;
                cornerSource = inverse;
            }
        }
    }
    // Corners from this matrix are in world space, those from the projection's inverse in view
    // space. `viewSpace` records which, and the two must not be mixed below.
    if (!viewSpace && !Matrix4x4::invert(camera.viewProjection, cornerSource)) {
        setEmptyFit(record);
        return false;
    }

    const float range = farPlane - nearPlane;
    // The share of the near-to-far range that shadows cover. Near 1, far 101, distance 51 and
    // scale 1 give 50 / 100 = 0.5.
    const float m = range > 0.0f ? (scale * shadowDistance - nearPlane) / range : 0.0f;
    if (!(m > kFitEpsilon)) return false;

    FrustumCorners corners;
    computeFrustumCorners(cornerSource, corners);
    // Cascade `index` lies between two neighbouring split fractions, so there is one more fraction
    // than cascades. With m = 0.5, near 1, range 100 and fractions 0.25 and 0.5, the slice runs
    // from 1 + 12.5 = 13.5 to 1 + 25 = 26.
    const float fa = job.splitFractions[index] * m;
    const float fb = job.splitFractions[index + 1] * m;
    interpolateFrustumCorners(corners, fa, fb, corners);
    record.sliceNear = nearPlane + fa * range;
    record.sliceFar = nearPlane + fb * range;

    const Matrix4x4& lightToWorld = job.light.lightToWorld;
    // The light's transform may carry scale; unit axes keep the projected distances and texel
    // sizes below in world units.
    const Vector3 right = normalizeSafe(axisOf(lightToWorld, 0));
    const Vector3 up = normalizeSafe(axisOf(lightToWorld, 1));
    const Vector3 forward = normalizeSafe(axisOf(lightToWorld, 2));

    DynamicArray<Vector3> points(kMemScratch);
    if (kind == 0 || !viewSpace) {
        if (job.receiverBounds == nullptr) {
            setEmptyFit(record);
            return false;
        }
        clipFrustumToBoxAndExtrude(corners, forward, *job.receiverBounds, points);
        // No points are left when no receiver lies in this slice, and the cascade is then not
        // drawn.
        if (points.size() == 0) {
            setEmptyFit(record);
            return false;
        }
    }

    const Vector3 casterCenter = (casterBounds.min + casterBounds.max) * 0.5f;
    const float casterRadius = Vector3::magnitude(casterBounds.max - casterBounds.min) * 0.5f;
    // A provisional eye, set back from the casters against the light direction. toLight measures
    // from it and record.eye takes the box centre back to world space below, so both must use this
    // same position until the final eye is set.
    const Vector3 eyePosition = casterCenter - forward * (casterRadius * kFitEyeBack);
    setColumns(record.eye, right, up, forward, eyePosition);

    auto toLight = [&](const Vector3& q) {
        const Vector3 d = q - eyePosition;
        return Vector3{dot(d, right), dot(d, up), dot(d, forward)};
    };
    CornerBox box{kLargeVector, -kLargeVector};
    if (kind == 0 || !viewSpace) {
        for (int32_t i = 0; i < points.size(); ++i) growBox(box, toLight(points[i]));
    } else {
        Vector3 center;
        float radius = 0.0f;
        // The sphere is found in view space, so its radius does not depend on where the camera
        // looks. The cascade keeps its texel size as the camera turns.
        frustumSliceBoundingSphere(corners, center, radius);
        // Caster masks use this range, so it widens to the sphere's far side but stops at the
        // shadow distance: a centre at depth 30 with radius 25 and a distance of 50 gives 50, not
        // 55.
        record.sliceFar = std::min(std::fabs(center.z) + radius, shadowDistance);
        const Vector3 world = job.cameraToWorld.multiplyPoint3(center);
        record.sphereCenter = world;
        record.sphereRadius = radius;
        const Vector3 l = toLight(world);
        box.min = l - Vector3{radius, radius, radius};
        box.max = l + Vector3{radius, radius, radius};
    }

    Vector3 extent = box.max - box.min;
    // Tiles of several cascades touch in one map, so each fit gets a margin. An extent of 100 over
    // 1000 texels grows by 0.1 times kFitBorderTexels. A single cascade has no neighbour and gets
    // none.
    if (job.cascadeCount > 1) {
        extent.x += extent.x / static_cast<float>(tileWidth) * kFitBorderTexels;
        extent.y += extent.y / static_cast<float>(tileHeight) * kFitBorderTexels;
        extent.z += kFitBorderDepth;
    }
    // Taken after the border is added, because the projection covers the grown extent and the
    // snapping below must use the same texel.
    record.texelSizeX = extent.x / static_cast<float>(tileWidth);
    record.texelSizeY = extent.y / static_cast<float>(tileHeight);

    Vector3 center = record.eye.multiplyPoint3((box.min + box.max) * 0.5f);
    // Moves the centre to a whole number of texels along both light axes; without this, shadow
    // edges would crawl as the camera moves. A position of 10.3 with texels of 0.25 becomes 10.25.
    // A texel size of 0 is skipped because fmod by zero gives NaN.
    if (record.texelSizeX > 0.0f) center = center - right * std::fmod(dot(center, right), record.texelSizeX);
    if (record.texelSizeY > 0.0f) center = center - up * std::fmod(dot(center, up), record.texelSizeY);

    const float half = extent.z * 0.5f;
    // An offset at or below the minimum counts as none, leaving the near plane at half *
    // kFitNearFactor. Both planes are distances from the final eye set two lines below.
    const float offset = job.nearPlaneOffset > kFitNearOffsetMinimum ? job.nearPlaneOffset : 0.0f;
    record.nearPlane = half * kFitNearFactor - offset * kFitNearOffsetFactor;
    record.farPlane = half * kFitFarFactor;
    setColumns(record.eye, right, up, forward, center - forward * (half * kFitEyeBack));

    record.projection.setOrtho(-extent.x * 0.5f, extent.x * 0.5f, -extent.y * 0.5f, extent.y * 0.5f,
                               record.nearPlane, record.farPlane);
    Matrix4x4 eyeLookingBack = record.eye;
    // The stored eye looks along the light direction, while a view matrix looks down its negative
    // z. Only the copy's z axis is negated, so record.eye keeps the light's direction.
    for (int32_t row = 0; row < 3; ++row) eyeLookingBack.get(row, 2) = -eyeLookingBack.get(row, 2);
    Matrix4x4::invert(eyeLookingBack, record.view);
    // The depth flip goes into the combined matrix only; record.projection stays unflipped.
    // viewProjection serves drawing, and worldToShadow adds the 0..1 mapping for sampling.
    multiplyMatrix4x4(deviceProjection(record.projection, job.flipsDepth != 0), record.view, record.viewProjection);
    multiplyMatrix4x4(shadowBiasMatrix(job.flipsRows != 0), record.viewProjection, record.worldToShadow);
    return true;
}

// Needs the map size, cascade setup, device flags and a filled caster queue in place beforehand.
// It may run on a worker and writes only into the job.
void computeShadowMatrices(ShadowMapJob& job) {
    const ShadowLightParameters& light = job.light;
    job.lightPosition = light.lightToWorld.getPosition();
    job.lightDirection = axisOf(light.lightToWorld, 2);
    job.lightType = light.type;
    job.effectiveRange = light.effectiveRange;
    job.shadowType = light.shadowType;
    job.bias = light.bias;
    job.normalBias = light.normalBias;
    for (Matrix4x4& matrix : job.cascadeMatrices) {
        matrix.setZero();
        // Element 14 is the translation's z. A cascade left unfitted keeps this matrix, which
        // sends any point to depth 0, or to 1 when depth is flipped; both are the near-plane depth
        // under the bias matrix, so nothing can be nearer to the light.
        if (job.flipsDepth != 0) matrix.m[14] = 1.0f;
    }
    buildShadowCasterList(job);
    // Without casters the cleared matrices above are the final result.
    if (job.casters.size() == 0) return;

    // The light's own near plane is used unless it falls below the minimum for its range.
    const float nearPlane = std::max(getMinShadowNearPlane(light.range), light.shadowNearPlane);
    if (light.type == kShadowLightPoint) {
        computeCubeFaceMatrices(job, nearPlane, light.effectiveRange * kShadowSplitExtension);
        return;
    }
    if (light.type == kShadowLightDirectional) {
        cascadeTileLayout(job.cascadeCount, job.tileColumns, job.tileRows);
        job.tileWidth = job.width / job.tileColumns;
        job.tileHeight = job.height / job.tileRows;
        for (int32_t n = 0; n < job.cascadeCount; ++n) {
            ShadowCascadeRecord& record = job.cascades[n];
            // Starting values for a cascade whose fit fails or uses the box, since only the sphere
            // fit sets a centre and radius.
            record.worldToShadow.setIdentity();
            record.sphereCenter = {0.0f, 0.0f, 0.0f};
            record.sphereRadius = kFitInitialRadius;
            record.valid = computeCascadeShadowMatrix(job, n, job.tileWidth, job.tileHeight, job.casterBounds, record)
                               ? 1
                               : 0;
            // The radius is stored squared, so a point can be tested against the squared distance
            // to the centre without a square root.
            job.cascadeSpheres[n] = {record.sphereCenter, record.sphereRadius * record.sphereRadius};
        }
        // Has to follow the loop above, since a caster's mask depends on the spheres and slices of
        // all cascades.
        setCascadeCasterMasks(job);
        for (int32_t n = 0; n < job.cascadeCount; ++n) {
            if (job.cascades[n].valid == 0) continue;
            // Tiles fill row by row: with four cascades, number 2 goes to column 0, row 1.
            const Matrix4x4 tile = cascadeTileMatrix(n % job.tileColumns, n / job.tileColumns, job.tileColumns,
                                                     job.tileRows);
            multiplyMatrix4x4(tile, job.cascades[n].worldToShadow, job.cascadeMatrices[n]);
        }
        return;
    }
    Matrix4x4 flip;
    // The light shines along its positive z while the view looks down negative z, so the z row of
    // the world-to-light matrix is negated.
    flip.setScale({1.0f, 1.0f, -1.0f});
    multiplyMatrix4x4(flip, light.worldToLight, job.spotView);
    job.spotProjection.setPerspectiveCotangent(light.spotCotangent, nearPlane, light.effectiveRange);
    Matrix4x4 viewProjection;
    multiplyMatrix4x4(deviceProjection(job.spotProjection, job.flipsDepth != 0), job.spotView, viewProjection);
    // A spot light has one view, which fills the map, so only entry 0 is set and no tile matrix is
    // applied.
    multiplyMatrix4x4(shadowBiasMatrix(job.flipsRows != 0), viewProjection, job.cascadeMatrices[0]);
}

namespace {

void runShadowMatricesJob(void* data) { computeShadowMatrices(*static_cast<ShadowMapJob*>(data)); }

bool isEmptyReceiverBox(const CornerBox* box) { return box == nullptr || isEmptyBox(*box); }

}  // namespace

// Returns a job the caller must hand to releaseShadowMapJob, or null when there is nothing to draw
// or a step failed. On a null from the first checks or the allocation, an early fill still belongs
// to the caller.
ShadowMapJob* prepareShadowMapJob(const ShadowJobRequest& request, const GpuCaps& caps) {
    if (request.camera == nullptr || isEmptyReceiverBox(request.receiverBounds)) return nullptr;
    if (request.pendingFence != nullptr) waitForJobAndClear(*request.pendingFence);
    void* memory = memAllocate(sizeof(ShadowMapJob), alignof(ShadowMapJob), kMemFrame, 0, ENGINE_MEM_SITE);
    if (memory == nullptr) return nullptr;
    // Built in place in frame memory, so each exit below gives it back through release with that
    // same label.
    ShadowMapJob* job = new (memory) ShadowMapJob(request.light, request.receiverBounds, *request.camera, request.quality);
    if (request.camera->replacementShader != 0) {
        ReflectedObject* object = resolveInstanceId(request.camera->replacementShader);
        // An id that resolves to nothing, or to an object that is not a shader, is ignored and the
        // materials' own shaders are used.
        if (object != nullptr && object->isDerivedFrom(*ShaderAsset::staticDescriptor())) {
            job->replacementShader = static_cast<ShaderAsset*>(object);
            job->replacementTagKey = request.camera->replacementTagIndex;
        }
    }
    job->configureForLight(request.standardProjection, request.cameraToWorld, caps.shaderLevel >= kCascadeShaderLevel);

    // A fill started ahead over the same lists is this one, begun earlier:
    // it is finished here as this one would be, and its nodes move into the job.
    EarlyCasterFill* early = request.earlyFill != nullptr ? *request.earlyFill : nullptr;
    // Ownership passes to this function here. Clearing the caller's pointer keeps the fill from
    // being finished twice, and each later exit has to release it.
    if (early != nullptr) *request.earlyFill = nullptr;
    RenderJob* fill = nullptr;
    if (early != nullptr) {
        fill = early->job;
        // finishRenderJob takes the running fill from here on, so the early record must no longer
        // refer to it when it is released.
        early->job = nullptr;
    } else if (request.inputs != nullptr) {
        // Without a visible set the lists are passed on as default-constructed.
        RenderVisibleList visible[kCullingListCount];
        if (request.visible != nullptr) {
            for (int32_t i = 0; i < kCullingListCount; ++i) visible[i] = request.visible[i].asRenderList();
        }
        fill = createRenderJob(job->casterQueue, request.inputs, visible, request.detailLevels,
                               kRenderPassShadowCasters);
    }
    if (fill == nullptr) {
        releaseEarlyCasterFill(early);
        job->release(kMemFrame);
        return nullptr;
    }
    const float width = request.camera->pixelWidth;
    const float height = request.camera->pixelHeight;
    // The target is chosen while the fill may still be running. A failure is only acted on after
    // finishRenderJob, because the job cannot be released while workers may be writing into its
    // queue.
    const bool formatFound = job->chooseTarget(caps, width, height, request.coverageX, request.coverageY);
    const bool added = finishRenderJob(fill);
    if (early != nullptr) {
        // Must come before the matrix job is started: the caster records it makes point at nodes
        // in job->casterQueue.
        job->casterQueue.swapContents(early->queue);
        releaseEarlyCasterFill(early);
    }
    if (!formatFound || !added || job->casterQueue.nodeCount() == 0) {
        job->release(kMemFrame);
        return nullptr;
    }
    setShadowDeviceConventions(*job, caps);
    if (jobSchedulerExists()) {
        // Once scheduled, the job's fields may change at any time until its fence is waited for,
        // so all setup is done above.
        scheduleJob(job->fence, &runShadowMatricesJob, job);
    } else {
        computeShadowMatrices(*job);
    }
    return job;
}

// The bias goes to the device's built-in values and the rest to the context's properties. A light
// without a bias, or without a position and range, leaves the earlier values in place.
void setShadowCasterLightParameters(const ShadowMapJob& job, bool doubledBias, GraphicsDevice& device,
                                    ShaderPassContext& context) {
    const ShadowCasterLightValues values = computeShadowCasterLightValues(
        job.lightType, job.lightPosition, job.lightDirection, job.effectiveRange, job.bias, doubledBias);
    if (values.hasBias) {
        float* bias = device.builtinValues().vectors[kBuiltinVectorLightShadowBias];
        bias[0] = values.bias.x;
        bias[1] = values.bias.y;
        bias[2] = values.bias.z;
        bias[3] = values.bias.w;
    }
    if (values.hasPositionAndRange) {
        context.properties.setVector(propertyIdOf("engLightPositionRange"), values.positionAndRange, 0);
    }
    context.properties.setVector(propertyIdOf("engShadowCasterLight"), values.casterLight, 0);
}

// Accepts null. The wait comes first because a worker may still be writing into the job, which
// would otherwise be freed under it.
void releaseShadowMapJob(ShadowMapJob* job) {
    if (job == nullptr) return;
    waitForJobAndClear(job->fence);
    job->release(kMemFrame);
}

}  // namespace engine
