#pragma once
// The planes that bound where a light's shadow casters can be: the frustum
// planes that face the light and planes through the frustum's silhouette edges
// and the light. A box wholly behind one of them throws no shadow into the
// frustum.
//
// Pure computation: any thread.

#include <cstdint>

#include "math/Bounds.h"
#include "math/Matrix4x4.h"
#include "render/culling/CullingTypes.h"

namespace engine {

// Light kinds of the caster planes.
constexpr int32_t kCasterLightPositional = 0;
constexpr int32_t kCasterLightDirectional = 1;

// A positional light this close to a plane (o within (e, f)) lies on it: the
// plane faces the light but gives no silhouette edge.
constexpr float kCasterPlaneOnLightLow = -1e-3f;
constexpr float kCasterPlaneOnLightHigh = 1e-3f;
// A clip-space w closer to zero than this makes the edge end point zero.
constexpr float kCasterEdgeMinW = 1e-6f;
// Directional edges shorter than this have no direction, and edge directions
// nearly parallel to the light (cross product shorter than this) give no plane.
constexpr float kCasterEdgeMinLength = 1e-6f;
constexpr float kCasterEdgeMinCross = 1e-4f;
// A positional edge whose line passes the light closer than this fraction of
// its lengths (the sine of the angle between edge and light) gives no plane.
constexpr float kCasterEdgeMinSine = 1e-5f;

// Plane bits of the skip mask, in the frustum order left, right, bottom, top, near, far.
constexpr uint32_t kCasterSidePlanesMask = 0x0fu;
constexpr uint32_t kCasterNearPlaneMask = 1u << 4;
constexpr uint32_t kCasterFarPlaneMask = 1u << 5;

struct CasterPlaneSet {
    Plane planes[kCullingMaxPlanes];
    int32_t count = 0;
};

// frustumPlanes: left, right, bottom, top, near, far. light: the direction the
// light shines for directional lights, else its position.
void buildShadowCasterCullingPlanes(bool orthographic, const Plane frustumPlanes[6], const Matrix4x4& inverseClip,
                                    const Vector3& viewer, float nearRatio, float farRatio, int32_t lightKind,
                                    const Vector3& light, CasterPlaneSet& out, uint32_t skipMask);
// The plane through the edge shared by frustum planes a and b and the light,
// facing the frustum. False when the edge gives no plane.
bool buildShadowCasterEdgePlane(int32_t a, int32_t b, bool orthographic, const Plane frustumPlanes[6],
                                const Matrix4x4& inverseClip, const Vector3& viewer, float nearRatio, float farRatio,
                                int32_t thirdAxis, int32_t lightKind, const Vector3& light, Plane& out);

}  // namespace engine
