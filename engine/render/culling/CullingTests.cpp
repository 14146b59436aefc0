/*
 * Decides which drawables, spheres and shadow casters survive culling. The select functions append
 * passing indices from a range of entries, and the filter functions shrink such a list through
 * keepIf, so cheap tests can run before dearer ones. Box tests on the camera's planes go through
 * PlaneLanes, set up once per call from the culling parameters; the caster tests read the light's
 * parameters and the camera state these point to. No state is kept between calls, and no function
 * here grows a list, so the caller must provide the room.
 */
#include "render/culling/CullingTests.h"

#include <cmath>

#include "core/services/ServiceSlots.h"
#include "drawing/nodes/RendererDrawInfo.h"
#include "gfx/device/ProjectionState.h"
#include "math/internal/Simd.h"

namespace engine {

namespace {

// The range check comes before the shift because shifting by a negative count, or by the mask's
// width or more, is undefined. Layer 5 with mask 0x20 gives 0x20 >> 5 = 1 and passes.
inline bool layerInMask(int32_t layer, uint32_t mask) {
    return layer >= 0 && layer < kCullingLayerCount && ((mask >> layer) & 1u) != 0;
}

// The radius is the box's reach along the normal, so the sum is the signed distance of its
// foremost corner. With normal (1,0,0), distance 0, centre x -3 and extent x 2 this is -3 + 2 =
// -1, behind; with extent 3 it is 0, and a touching box is not behind.
inline bool boxBehind(const AABB& box, const Plane& plane) {
    const Vector3& n = plane.normal;
    const float radius = std::fabs(n.x) * box.extent.x + std::fabs(n.y) * box.extent.y + std::fabs(n.z) * box.extent.z;
    return dot(n, box.center) + plane.distance + radius < 0.0f;
}

inline float squaredDistance(const Vector3& a, const Vector3& b) {
    const Vector3 d = a - b;
    return dot(d, d);
}

// Keeps in place, in order, the indices that pass.
template <typename Keep>
inline void keepIf(IndexList& list, Keep keep) {
    int32_t* indices = list.indices;
    int32_t kept = 0;
    for (int32_t i = 0; i < list.count; ++i) {
        // The index is read before the write, and kept never passes i, so a write cannot destroy
        // an unread entry. For {4, 7, 9} with 7 failing, 7 lands in slot 1, kept stays 1, and 9
        // overwrites it, leaving {4, 9}.
        const int32_t index = indices[i];
        indices[kept] = index;
        kept += keep(index) ? 1 : 0;
    }
    list.count = kept;
}

#if ENGINE_MATH_SSE
// The planes of up to three blocks held in registers for a run of boxes.
struct PlaneLanes {
    __m128 nx[kCullingPlaneBlocks], ny[kCullingPlaneBlocks], nz[kCullingPlaneBlocks], d[kCullingPlaneBlocks];
    // Absolute values of the normals, worked out once because the radius of each box needs them.
    __m128 ax[kCullingPlaneBlocks], ay[kCullingPlaneBlocks], az[kCullingPlaneBlocks];
    int32_t blocks;

    explicit PlaneLanes(const CullingParameters& p) {
        // Rounds up, so six planes give (6 + 3) / 4 = 2 blocks. The spare lanes of the last block
        // are tested too and must hold values that put no box behind; all zeros do, since 0 < 0 is
        // false.
        blocks = (p.planeCount + 3) / 4;
        // Only the sign bit is set in -0.0f, so the and-not below clears the sign and leaves the
        // absolute value.
        const __m128 sign = _mm_set1_ps(-0.0f);
        for (int32_t b = 0; b < blocks; ++b) {
            // This load needs 16-byte alignment, so the plane blocks must keep it.
            nx[b] = _mm_load_ps(p.planeBlocks[b].nx);
            ny[b] = _mm_load_ps(p.planeBlocks[b].ny);
            nz[b] = _mm_load_ps(p.planeBlocks[b].nz);
            d[b] = _mm_load_ps(p.planeBlocks[b].d);
            ax[b] = _mm_andnot_ps(sign, nx[b]);
            ay[b] = _mm_andnot_ps(sign, ny[b]);
            az[b] = _mm_andnot_ps(sign, nz[b]);
        }
    }

    // The lanes of block b that have the box wholly behind their plane.
    inline __m128 behind(int32_t b, __m128 cx, __m128 cy, __m128 cz, __m128 ex, __m128 ey, __m128 ez) const {
        const __m128 distance = _mm_add_ps(_mm_add_ps(_mm_mul_ps(nx[b], cx), _mm_mul_ps(ny[b], cy)),
                                           _mm_add_ps(_mm_mul_ps(nz[b], cz), d[b]));
        const __m128 radius =
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(ax[b], ex), _mm_mul_ps(ay[b], ey)), _mm_mul_ps(az[b], ez));
        // The same strict comparison as boxBehind: a touching box stays, and a lane that holds NaN
        // compares false and rejects nothing.
        return _mm_cmplt_ps(_mm_add_ps(distance, radius), _mm_setzero_ps());
    }

    // The box passes when no plane has it wholly behind.
    inline bool passes(const AABB& box) const {
        const __m128 cx = _mm_set1_ps(box.center.x), cy = _mm_set1_ps(box.center.y), cz = _mm_set1_ps(box.center.z);
        const __m128 ex = _mm_set1_ps(box.extent.x), ey = _mm_set1_ps(box.extent.y), ez = _mm_set1_ps(box.extent.z);
        if (blocks == 2) {
            // The six or eight planes of a camera: both blocks at once.
            return _mm_movemask_ps(_mm_or_ps(behind(0, cx, cy, cz, ex, ey, ez), behind(1, cx, cy, cz, ex, ey, ez))) == 0;
        }
        // With no planes the loop does not run, the mask stays zero and the box passes.
        __m128 outside = _mm_setzero_ps();
        for (int32_t b = 0; b < blocks; ++b) outside = _mm_or_ps(outside, behind(b, cx, cy, cz, ex, ey, ez));
        return _mm_movemask_ps(outside) == 0;
    }
};
#else
struct PlaneLanes {
    // Held by reference, so the parameters must outlive this object. This variant reads the plain
    // planes rather than the blocks, so both must describe the same set.
    const CullingParameters& p;
    explicit PlaneLanes(const CullingParameters& parameters) : p(parameters) {}
    inline bool passes(const AABB& box) const {
        for (int32_t i = 0; i < p.planeCount; ++i) {
            if (boxBehind(box, p.planes[i])) return false;
        }
        return true;
    }
};
#endif

}  // namespace

bool nodePassesMaskAndLod(const CullingParameters& parameters, const RegistryEntry& node) {
    if (!layerInMask(node.layer, parameters.cullingMask)) return false;
    if (node.drawInfo == nullptr || (node.flags & kRegistryEntryRemovalPending) != 0) return false;
    // Group index 0 means the entry belongs to no detail-level group.
    if (node.lodGroupIndex == 0) return true;
    // Without detail-level data for the group every level counts as shown.
    const DetailLevelData* data = parameters.detailLevels;
    if (data == nullptr || node.lodManagerIndex >= data->setCount) return true;
    const DetailLevelDataSet& set = data->sets[node.lodManagerIndex];
    if (set.levelMasks == nullptr || node.lodGroupIndex >= set.groupCount) return true;
    // One shared bit is enough: a group showing 0b010 keeps an entry with mask 0b011 and drops one
    // with 0b100.
    return (set.levelMasks[node.lodGroupIndex] & node.lodMask) != 0;
}

void selectNodes(const CullingParameters& parameters, const RegistryEntry* nodes, int32_t first, int32_t end,
                 IndexList& out) {
    int32_t* indices = out.indices;
    int32_t count = out.count;
    for (int32_t i = first; i < end; ++i) {
        // Written before the test and kept only if count moves on. A failing index is written too,
        // so the list needs room for end - first more entries however few pass.
        indices[count] = i;
        count += nodePassesMaskAndLod(parameters, nodes[i]) ? 1 : 0;
    }
    out.count = count;
}

bool boxPassesPlanes(const CullingParameters& parameters, const AABB& box) {
    // Sets the planes up for a single box; for a run of boxes the list functions do this once.
    return PlaneLanes(parameters).passes(box);
}

void cullBoxesAgainstPlanes(IndexList& out, const CullingParameters& parameters, const AABB* bounds, int32_t first,
                            int32_t end) {
    const PlaneLanes lanes(parameters);
    int32_t* indices = out.indices;
    int32_t count = out.count;
    for (int32_t i = first; i < end; ++i) {
        indices[count] = i;
        count += lanes.passes(bounds[i]) ? 1 : 0;
    }
    out.count = count;
}

void selectNodesInPlanes(const CullingParameters& parameters, const RegistryEntry* nodes, const AABB* bounds,
                         int32_t first, int32_t end, IndexList& out) {
    const PlaneLanes lanes(parameters);
    int32_t* indices = out.indices;
    int32_t count = out.count;
    for (int32_t i = first; i < end; ++i) {
        indices[count] = i;
        // The plane test runs only for entries that pass the mask and detail-level test.
        count += nodePassesMaskAndLod(parameters, nodes[i]) && lanes.passes(bounds[i]) ? 1 : 0;
    }
    out.count = count;
}

void filterBoxesAgainstPlanes(const CullingParameters& parameters, const AABB* bounds, IndexList& list) {
    const PlaneLanes lanes(parameters);
    keepIf(list, [&](int32_t index) { return lanes.passes(bounds[index]); });
}

bool passesLayerDistance(const CullingParameters& parameters, int32_t layer, const AABB& box) {
    if (layer < 0 || layer >= kCullingLayerCount) return true;
    const float value = parameters.layerCullDistances[layer];
    if (parameters.layerDistanceMode == kLayerDistancePlanes) {
        // The value takes the place of the far plane's distance term. With normal (0,0,-1), value
        // 50 and extent z 5, a box centred at z 60 gives -60 + 50 + 5 = -5 and is dropped, while
        // one at z 54 gives 1 and stays.
        return !boxBehind(box, Plane{parameters.planes[kCullingFarPlane].normal, value});
    }
    if (parameters.layerDistanceMode == kLayerDistanceRadial) {
        // Zero means no limit in this mode. Otherwise only the box's centre counts, not its
        // extent, and squares are compared to avoid a square root.
        if (value == 0.0f) return true;
        return squaredDistance(parameters.viewerPosition, box.center) <= value * value;
    }
    return true;
}

void filterByLayerDistance(const CullingParameters& parameters, const RegistryEntry* nodes, const AABB* bounds,
                           IndexList& list) {
    // In the other modes passesLayerDistance accepts everything, so the walk over the list is
    // skipped.
    if (parameters.layerDistanceMode != kLayerDistancePlanes && parameters.layerDistanceMode != kLayerDistanceRadial) {
        return;
    }
    keepIf(list, [&](int32_t index) { return passesLayerDistance(parameters, nodes[index].layer, bounds[index]); });
}

void refineVisibleList(const CullingParameters& parameters, const RegistryEntry* nodes, const AABB* bounds,
                       IndexList& list) {
    keepIf(list, [&](int32_t index) {
        return nodePassesMaskAndLod(parameters, nodes[index]) &&
               passesLayerDistance(parameters, nodes[index].layer, bounds[index]);
    });
}

void runOcclusionTest(const AABB* bounds, IndexList& list, const void* contextData) {
    OcclusionServiceInterface* service = getOcclusionService();
    if (service == nullptr || list.count == 0) return;
    service->keepVisibleIndices(bounds, contextData, list.indices, list.count);
}

void markSpheresAgainstPlanes(const CullingParameters& parameters, const Sphere* spheres, int32_t first, int32_t end,
                              uint8_t* flags, uint8_t bit, bool clearOutside) {
    for (int32_t i = first; i < end; ++i) {
        // Here bit is a mask, not a position: flags 5 with bit 4 become 1 when cleared. Without
        // clearOutside, repeated calls with different planes gather the spheres that are inside at
        // least one set.
        if (intersectSpherePlaneBlocks(spheres[i], parameters.planeBlocks, parameters.planeCount)) {
            flags[i] = static_cast<uint8_t>(flags[i] | bit);
        } else if (clearOutside) {
            flags[i] = static_cast<uint8_t>(flags[i] & ~bit);
        }
    }
}

bool casterPassesLayerDistance(const RegistryEntry& node, const CasterCullParameters& caster, const AABB& box) {
    const RendererDrawInfo* drawInfo = node.drawInfo;
    if (drawInfo == nullptr || drawInfo->renderData.shadowCasterMode() == 0) return false;
    if (caster.skipLightmapped != 0 && drawInfo->renderData.lightmapIndex() != kNoLightmap) return false;
    // Besides the mask, this proves the layer is in range before it indexes the far distances
    // below.
    if (!layerInMask(node.layer, caster.layerMask)) return false;
    const CameraRenderState& state = *caster.renderState;
    const float distance = state.layerFarDistances[node.layer];
    // Zero means no limit, in the radial and the plane mode alike.
    if (distance == 0.0f) return true;
    if (state.layerFarDistancesRadial != 0) return squaredDistance(state.position, box.center) <= distance * distance;
    // The layer's distance is added to the base, so base 10 and layer distance 40 give a plane
    // distance term of 50.
    const Plane far{state.shadowPlanes[kCullingFarPlane].normal, state.shadowBaseDistance + distance};
    return !boxBehind(box, far);
}

void filterCasters(IndexList& list, const RegistryEntry* nodes, const AABB* bounds,
                   const CasterCullParameters& caster) {
    keepIf(list, [&](int32_t index) { return casterPassesLayerDistance(nodes[index], caster, bounds[index]); });
}

int32_t filterCastersInSphere(IndexList& list, const RegistryEntry* nodes, const AABB* bounds,
                              const CasterCullParameters& caster) {
    keepIf(list, [&](int32_t index) {
        // The layer test goes first, so rejected casters skip the sphere test.
        return casterPassesLayerDistance(nodes[index], caster, bounds[index]) &&
               sphereIntersectsAABB(bounds[index], caster.lightSphere);
    });
    return list.count;
}

void filterCastersInLightFrustum(IndexList& list, const RegistryEntry* nodes, const AABB* bounds,
                                 const CasterCullParameters& caster) {
    Matrix4x4 lightClip = caster.spotProjection;
    // Projection times world-to-light is the same for all casters, so it is built once outside the
    // loop.
    lightClip.multiplyInPlace(caster.worldToLight);
    keepIf(list, [&](int32_t index) {
        // This must run first: it rejects entries without a drawable, whose render data is read
        // below. The world box can be looser than the turned local box, so the second test can
        // drop casters that pass here.
        if (!casterPassesLayerDistance(nodes[index], caster, bounds[index]) ||
            !intersectAABBFrustum(bounds[index], caster.lightPlanes)) {
            return false;
        }
        // The drawable's own box in its local space against the light's planes.
        const RendererRenderData& data = nodes[index].drawInfo->renderData;
        // A copy, because the multiplication overwrites its left side and the next caster needs
        // lightClip unchanged.
        Matrix4x4 toLightClip = lightClip;
        toLightClip.multiplyInPlace(data.localToWorld);
        Plane localPlanes[6];
        extractFrustumPlanes(toLightClip, localPlanes);
        return intersectAABBFrustum(data.localBounds, localPlanes);
    });
}

bool isBoxInShadowRange(const CameraRenderState& state, const AABB& box) {
    if (state.shadowSphereValid != 0) {
        // A centre inside the sphere settles it early; otherwise the box may still reach in, which
        // the full test finds. The stored squared radius must match the radius used there.
        if (squaredDistance(state.shadowSphereCenter, box.center) < state.shadowSphereRadiusSquared) return true;
        return sphereIntersectsAABB(box, Sphere{state.shadowSphereCenter, state.shadowSphereRadius});
    }
    return !boxBehind(box, state.shadowPlanes[kCullingFarPlane]);
}

}  // namespace engine
