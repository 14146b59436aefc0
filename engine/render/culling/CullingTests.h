#pragma once
// The per-drawable tests of culling: the layer mask and detail levels, the
// culling planes, the per-layer cull distances, the occlusion service's box
// test and the extra tests of shadow casters. Each works on an index range or
// filters an index list in place, keeping the survivors' order.
//
// Threads: pure functions of their arguments (the occlusion test reads the
// installed service); any thread, run inside the culling jobs on disjoint ranges.

#include <cstdint>

#include "math/Bounds.h"
#include "math/Matrix4x4.h"
#include "render/culling/CullingTypes.h"

namespace engine {

// What a shadow caster is tested by (built per light by the caster culling).
struct CasterCullParameters {
    const CameraRenderState* renderState = nullptr;
    uint8_t skipLightmapped = 0;
    uint32_t layerMask = 0;
    // Point lights.
    Sphere lightSphere{};
    // Spot lights: world-to-light A, projection B and the planes of B x A.
    Matrix4x4 worldToLight;
    Matrix4x4 spotProjection;
    Plane lightPlanes[6] = {};
};

// The layer bit is in the mask, the drawable is set, no removal is pending and,
// within a detail-level group, the group's shown levels share a bit with the entry's.
bool nodePassesMaskAndLod(const CullingParameters& parameters, const RegistryEntry& node);
// Appends to out the indices in [first, end) that pass nodePassesMaskAndLod.
void selectNodes(const CullingParameters& parameters, const RegistryEntry* nodes, int32_t first, int32_t end,
                 IndexList& out);
// Appends to out the indices in [first, end) whose box is not wholly behind a plane.
void cullBoxesAgainstPlanes(IndexList& out, const CullingParameters& parameters, const AABB* bounds, int32_t first,
                            int32_t end);
// selectNodes and the plane test in one pass.
void selectNodesInPlanes(const CullingParameters& parameters, const RegistryEntry* nodes, const AABB* bounds,
                         int32_t first, int32_t end, IndexList& out);
void filterBoxesAgainstPlanes(const CullingParameters& parameters, const AABB* bounds, IndexList& list);
// The four-lane box test against the parameters' prepared planes.
bool boxPassesPlanes(const CullingParameters& parameters, const AABB& box);
// The per-layer cull distance of the parameters' mode (1 far planes, 2 radial).
bool passesLayerDistance(const CullingParameters& parameters, int32_t layer, const AABB& box);
void filterByLayerDistance(const CullingParameters& parameters, const RegistryEntry* nodes, const AABB* bounds,
                           IndexList& list);
// nodePassesMaskAndLod and the layer distance together (the occlusion query's list).
void refineVisibleList(const CullingParameters& parameters, const RegistryEntry* nodes, const AABB* bounds,
                       IndexList& list);
// The occlusion service's box test over the list; without a service the list stays.
void runOcclusionTest(const AABB* bounds, IndexList& list, const void* contextData);
// Each sphere in [first, end) inside the planes gets `bit` set; outside, cleared
// when clearOutside is set, else left.
void markSpheresAgainstPlanes(const CullingParameters& parameters, const Sphere* spheres, int32_t first, int32_t end,
                              uint8_t* flags, uint8_t bit, bool clearOutside);

// Shadow casters.
bool casterPassesLayerDistance(const RegistryEntry& node, const CasterCullParameters& caster, const AABB& box);
void filterCasters(IndexList& list, const RegistryEntry* nodes, const AABB* bounds,
                   const CasterCullParameters& caster);
int32_t filterCastersInSphere(IndexList& list, const RegistryEntry* nodes, const AABB* bounds,
                              const CasterCullParameters& caster);
void filterCastersInLightFrustum(IndexList& list, const RegistryEntry* nodes, const AABB* bounds,
                                 const CasterCullParameters& caster);
// Receivers: inside the shadow sphere when it is valid, else not wholly beyond
// the far plane at the shadow distance.
bool isBoxInShadowRange(const CameraRenderState& state, const AABB& box);

}  // namespace engine
