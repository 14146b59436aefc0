// Target sizes, pixel rectangles and the conversions between world, screen and
// viewport points, with round trips through perspective and orthographic cameras.

#include <gtest/gtest.h>

#include "gfx/textures/targets/RenderTargetTexture.h"
#include "render/camera/CameraComponent.h"
#include "render/camera/CameraConstants.h"
#include "render/camera/CameraTestHelpers.h"

namespace engine::test {
namespace {

using CameraPixelRectTest = CameraFixture;

// Compares axis by axis, so the tolerance bounds each coordinate and not the distance between the
// points. A tolerance of 0 asks for equal values, which the batch and fallback checks below rely
// on. The checks are non-fatal, so one call can report all three axes.
void expectNear(const Vector3& actual, const Vector3& expected, float tolerance) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

TEST_F(CameraPixelRectTest, TheTargetSizeComesFromTheTextureTheSurfaceOrTheDisplay) {
    NullDevice& nullDevice = makeDevice();
    CameraComponent* camera = makeCamera();
    auto* texture = make<RenderTargetTexture>(*RenderTargetTexture::staticDescriptor());
    texture->setWidth(300);
    texture->setHeight(200);
    SurfaceRecord surface = surfaceOfSize(128, 64);
    targetSurface(camera, surface);
    EXPECT_EQ(camera->getTargetSize(), (FloatRect{0, 0, 128, 64}));
    camera->targetTexture.instanceId = texture->getInstanceId();
    EXPECT_EQ(camera->getTargetSize(), (FloatRect{0, 0, 300, 200})) << "the texture comes first";
    // The back buffer's own surface is the display: without a display manager, no size.
    camera->targetTexture.instanceId = 0;
    SurfaceHandle back = nullptr;
    nullDevice.getBackBufferColorSurface(&back);
    camera->setTargetBuffers(nullptr, 1, &back, nullptr, nullptr);
    EXPECT_EQ(camera->getTargetSize(), (FloatRect{0, 0, 0, 0}));
    // A stereo camera on the display renders into the eye texture.
    setStereoDisplayInterface(&stereo);
    stereo.eyeWidth = 90;
    stereo.eyeHeight = 70;
    EXPECT_EQ(camera->getTargetSize(), (FloatRect{0, 0, 90, 70}));
}

TEST_F(CameraPixelRectTest, PixelRectanglesAreClampedToTheTarget) {
    struct Case {
        const char* name;
        FloatRect viewport;
        FloatRect expected;
    };
    // The viewport is scaled by the 100 by 100 target and then cut to it. A left edge at -200 with
    // width 100 ends at -100, so x is raised to 0 and the width becomes 0, not negative. A bottom
    // edge at 150 is past the top: it stays at 150 and the height becomes 0. In the second row, 50
    // to 150 is cut at 100, which leaves 50.
    const Case cases[] = {
        {"whole", {0, 0, 1, 1}, {0, 0, 100, 100}},
        {"upper right quarter beyond", {0.5f, 0.5f, 1, 1}, {50, 50, 50, 50}},
        {"left of the target", {-2, 0, 1, 1}, {0, 0, 0, 100}},
        {"above the target", {0, 1.5f, 1, 1}, {0, 150, 100, 0}},
        {"inside", {0.25f, 0.1f, 0.5f, 0.2f}, {25, 10, 50, 20}},
    };
    CameraComponent* camera = makeCamera();
    SurfaceRecord surface = surfaceOfSize(100, 100);
    targetSurface(camera, surface);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        camera->setViewportRect(c.viewport);
        EXPECT_EQ(camera->computePixelRect(), c.expected);
    }
    camera->setViewportRect(FloatRect{0.5f, 0.5f, 1, 1});
    EXPECT_TRUE(camera->hasValidFrustum());
    camera->setViewportRect(FloatRect{1.0f, 0, 1, 1});
    EXPECT_FALSE(camera->hasValidFrustum());
    // 0.005 of 100 pixels is 0.5, which rounds up to 1. The width must stay 50 and not grow or
    // shrink with the shifted edge.
    camera->setViewportRect(FloatRect{0.005f, 0.005f, 0.5f, 0.5f});
    const CameraPixelRect rounded = camera->computeRoundedPixelRect();
    EXPECT_EQ(rounded.x, 1);
    EXPECT_EQ(rounded.width, 50);
}

TEST_F(CameraPixelRectTest, AnIntermediateTargetReportsItsWholeSize) {
    CameraComponent* camera = makeCamera();
    SurfaceRecord surface = surfaceOfSize(100, 100);
    targetSurface(camera, surface);
    camera->setViewportRect(FloatRect{0.5f, 0, 0.5f, 1});
    auto* intermediate = make<RenderTargetTexture>(*RenderTargetTexture::staticDescriptor());
    intermediate->setWidth(64);
    intermediate->setHeight(32);
    EXPECT_EQ(camera->getTargetPixelRect(), (FloatRect{50, 0, 50, 100}));
    camera->currentTarget = intermediate;
    // The viewport is not applied to the 64 by 32 intermediate, whereas computePixelRect goes on
    // measuring against the camera's real target.
    EXPECT_EQ(camera->getTargetPixelRect(), (FloatRect{0, 0, 64, 32}));
    EXPECT_EQ(camera->computePixelRect(), (FloatRect{50, 0, 50, 100}));
    // Rendering into its own target texture is no intermediate.
    camera->targetBufferTextures[0] = intermediate;
    EXPECT_EQ(camera->getTargetPixelRect(), (FloatRect{50, 0, 50, 100}));
}

TEST_F(CameraPixelRectTest, ScreenToViewportGivesZeroOnAnAxisWithoutSize) {
    CameraComponent* camera = makeCamera();
    SurfaceRecord surface = surfaceOfSize(200, 100);
    targetSurface(camera, surface);
    camera->setViewportRect(FloatRect{0.5f, 0, 0.5f, 1});
    // The pixel rectangle starts at x 100 and is 100 wide and high, so x gives (150 - 100) / 100 =
    // 0.5 and y gives 25 / 100 = 0.25. The z value is a depth and passes through both conversions
    // unchanged.
    expectNear(camera->screenToViewportPoint(Vector3(150, 25, 7)), Vector3(0.5f, 0.25f, 7), 1e-6f);
    expectNear(camera->viewportToScreenPoint(Vector3(0.5f, 0.25f, 7)), Vector3(150, 25, 7), 1e-4f);
    camera->setViewportRect(FloatRect{0.5f, 0, 0, 1});
    const Vector3 flat = camera->screenToViewportPoint(Vector3(150, 25, 7));
    EXPECT_EQ(flat.x, 0.0f) << "no division by a zero width";
    EXPECT_FLOAT_EQ(flat.y, 0.25f);
    // A start at 2 puts the bottom edge at 200, above the 100-pixel target, so the clamped height
    // is 0. The width is still the full 200, and 150 / 200 gives 0.75: an empty axis does not
    // spoil the other.
    camera->setViewportRect(FloatRect{0, 2, 1, 1});
    const Vector3 none = camera->screenToViewportPoint(Vector3(150, 25, 7));
    EXPECT_FLOAT_EQ(none.x, 0.75f);
    EXPECT_EQ(none.y, 0.0f) << "no division by a zero height";
}

TEST_F(CameraPixelRectTest, WorldScreenWorldRoundTrips) {
    struct Case {
        const char* name;
        bool orthographic;
        Vector3 position;
        Quaternion rotation;
    };
    // The rotations must be unit quaternions, or the transform would no longer be a pure turn. The
    // squares of the first turned one sum to 0.01 + 0.09 + 0.04 + 0.86 = 1; the last is a
    // 45-degree turn about y.
    const Case cases[] = {
        {"perspective at the origin", false, Vector3(0, 0, 0), Quaternion::identity()},
        {"perspective moved and turned", false, Vector3(3, -2, 5), Quaternion{0.1f, 0.3f, -0.2f, 0.9273618f}},
        {"orthographic at the origin", true, Vector3(0, 0, 0), Quaternion::identity()},
        {"orthographic moved and turned", true, Vector3(-4, 1, 2), Quaternion{0, 0.38268343f, 0, 0.92387953f}},
    };
    const Vector3 local[] = {Vector3(0, 0, 10), Vector3(2, 1, 8), Vector3(-3, 2.5f, 30), Vector3(0.5f, -0.5f, 2)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CameraComponent* camera = makeCamera();
        SurfaceRecord surface = surfaceOfSize(640, 480);
        targetSurface(camera, surface);
        camera->setOrthographic(c.orthographic);
        TransformComponent* transform = camera->getEntity()->getTransform();
        transform->setLocalPosition(c.position);
        transform->setLocalRotation(c.rotation);
        for (const Vector3& offset : local) {
            // A point in front of the camera: along its local +z.
            const Vector3 world = transform->transformPoint(offset);
            bool inFront = false;
            const Vector3 screen = camera->worldToScreenPoint(world, &inFront);
            ASSERT_TRUE(inFront);
            EXPECT_NEAR(screen.z, offset.z, 1e-3f) << "screen z is the distance in front";
            // The allowed error grows with the depth, because in a perspective view a small screen
            // error covers more world the farther away the point is: 0.004 at depth 2, 0.06 at
            // depth 30.
            expectNear(camera->screenToWorldPoint(screen), world, 2e-3f * offset.z);
            const Vector3 viewport = camera->worldToViewportPoint(world);
            expectNear(camera->viewportToWorldPoint(viewport), world, 2e-3f * offset.z);
        }
        // The centre of the screen lies on the forward axis.
        const Vector3 centre = camera->screenToWorldPoint(Vector3(320, 240, 4));
        expectNear(centre, transform->transformPoint(Vector3(0, 0, 4)), 1e-3f);
    }
}

TEST_F(CameraPixelRectTest, ConversionsFollowTheCameraWhenItMovesOrChangesItsProjection) {
    CameraComponent* camera = makeCamera();
    SurfaceRecord surface = surfaceOfSize(640, 480);
    targetSurface(camera, surface);
    // The conversion is asked once before the move, so that a matrix kept from this call and not
    // renewed would give x = 0 again below and fail.
    const Vector3 first = camera->screenToWorldPoint(Vector3(320, 240, 10));
    expectNear(first, Vector3(0, 0, 10), 1e-3f);
    camera->getEntity()->getTransform()->setLocalPosition(Vector3(5, 0, 0));
    expectNear(camera->screenToWorldPoint(Vector3(320, 240, 10)), Vector3(5, 0, 10), 1e-3f);
    EXPECT_NEAR(camera->worldToScreenPoint(Vector3(5, 0, 10)).x, 320.0f, 1e-2f);
    // At depth 10 half the view is 10 * tan(fov / 2) * 640 / 480 wide. At 20 degrees that is about
    // 2.35, so the right edge comes to about x = 7.35 with the camera at x = 5; the edge taken
    // here must lie farther out.
    const Vector3 edge = camera->screenToWorldPoint(Vector3(640, 240, 10));
    camera->setFieldOfView(20.0f);
    EXPECT_LT(camera->screenToWorldPoint(Vector3(640, 240, 10)).x, edge.x) << "a narrower view";
}

TEST_F(CameraPixelRectTest, ManyPointsAtOnceConvertAsOneAtATime) {
    CameraComponent* camera = makeCamera();
    SurfaceRecord surface = surfaceOfSize(320, 200);
    targetSurface(camera, surface);
    camera->setViewportRect(FloatRect{0.25f, 0.0f, 0.5f, 1.0f});
    camera->getEntity()->getTransform()->setLocalPosition(Vector3(2, 1, -3));
    // The third point is the camera's own position, which puts a point without a projection inside
    // the batch: it must not disturb the point after it.
    const Vector3 points[] = {{0, 0, 5}, {1, 2, 20}, {2, 1, -3}, {-4, 3, 60}};
    Vector3 screens[4];
    camera->worldToScreenPoints(points, 4, screens);
    Vector3 worlds[4];
    camera->screenToWorldPoints(screens, 4, worlds);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // Zero tolerance demands the same numbers from the batch and the single calls, not just
        // close ones. The second check converts the batch's own screen points, so both sides start
        // from the same input.
        expectNear(screens[i], camera->worldToScreenPoint(points[i]), 0.0f);
        expectNear(worlds[i], camera->screenToWorldPoint(screens[i]), 0.0f);
    }
    // The camera's own position does not project.
    expectNear(screens[2], Vector3(0, 0, 0), 0.0f);
}

TEST_F(CameraPixelRectTest, APointInTheCameraPlaneDoesNotProject) {
    CameraComponent* camera = makeCamera();
    SurfaceRecord surface = surfaceOfSize(640, 480);
    targetSurface(camera, surface);
    // The flag starts as true so that a call which leaves it untouched fails the check. The point
    // has depth 0, so the perspective divide has no usable w, and the result is a zero vector.
    bool inFront = true;
    const Vector3 screen = camera->worldToScreenPoint(Vector3(1, 1, 0), &inFront);
    EXPECT_FALSE(inFront);
    expectNear(screen, Vector3(0, 0, 0), 0.0f);
}

TEST_F(CameraPixelRectTest, RaysStartOnTheNearPlaneAndFallBackWithoutAProjection) {
    CameraComponent* camera = makeCamera();
    SurfaceRecord surface = surfaceOfSize(640, 480);
    targetSurface(camera, surface);
    camera->getEntity()->getTransform()->setLocalPosition(Vector3(1, 2, 3));
    const CameraRay centre = camera->screenPointToRay(Vector3(320, 240, 0));
    expectNear(centre.origin, Vector3(1, 2, 3 + kCameraDefaultNearClip), 1e-4f);
    expectNear(centre.direction, Vector3(0, 0, 1), 1e-4f);
    const CameraRay corner = camera->viewportPointToRay(Vector3(1, 1, 0));
    EXPECT_GT(corner.direction.x, 0.0f);
    EXPECT_GT(corner.direction.y, 0.0f);
    EXPECT_NEAR(magnitude(corner.direction), 1.0f, 1e-5f);

    camera->setOrthographic(true);
    const CameraRay parallel = camera->screenPointToRay(Vector3(0, 0, 0));
    expectNear(parallel.direction, Vector3(0, 0, 1), 1e-5f);
    EXPECT_LT(parallel.origin.x, 1.0f);

    // A projection that sends everything to w = 0 cannot be unprojected.
    Matrix4x4 flat;
    flat.setZero();
    // The two fallbacks differ: a ray becomes the camera's position and forward axis, while a
    // single point becomes the zero vector, which is not the camera's position here.
    camera->setProjectionMatrix(flat);
    const CameraRay fallback = camera->screenPointToRay(Vector3(10, 10, 0));
    expectNear(fallback.origin, Vector3(1, 2, 3), 1e-6f);
    expectNear(fallback.direction, Vector3(0, 0, 1), 0.0f);
    expectNear(camera->screenToWorldPoint(Vector3(10, 10, 5)), Vector3(0, 0, 0), 0.0f);
}

TEST_F(CameraPixelRectTest, FrustumCornersRunLowerLeftUpperLeftUpperRightLowerRight) {
    CameraComponent* camera = makeCamera();
    camera->setAspect(2.0f);
    camera->setFieldOfView(90.0f);
    Vector3 corners[4];
    camera->computeFrustumCorners(FloatRect{0, 0, 1, 1}, 10.0f, kCameraNoEye, corners);
    // At depth 10 a 90-degree vertical view is 20 high and, at aspect 2, 40 wide.
    expectNear(corners[0], Vector3(-20, -10, 10), 1e-3f);
    expectNear(corners[1], Vector3(-20, 10, 10), 1e-3f);
    expectNear(corners[2], Vector3(20, 10, 10), 1e-3f);
    expectNear(corners[3], Vector3(20, -10, 10), 1e-3f);
    // The upper right quarter at depth 1 spans half the view each way: the half height is tan(45
    // degrees) = 1 and the half width 2. Its lower left corner is therefore on the view axis and
    // its upper right at (2, 1).
    camera->computeFrustumCorners(FloatRect{0.5f, 0.5f, 0.5f, 0.5f}, 1.0f, kCameraNoEye, corners);
    expectNear(corners[0], Vector3(0, 0, 1), 1e-4f);
    expectNear(corners[2], Vector3(2, 1, 1), 1e-4f);
}

TEST_F(CameraPixelRectTest, TheFarPlaneWidthSpansThePixelRectangleAtTheFarClip) {
    CameraComponent* camera = makeCamera();
    SurfaceRecord surface = surfaceOfSize(400, 200);
    targetSurface(camera, surface);
    camera->setFieldOfView(90.0f);
    camera->setFarClipPlane(100.0f);
    // The aspect is 400 / 200 = 2 and the 90-degree view is 2 * 100 high at the far clip, so the
    // width is 400 world units. It equals the pixel width only through these numbers.
    EXPECT_NEAR(camera->getFarPlaneWidth(), 400.0f, 0.2f);
    const Vector3 clip = camera->clipToWorldPoint(Vector3(1, 0.5f, 50));
    EXPECT_FLOAT_EQ(clip.z, 50.0f);
    EXPECT_GT(clip.x, 0.0f);
}

}  // namespace
}  // namespace engine::test
