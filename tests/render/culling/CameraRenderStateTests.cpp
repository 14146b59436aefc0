// The camera's render-state snapshot: pixel rectangles clamped and not, the
// culling view-projection of regular and irregular frustums, the two plane
// sets, the shadow sphere and the shadow fade values.

#include <gtest/gtest.h>

#include "math/Frustum.h"
#include "render/camera/CameraComponent.h"
#include "render/camera/CameraTestHelpers.h"
#include "render/culling/CameraRenderState.h"

namespace engine::test {
namespace {

// Takes a snapshot of a camera with fillCameraRenderState and compares it with values worked out
// from the camera's own getters and the shadow constants. The fixture gives the camera a 100 x 100
// surface and a quality level with shadow distance 40 and shadow projection 1. Tests change the
// camera or the quality level and call fill() again, because the state does not follow such
// changes by itself. The shadow sphere and fade helpers are also called directly for inputs that a
// snapshot does not cover.
struct RenderStateTest : CameraFixture {
    CameraComponent* camera = nullptr;
    SurfaceRecord surface = surfaceOfSize(100, 100);
    CullingParameters parameters;
    CameraRenderState state;

    void SetUp() override {
        CameraFixture::SetUp();
        makeDevice();
        camera = makeCamera();
        targetSurface(camera, surface);
        quality->setShadowDistance(40.0f);
        quality->setShadowProjection(1);
    }

    // The pair 5 and 2 is arbitrary; it has to come back as the state's replacement shader and tag
    // index.
    void fill() { fillCameraRenderState(*camera, ReplacementPair{5, 2}, parameters, state); }
};

// The tolerance is absolute and applies to each element. A tolerance of 0 demands equal values.
void expectMatrixNear(const Matrix4x4& a, const Matrix4x4& b, float tolerance) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(a.m[i], b.m[i], tolerance) << "element " << i;
}

TEST_F(RenderStateTest, ThePixelRectangleIsClampedOnlyWhenAsked) {
    // The rectangle starts at 50 and is 100 wide, so it would end at 150. Clamping to the 100 wide
    // surface leaves 50, and the call without an argument clamps too.
    camera->setViewportRect(FloatRect{0.5f, 0.5f, 1.0f, 1.0f});
    EXPECT_EQ(camera->computePixelRect(), (FloatRect{50, 50, 50, 50}));
    EXPECT_EQ(camera->computePixelRect(true), (FloatRect{50, 50, 50, 50}));
    EXPECT_EQ(camera->computePixelRect(false), (FloatRect{50, 50, 100, 100}));
    // 1.337 of 100 rows is 133.7, which is cut to 133 and not rounded to 134.
    camera->setViewportRect(FloatRect{0.0f, 0.0f, 1.0f, 1.337f});
    fill();
    EXPECT_EQ(state.pixelHeight, 100.0f) << "the clamped rectangle";
    EXPECT_EQ(state.wholePixelHeight, 133.0f) << "the unclamped height, truncated";
}

TEST_F(RenderStateTest, ARegularCameraCullsByItsOwnClipMatrixWithTwoFarPlanes) {
    fill();
    expectMatrixNear(state.cullingViewProjection, camera->getWorldToClipMatrix(), 0.0f);
    EXPECT_EQ(state.shadowDistance, 40.0f);
    EXPECT_NEAR(state.shadowDistanceOverFar, 40.0f / camera->getFarClipPlane(), 1e-6f);
    // At the origin looking along the entity's +z: the far planes face back, at the far clip and at the
    // shadow distance.
    EXPECT_NEAR(state.farClipPlanes[kCullingFarPlane].normal.z, -1.0f, 1e-5f);
    // With a normal of -z the distance is positive: -z + far is not negative up to the far clip.
    // The near plane below faces +z, so its distance is the negated near clip.
    EXPECT_NEAR(state.farClipPlanes[kCullingFarPlane].distance, camera->getFarClipPlane(), 1e-3f);
    EXPECT_NEAR(state.shadowPlanes[kCullingFarPlane].distance, 40.0f, 1e-4f);
    EXPECT_NEAR(state.shadowPlanes[4].distance, -camera->getNearClipPlane(), 1e-5f) << "the near plane at nearClip";
    EXPECT_NEAR(state.viewDirection.z, 1.0f, 1e-5f);
    EXPECT_EQ(state.replacementShader, 5);
    EXPECT_EQ(state.replacementTagIndex, 2);
    // The state holds the address of the parameters and no copy, so they have to live as long as
    // the state is used.
    EXPECT_EQ(state.cullingParameters, &parameters);
}

TEST_F(RenderStateTest, ObliqueAndShiftedProjectionsAreRebuiltFromNearFarFovAndAspect) {
    Matrix4x4 plain;
    plain.setPerspective(camera->getFieldOfView(), camera->getAspect(), camera->getNearClipPlane(),
                         camera->getFarClipPlane());
    // The projection stands on the left and the view is multiplied in from the right, the order
    // the rebuilt matrix must have.
    Matrix4x4 expected = plain;
    expected.multiplyInPlace(camera->getWorldToCameraMatrix());

    Matrix4x4 oblique = plain;
    // Elements 2, 6 and 10 belong to the row that produces clip-space z, so this tilts the depth
    // planes and leaves the side planes alone.
    oblique.m[2] = 0.3f;
    oblique.m[6] = 0.2f;
    oblique.m[10] += 0.1f;
    Matrix4x4 shifted = plain;
    shifted.m[12] = 0.4f;  // a clip-space shift: the rays no longer meet at the viewer
    for (const Matrix4x4* projection : {&oblique, &shifted}) {
        camera->setProjectionMatrix(*projection);
        Matrix4x4 inverse;
        // Confirms first that the changed matrix really counts as irregular; otherwise the
        // comparison after fill() would not exercise the rebuild.
        Matrix4x4::invert(camera->getWorldToClipMatrix(), inverse);
        EXPECT_FALSE(isRegularPerspectiveFrustum(inverse, camera->getPosition(),
                                                 camera->getProjectionFar() / camera->getProjectionNear()));
        fill();
        expectMatrixNear(state.cullingViewProjection, expected, 1e-5f);
        Matrix4x4 product = state.cullingViewProjection;
        product.multiplyInPlace(state.inverseCullingViewProjection);
        EXPECT_TRUE(product.isIdentity(1e-3f)) << "the inverse follows the rebuilt matrix";
    }
    // Nothing but the projection is reset, which shows that the custom matrix alone made the
    // frustum irregular.
    camera->resetProjectionMatrix();
    Matrix4x4 inverse;
    Matrix4x4::invert(camera->getWorldToClipMatrix(), inverse);
    EXPECT_TRUE(isRegularPerspectiveFrustum(inverse, camera->getPosition(),
                                            camera->getProjectionFar() / camera->getProjectionNear()));
}

TEST_F(RenderStateTest, TheShadowSphereNeedsTheQualityLevelsShadowProjection) {
    fill();
    // k is the share of the shadow distance by which the centre moves forward, and the rest is the
    // radius. The far side of the sphere therefore stays at the shadow distance: with k = 0.25 the
    // centre would be at 10, the radius 30, and the sum 40.
    const float k = shadowSphereOffsetFactor(false, camera->getFieldOfView());
    EXPECT_NEAR(k, (1.0f - camera->getFieldOfView() / kShadowSphereFovDivisor) * kShadowSphereFovFactor, 1e-6f);
    EXPECT_EQ(state.shadowSphereValid, 1);
    EXPECT_NEAR(state.shadowSphereCenter.z, k * 40.0f, 1e-4f) << "moved forward, along the view";
    EXPECT_NEAR(state.shadowSphereRadius, (1.0f - k) * 40.0f, 1e-4f);
    EXPECT_NEAR(state.shadowSphereRadiusSquared, state.shadowSphereRadius * state.shadowSphereRadius, 1e-3f);

    quality->setShadowProjection(0);
    fill();
    EXPECT_EQ(state.shadowSphereValid, 0);
    EXPECT_EQ(state.shadowSphereRadius, kShadowSphereDefaultRadius);
    ShadowSphere sphere;
    float distance = 0.0f, radius = 0.0f;
    // The two results differ when there is no valid sphere: the state falls back to a default
    // radius, while this function returns the shadow distance as the radius.
    computeCameraShadowSphere(*camera, sphere, distance, radius);
    EXPECT_FALSE(sphere.valid);
    EXPECT_EQ(distance, 40.0f);
    EXPECT_EQ(radius, 40.0f) << "unchanged when invalid";
}

TEST_F(RenderStateTest, AnOrthographicCameraTakesTheFixedOffsetFactor) {
    EXPECT_EQ(shadowSphereOffsetFactor(true, 10.0f), kShadowSphereOrthographicFactor);
    EXPECT_EQ(shadowSphereOffsetFactor(true, 170.0f), kShadowSphereOrthographicFactor);
    // The perspective factor falls as the field of view grows and would turn negative here, which
    // would put the centre behind the camera.
    EXPECT_EQ(shadowSphereOffsetFactor(false, 200.0f), 0.0f) << "clamped at 0";
    camera->setOrthographic(true);
    // An orthographic camera must ignore this wide angle and still use the fixed factor.
    camera->setFieldOfView(150.0f);
    fill();
    EXPECT_NEAR(state.shadowSphereRadius, (1.0f - kShadowSphereOrthographicFactor) * 40.0f, 1e-4f);
}

TEST_F(RenderStateTest, ShadowFadeValuesFollowTheFadeEnd) {
    const float far = camera->getFarClipPlane();
    struct Case {
        const char* name;
        float strength, distance, fadeEnd;
        float expected[4];
    };
    // The fade takes up a fixed share of the shadow distance and ends at the fade end. Distance
    // times the third value plus the fourth gives 0 at 45 - length and 1 at 45. Without a fade end
    // these values are 0 and 1, so the sum is 1 at any distance.
    const float length = 50.0f * kShadowFadeFraction;
    const Case cases[] = {
        {"a fade end", 0.25f, 50.0f, 45.0f, {0.75f, far / 50.0f, 1.0f / length, -(45.0f - length) / length}},
        {"no fade end", 0.25f, 50.0f, 0.0f, {0.75f, kShadowFadeDefaultRatio, 0.0f, 1.0f}},
        {"a zero distance does not divide", 1.0f, 0.0f, 45.0f, {0.0f, kShadowFadeDefaultRatio, 0.0f, 1.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        float out[4];
        computeShadowFadeParams(*camera, c.strength, c.distance, c.fadeEnd, out);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(out[i], c.expected[i], 1e-5f) << "value " << i;
    }
}

}  // namespace
}  // namespace engine::test
