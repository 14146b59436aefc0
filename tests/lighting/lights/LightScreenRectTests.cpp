// Screen rectangles of local lights against a brute-force projection of
// points sampled through the light volume.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "lighting/lights/ActiveLightSet.h"
#include "lighting/lights/LightConstants.h"
#include "lighting/lights/LightSharedData.h"

namespace engine::test {
namespace {

// Bounds of the volume's sampled points in front of the shifted plane, in the
// same clamped clip space as the rectangle.
bool bruteForceRect(const LightSharedData& light, const Plane& nearPlane, const Matrix4x4& vp, LightScreenRect* out) {
    const float range = light.getEffectiveRange();
    // A point is in front when dot(normal, q) + distance is not negative, so taking the shift
    // times the range off the distance moves the unit-normal plane forward, along its normal and
    // away from the camera.
    const Plane plane{nearPlane.normal, nearPlane.distance - kLightRectNearShift * range};
    const Matrix4x4& m = light.localToWorld;
    const Vector3 p = light.getPosition();
    const Vector3 right(m.m[0], m.m[1], m.m[2]), up(m.m[4], m.m[5], m.m[6]), forward(m.m[8], m.m[9], m.m[10]);
    // The bounds start outside the clamped -1 to 1 range and inverted, so the first accepted
    // sample replaces all four, and a volume with no accepted sample still fails the test at the
    // end.
    float x0 = 2, x1 = -2, y0 = 2, y1 = -2;
    constexpr int kSteps = 40;
    for (int i = 0; i <= kSteps; ++i) {
        for (int j = 0; j <= kSteps; ++j) {
            for (int k = 0; k <= kSteps; ++k) {
                // a and b run from -1 to 1 and c from 0 to 1, both ends included, so the corners
                // of the volume are sampled. For i = 0, 20 and 40, a is -1, 0 and 1.
                const float a = float(i) / kSteps * 2 - 1, b = float(j) / kSteps * 2 - 1, c = float(k) / kSteps;
                Vector3 q;
                if (light.lightType == kLightSpot) {
                    // Range divided by the cotangent of the half angle is the half width at full
                    // range, and c scales it down to zero at the apex. The volume is thus a square
                    // pyramid, not a round cone.
                    const float half = range / light.spotCotangent * c;
                    q = p + forward * (range * c) + right * (half * a) + up * (half * b);
                } else {
                    q = p + Vector3(a * range, b * range, (c * 2 - 1) * range);
                }
                if (dot(plane.normal, q) + plane.distance < 0) continue;
                const Vector4 clip = vp.multiplyVector4(Vector4(q, 1));
                // A point with w at or below zero has no valid projection: the divide would mirror
                // it or fail.
                if (clip.w <= 0) continue;
                const float x = std::clamp(clip.x / clip.w, -1.0f, 1.0f), y = std::clamp(clip.y / clip.w, -1.0f, 1.0f);
                x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
        }
    }
    // The strict comparison also rejects a volume wholly off one side, whose samples all clamp to
    // the same edge. The bounds then go from -1..1 to 0..1: x0 = -0.5 and x1 = 0.5 give x = 0.25
    // and width = 0.5.
    if (!(x0 < x1 && y0 < y1)) return false;
    *out = LightScreenRect{(x0 + 1) * 0.5f, (y0 + 1) * 0.5f, (x1 - x0) * 0.5f, (y1 - y0) * 0.5f};
    return true;
}

TEST(LightScreenRectTest, RectanglesMatchABruteForceProjection) {
    Matrix4x4 vp;
    vp.setPerspective(60.0f, 1.5f, 0.3f, 100.0f);  // the camera at the origin looks down -z
    // In front means -z - 0.3 >= 0, that is z <= -0.3; a point at z = -12 gives 11.7.
    const Plane nearPlane{{0, 0, -1}, -0.3f};
    struct Case {
        const char* name;
        int32_t type;
        Vector3 position;
        float forwardZ;
        float range;
        bool want;
    };
    const Case cases[] = {
        {"point ahead", kLightPoint, {1, 0.5f, -12}, -1, 2, true},
        {"point around the camera", kLightPoint, {0, 0, 0}, -1, 1, true},
        {"point off to the side", kLightPoint, {-60, 0, -10}, -1, 1, false},
        {"point behind", kLightPoint, {0, 0, 10}, -1, 2, false},
        {"spot from the camera", kLightSpot, {0, 0, 0}, -1, 6, true},
        {"spot ahead looking back", kLightSpot, {2, 1, -15}, 1, 8, true},
        {"spot behind looking away", kLightSpot, {0, 0, 1}, 1, 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LightSharedData* light = LightSharedData::create(kMemDefault);
        light->resetToDefaults();
        light->lightType = c.type;
        light->range = c.range;
        light->spotAngle = 50.0f;
        light->localToWorld.setIdentity();
        light->localToWorld.m[10] = c.forwardZ;
        light->localToWorld.m[12] = c.position.x;
        light->localToWorld.m[13] = c.position.y;
        light->localToWorld.m[14] = c.position.z;
        // The derived terms must follow the field writes above, as the sampled spot volume depends
        // on spotCotangent.
        light->updateDerived();
        LightScreenRect ours, brute;
        const bool have = computeLightScreenRect(*light, nearPlane, vp, &ours);
        EXPECT_EQ(have, c.want);
        if (have) {
            ASSERT_TRUE(bruteForceRect(*light, nearPlane, vp, &brute));
            EXPECT_NEAR(ours.x, brute.x, 1e-3f);
            EXPECT_NEAR(ours.y, brute.y, 1e-3f);
            EXPECT_NEAR(ours.width, brute.width, 1e-3f);
            EXPECT_NEAR(ours.height, brute.height, 1e-3f);
        } else {
            // A light without a rectangle must still leave a zero size in the output, not stale
            // values.
            EXPECT_EQ(ours.width, 0.0f);
            EXPECT_EQ(ours.height, 0.0f);
        }
        // Balances the reference that create handed out.
        light->releaseReference();
    }
}

}  // namespace
}  // namespace engine::test
