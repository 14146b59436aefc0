/*
 * Checks the planes built to cull shadow casters for suns and lamps, seen from perspective and
 * orthographic cameras. Frustum prepares the camera inputs, and a brute-force pass over a grid of
 * points compares the plane set with a ray test: a point whose shadow can reach the frustum must
 * lie inside every plane. The opposite error, keeping a caster that casts no visible shadow, is
 * allowed as long as something is culled. The other tests pin down special cases, such as a lamp
 * inside the frustum, edges parallel to the light, the limit on planes and masked sides.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "gfx/device/ProjectionState.h"
#include "render/culling/ShadowCasterPlanes.h"

namespace engine {
namespace {

// A camera at the origin looking down -z; its culling planes end at
// `shadowFar`, its clip matrix at `projectionFar`.
struct Frustum {
    // The normals point inwards, so a negative signed distance means outside. The four sides come
    // first, with the left plane at 0.
    Plane planes[6];
    Matrix4x4 inverseClip;
    Vector3 viewer{0, 0, 0};
    float farRatio = 1.0f;
    bool orthographic = false;

    Frustum(bool ortho, float shadowFar, float projectionFar) : orthographic(ortho) {
        Matrix4x4 view;
        view.setIdentity();
        // The eye stands at y = 1, so the view moves the world down by 1. Heights in world space
        // are therefore one above those in view space: the orthographic bottom of -5 lies at y =
        // -4.
        view.setTranslate({0.0f, -1.0f, 0.0f});
        viewer = {0.0f, 1.0f, 0.0f};
        Matrix4x4 culling, clip;
        if (ortho) {
            culling.setOrtho(-8, 8, -5, 5, 0.5f, shadowFar);
            // The orthographic case uses one matrix for both, so projectionFar has no effect and
            // farRatio stays 1.
            clip = culling;
        } else {
            culling.setPerspective(60.0f, 1.6f, 0.5f, shadowFar);
            clip.setPerspective(60.0f, 1.6f, 0.5f, projectionFar);
            // The planes stop at shadowFar while the inverse matrix unprojects to projectionFar;
            // this ratio links the two. For 40 and 160 it is 0.25.
            farRatio = shadowFar / projectionFar;
        }
        Matrix4x4 cullingViewProjection, viewProjection;
        multiplyMatrix4x4(culling, view, cullingViewProjection);
        multiplyMatrix4x4(clip, view, viewProjection);
        extractFrustumPlanes(cullingViewProjection, planes);
        Matrix4x4::invert(viewProjection, inverseClip);
    }
};

// Can a caster at p throw a shadow into the frustum? The ray from p away from
// the light, clipped by each plane.
bool canShadowInto(const Frustum& frustum, int32_t kind, const Vector3& light, const Vector3& p) {
    // For a lamp the direction runs from the lamp through p and is not normalized. That is fine,
    // since only the order of the crossings and their sign matter.
    const Vector3 direction = kind == kCasterLightDirectional ? light : p - light;
    // The interval starts at p itself because a caster throws no shadow back towards the light.
    float low = 0.0f;
    float high = 1e6f;
    for (const Plane& plane : frustum.planes) {
        const float start = dot(plane.normal, p) + plane.distance;
        const float rate = dot(plane.normal, direction);
        // A ray parallel to the plane never crosses it, so the starting side decides alone, and
        // the division below is avoided. The sun from above meets this at the left and right
        // planes, whose normals have no y.
        if (std::fabs(rate) < 1e-12f) {
            if (start < 0.0f) return false;
            continue;
        }
        // Where the ray crosses the plane: a rising distance enters, a falling one leaves. For a
        // sun straight down and p at y = 10 over the orthographic box, the top at y = 6 gives low
        // = 4 and the bottom at y = -4 gives high = 14, so the shadow passes through.
        const float t = -start / rate;
        if (rate > 0.0f) {
            low = std::max(low, t);
        } else {
            high = std::min(high, t);
        }
        if (low > high) return false;
    }
    return true;
}

// The tolerance lets a point slightly outside count as inside, so rounding on a boundary does not
// fail a test. An empty set contains every point.
bool insidePlanes(const CasterPlaneSet& set, const Vector3& p, float tolerance) {
    for (int32_t i = 0; i < set.count; ++i) {
        if (dot(set.planes[i].normal, p) + set.planes[i].distance < -tolerance) return false;
    }
    return true;
}

// The kind decides how light is read: as the direction of travel for a sun, as a position for a
// lamp.
struct LightCase {
    const char* what;
    int32_t kind;
    Vector3 light;
};

const LightCase kLights[] = {
    {"sun from above", kCasterLightDirectional, {0.0f, -1.0f, 0.0f}},
    {"sun slanting", kCasterLightDirectional, {0.3f, -0.8f, 0.52f}},
    {"sun from behind the camera", kCasterLightDirectional, {0.0f, -0.2f, -0.98f}},
    {"sun against the view", kCasterLightDirectional, {0.1f, -0.3f, 0.95f}},
    {"sun along the view axis", kCasterLightDirectional, {0.0f, 0.0f, -1.0f}},
    {"sun sideways", kCasterLightDirectional, {1.0f, 0.0f, 0.0f}},
    {"lamp inside", kCasterLightPositional, {0.5f, 1.5f, -10.0f}},
    {"lamp above, outside", kCasterLightPositional, {3.0f, 40.0f, -15.0f}},
    {"lamp behind the camera", kCasterLightPositional, {0.0f, 2.0f, 12.0f}},
    {"lamp far to the side", kCasterLightPositional, {-60.0f, 3.0f, -20.0f}},
    {"lamp beyond the far plane", kCasterLightPositional, {4.0f, 6.0f, -90.0f}},
};

void checkAgainstBruteForce(const Frustum& frustum, const LightCase& light, bool expectSomeCulled) {
    CasterPlaneSet set;
    buildShadowCasterCullingPlanes(frustum.orthographic, frustum.planes, frustum.inverseClip, frustum.viewer, 1.0f,
                                   frustum.farRatio, light.kind, light.light, set, 0);
    // An assertion rather than an expectation, because the loop below reads planes up to this
    // count.
    ASSERT_LE(set.count, kCullingMaxPlanes);
    int32_t shadowing = 0;
    int32_t culled = 0;
    for (int x = -12; x <= 12; ++x) {
        for (int y = -12; y <= 12; ++y) {
            for (int z = -12; z <= 12; ++z) {
                // The 25 steps per axis span about -78 to 78 in x and y and -98 to 58 in z, which
                // takes in points behind the camera and beyond the far planes used here.
                const Vector3 p{x * 6.5f + 0.3f, y * 6.5f + 0.7f, z * 6.5f - 20.0f};
                const bool inside = insidePlanes(set, p, 1e-3f);
                if (canShadowInto(frustum, light.kind, light.light, p)) {
                    ++shadowing;
                    EXPECT_TRUE(inside) << light.what << " drops a caster at " << p.x << ", " << p.y << ", " << p.z;
                } else if (!inside) {
                    ++culled;
                }
            }
        }
    }
    // If no grid point could shadow into the frustum, the loop would have checked nothing that
    // matters.
    EXPECT_GT(shadowing, 0) << light.what;
    if (expectSomeCulled) {
        EXPECT_GT(culled, 0) << light.what;
    }
}

TEST(ShadowCasterPlanes, NoCasterThatCanShadowIntoThePerspectiveFrustumIsCut) {
    const Frustum frustum(false, 50.0f, 50.0f);
    for (const LightCase& light : kLights) checkAgainstBruteForce(frustum, light, true);
}

// The clip matrix reaches 160 but the planes end at 40. Far corners taken straight from the
// inverse matrix would lie four times too deep.
TEST(ShadowCasterPlanes, EdgesFollowTheShadowDistanceNotTheProjectionFar) {
    const Frustum frustum(false, 40.0f, 160.0f);
    for (const LightCase& light : kLights) checkAgainstBruteForce(frustum, light, true);
}

TEST(ShadowCasterPlanes, OrthographicFrustum) {
    const Frustum frustum(true, 60.0f, 60.0f);
    for (const LightCase& light : kLights) checkAgainstBruteForce(frustum, light, true);
}

TEST(ShadowCasterPlanes, ALampInsideTheFrustumGetsTheFrustumItself) {
    const Frustum frustum(false, 50.0f, 50.0f);
    CasterPlaneSet set;
    buildShadowCasterCullingPlanes(false, frustum.planes, frustum.inverseClip, frustum.viewer, 1.0f, 1.0f,
                                   kCasterLightPositional, {0.5f, 1.5f, -10.0f}, set, 0);
    ASSERT_EQ(set.count, 6);
    for (int i = 0; i < 6; ++i) {
        // Exact equality is meant: the planes must arrive unchanged and in the same order, not
        // recomputed.
        EXPECT_EQ(set.planes[i].normal.x, frustum.planes[i].normal.x);
        EXPECT_EQ(set.planes[i].distance, frustum.planes[i].distance);
    }
}

TEST(ShadowCasterPlanes, APlaneJustBehindTheLampIsMovedThroughIt) {
    const Frustum frustum(false, 50.0f, 50.0f);
    // A lamp a hair outside the left plane: that plane still faces it and is
    // moved to pass through the lamp.
    const Plane& left = frustum.planes[0];
    // Drops the point (0, 1, -10) onto the left plane by subtracting its signed distance along the
    // normal; the next line then steps 5e-4 outwards.
    const Vector3 onLeft = Vector3{0, 1, -10} - left.normal * (dot(left.normal, Vector3{0, 1, -10}) + left.distance);
    const Vector3 lamp = onLeft - left.normal * 5e-4f;
    CasterPlaneSet set;
    buildShadowCasterCullingPlanes(false, frustum.planes, frustum.inverseClip, frustum.viewer, 1.0f, 1.0f,
                                   kCasterLightPositional, lamp, set, 0);
    ASSERT_GE(set.count, 1);
    // Left where it was, the plane would give -5e-4 at the lamp, far more than the 1e-5 allowed
    // here.
    EXPECT_NEAR(dot(set.planes[0].normal, lamp) + set.planes[0].distance, 0.0f, 1e-5f);
}

TEST(ShadowCasterPlanes, ASunParallelToTheSidePlanesFacesNone) {
    // Along the orthographic view axis the sun is parallel to all four sides:
    // masking them changes nothing, so none was taken as facing.
    const Frustum frustum(true, 60.0f, 60.0f);
    CasterPlaneSet all, masked;
    buildShadowCasterCullingPlanes(true, frustum.planes, frustum.inverseClip, frustum.viewer, 1.0f, 1.0f,
                                   kCasterLightDirectional, {0, 0, -1}, all, 0);
    buildShadowCasterCullingPlanes(true, frustum.planes, frustum.inverseClip, frustum.viewer, 1.0f, 1.0f,
                                   kCasterLightDirectional, {0, 0, -1}, masked, kCasterSidePlanesMask);
    // The sides add nothing for this sun, yet casters beside the box are still cut: the planes
    // through the far plane's edges along the light bound the same region.
    ASSERT_EQ(all.count, masked.count);
    // The far plane and its four edges.
    EXPECT_EQ(all.count, 5);
    // Tilted a little towards -y, the sun faces the top plane.
    CasterPlaneSet tilted;
    buildShadowCasterCullingPlanes(true, frustum.planes, frustum.inverseClip, frustum.viewer, 1.0f, 1.0f,
                                   kCasterLightDirectional, {0, -0.1f, -0.995f}, tilted, kCasterSidePlanesMask);
    CasterPlaneSet tiltedAll;
    buildShadowCasterCullingPlanes(true, frustum.planes, frustum.inverseClip, frustum.viewer, 1.0f, 1.0f,
                                   kCasterLightDirectional, {0, -0.1f, -0.995f}, tiltedAll, 0);
    // Here the mask does remove something, which shows that the equal counts above come from the
    // sun's direction and not from a mask without effect.
    EXPECT_GT(tiltedAll.count, tilted.count);
}

TEST(ShadowCasterPlanes, EdgesAlongTheSunGiveNoPlane) {
    const Frustum frustum(true, 60.0f, 60.0f);
    // An orthographic view's side edges run along -z; a sun shining along -z
    // is parallel to all four, so those edges are skipped.
    Plane plane;
    // An edge and a light direction span a plane only if they are not parallel. The second call
    // uses the same edge with a sun straight down, which crosses it, and must succeed.
    EXPECT_FALSE(buildShadowCasterEdgePlane(0, 2, true, frustum.planes, frustum.inverseClip, frustum.viewer, 1.0f, 1.0f,
                                            5, kCasterLightDirectional, {0, 0, -1}, plane));
    EXPECT_TRUE(buildShadowCasterEdgePlane(0, 2, true, frustum.planes, frustum.inverseClip, frustum.viewer, 1.0f, 1.0f,
                                           5, kCasterLightDirectional, {0, -1, 0}, plane));
}

TEST(ShadowCasterPlanes, ALampOnAnEdgeLineGivesNoPlane) {
    const Frustum frustum(true, 60.0f, 60.0f);
    // The left-bottom edge of the orthographic box runs along z at x = -8, y = -4.
    Plane plane;
    // The lamp at z = 10 is behind the camera, outside the stretch the box covers, so it is the
    // endless line through the edge that counts: edge and lamp on one line leave the plane
    // undefined.
    EXPECT_FALSE(buildShadowCasterEdgePlane(0, 2, true, frustum.planes, frustum.inverseClip, frustum.viewer, 1.0f, 1.0f,
                                            5, kCasterLightPositional, {-8.0f, -4.0f, 10.0f}, plane));
}

TEST(ShadowCasterPlanes, TheSetStopsAtTenPlanes) {
    // Planes in a ring around a lamp give many silhouette edges: a narrow
    // perspective frustum seen from a lamp beside its far end.
    const Frustum frustum(false, 50.0f, 50.0f);
    int32_t most = 0;
    for (const LightCase& light : kLights) {
        CasterPlaneSet set;
        buildShadowCasterCullingPlanes(false, frustum.planes, frustum.inverseClip, frustum.viewer, 1.0f, 1.0f,
                                       light.kind, light.light, set, 0);
        most = std::max(most, set.count);
    }
    CasterPlaneSet set;
    buildShadowCasterCullingPlanes(false, frustum.planes, frustum.inverseClip, frustum.viewer, 1.0f, 1.0f,
                                   kCasterLightPositional, {-60.0f, 60.0f, 30.0f}, set, 0);
    EXPECT_LE(set.count, kCullingMaxPlanes);
    // More than six planes can only come from silhouette edges added to the frustum's own planes,
    // so the runs do go beyond the plain frustum.
    EXPECT_GT(std::max(most, set.count), 6);
}

TEST(ShadowCasterPlanes, MaskedPlanesAreLeftOut) {
    const Frustum frustum(false, 50.0f, 50.0f);
    CasterPlaneSet all, masked;
    const Vector3 sun{0.3f, -0.8f, 0.52f};
    buildShadowCasterCullingPlanes(false, frustum.planes, frustum.inverseClip, frustum.viewer, 1.0f, 1.0f,
                                   kCasterLightDirectional, sun, all, 0);
    buildShadowCasterCullingPlanes(false, frustum.planes, frustum.inverseClip, frustum.viewer, 1.0f, 1.0f,
                                   kCasterLightDirectional, sun, masked, kCasterSidePlanesMask);
    // A strict comparison, so this sun must keep at least one side plane when nothing is masked;
    // otherwise the loop below would prove little.
    EXPECT_LT(masked.count, all.count);
    for (int32_t i = 0; i < masked.count; ++i) {
        // The first four frustum planes are the sides. The exact comparison finds a side that got
        // in unchanged, while planes built from edges remain allowed.
        for (int side = 0; side < 4; ++side) {
            EXPECT_FALSE(masked.planes[i].normal.x == frustum.planes[side].normal.x &&
                         masked.planes[i].normal.y == frustum.planes[side].normal.y &&
                         masked.planes[i].distance == frustum.planes[side].distance);
        }
    }
}

}  // namespace
}  // namespace engine
