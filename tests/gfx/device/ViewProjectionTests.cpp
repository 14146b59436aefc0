/*
 * Runs the view and projection helpers against a null device and compares the results with values
 * worked out by hand. One group converts points between the world and viewport pixels through
 * matrices built by a small camera, without touching a device. The other group sets matrices,
 * viewport or stereo mode on a counting device, calls a helper, and reads back what the device
 * then holds or counted. The current-device pointer is shared global state, so the viewport test
 * resets it before its local device goes away.
 */
#include "gfx/device/ViewProjection.h"

#include <gtest/gtest.h>

#include <memory>

#include "gfx/device/DeviceSlots.h"
#include "gfx/device/ProjectionState.h"
#include "gfx/device/ScreenProjection.h"
#include "gfx/device/null/NullDevice.h"

namespace engine {
namespace {

// Counts the stereo scopes and the order of the matrix setters.
class ScopeCountingDevice final : public NullDevice {
public:
    ScopeCountingDevice() : NullDevice(0) {}
    void enterStereoScope() override { ++entered; }
    void leaveStereoScope() override { ++left; }
    void setProjectionMatrix(const Matrix4x4* m) override {
        // The letter is recorded before the call is forwarded. Without the forwarding the base
        // device would not store the matrix, and the getters used by the save and restore test
        // would have nothing to compare.
        order += 'P';
        NullDevice::setProjectionMatrix(m);
    }
    void setViewMatrix(const Matrix4x4* m) override {
        order += 'V';
        NullDevice::setViewMatrix(m);
    }
    int entered = 0;
    int left = 0;
    std::string order;
};

// A camera at `position` looking along +z (its view flips z), with a projection.
struct TestCamera {
    Matrix4x4 cameraToWorld;
    Matrix4x4 worldToClip;
    Matrix4x4 clipToWorld;

    TestCamera(const Vector3& position, bool orthographic) {
        cameraToWorld.setTranslate(position);
        cameraToWorld.m[8] = 0.0f;
        // The third column is the camera's own z axis in world space. Pointing it at -z means that
        // a point with a larger world z lies in front, because the view looks down its negative z.
        cameraToWorld.m[10] = -1.0f;
        Matrix4x4 view;
        Matrix4x4::invert(cameraToWorld, view);
        Matrix4x4 projection;
        if (orthographic) {
            projection.setOrtho(-8.0f, 8.0f, -6.0f, 6.0f, 0.5f, 100.0f);
        } else {
            projection.setPerspective(60.0f, 4.0f / 3.0f, 0.5f, 100.0f);
        }
        multiplyMatrix4x4(projection, view, worldToClip);
        Matrix4x4::invert(worldToClip, clipToWorld);
    }
};

constexpr int32_t kViewport[4] = {10, 20, 640, 480};

TEST(ViewProjection, ScreenPointsRoundTripToTheWorld) {
    // The camera stands at z = 2, so these points lie 10, 38, 1 and 88 units in front of it, all
    // between the near plane at 0.5 and the far plane at 100.
    const Vector3 points[] = {{1, 2, 12}, {-3, 0.5f, 40}, {0, 0, 3}, {7, -5, 90}};
    for (bool orthographic : {false, true}) {
        SCOPED_TRACE(orthographic ? "orthographic" : "perspective");
        const TestCamera camera(Vector3(1, -1, 2), orthographic);
        for (const Vector3& p : points) {
            Vector3 screen;
            ASSERT_TRUE(projectWorldToScreen(p, camera.cameraToWorld, camera.worldToClip, kViewport, screen));
            EXPECT_NEAR(screen.z, p.z - 2.0f, 1e-4f) << "the distance in front of the camera";
            Vector3 back;
            // The screen point goes back in unchanged, so its z must be read as a distance along
            // the view axis and not as a clip-space depth.
            ASSERT_TRUE(unprojectScreenToWorld(screen, camera.cameraToWorld, camera.clipToWorld, kViewport, back));
            EXPECT_NEAR(back.x, p.x, 1e-3f);
            EXPECT_NEAR(back.y, p.y, 1e-3f);
            EXPECT_NEAR(back.z, p.z, 1e-3f);
        }
        // The viewport's centre is on the camera's axis.
        Vector3 centre;
        ASSERT_TRUE(projectWorldToScreen(Vector3(1, -1, 20), camera.cameraToWorld, camera.worldToClip, kViewport,
                                         centre));
        // The viewport is x, y, width, height, so the centre is 10 + 640 / 2 = 330 and 20 + 480 /
        // 2 = 260.
        EXPECT_NEAR(centre.x, 330.0f, 1e-3f);
        EXPECT_NEAR(centre.y, 260.0f, 1e-3f);
    }
}

TEST(ViewProjection, PointsThatCannotBeProjectedGiveTheZeroPoint) {
    const TestCamera camera(Vector3(0, 0, 0), false);
    // The nines make the check meaningful: a zero afterwards proves that the failing call wrote
    // the output and did not just leave it alone.
    Vector3 out(9, 9, 9);
    EXPECT_FALSE(projectWorldToScreen(Vector3(3, 4, 0), camera.cameraToWorld, camera.worldToClip, kViewport, out))
        << "w = 0 in the camera plane";
    EXPECT_EQ(out.x, 0.0f);
    EXPECT_EQ(out.z, 0.0f);

    Matrix4x4 flat;
    flat.setZero();
    out = Vector3(9, 9, 9);
    EXPECT_FALSE(unprojectScreenToWorld(Vector3(5, 5, 5), camera.cameraToWorld, flat, kViewport, out));
    EXPECT_EQ(out.y, 0.0f);

    // An unprojection that lands in the camera plane has no depth to scale by.
    Matrix4x4 planar = Matrix4x4::identity();
    // With the whole third row zero, any input lands at world z = 0 while w stays 1. The camera is
    // at the origin, so the depth is 0, which is a different failure from the w = 0 of the
    // all-zero matrix.
    planar.m[10] = 0.0f;
    planar.m[14] = 0.0f;
    out = Vector3(9, 9, 9);
    EXPECT_FALSE(unprojectScreenToWorld(Vector3(5, 5, 5), camera.cameraToWorld, planar, kViewport, out));
    EXPECT_EQ(out.x, 0.0f);
}

TEST(ViewProjection, SavedViewAndProjectionComeBackProjectionFirst) {
    ScopeCountingDevice device;
    Matrix4x4 view = Matrix4x4::identity();
    view.m[12] = 3.0f;
    Matrix4x4 projection;
    projection.setPerspective(50.0f, 1.0f, 1.0f, 10.0f);
    device.setViewMatrix(&view);
    device.setProjectionMatrix(&projection);
    SavedViewProjection saved;
    saved.capture(device);
    const float rect[4] = {0, 0, 64, 32};
    // The last argument also replaces the view with identity, so both matrices differ from the
    // captured ones before the restore.
    setPixelOrthoProjection(rect, device, true);
    EXPECT_TRUE(device.getViewMatrix()->isIdentity(0.0f));
    // Stores planes for the pixel projection, so the comparison below fails unless the restore
    // computes them again.
    updateDeviceFrustumPlanes(device);
    // Drops the letters of the setup calls, which leaves only those of the restore.
    device.order.clear();
    saved.restore();
    EXPECT_EQ(device.order, "PV");
    EXPECT_TRUE(Matrix4x4::approximatelyEqual(*device.getViewMatrix(), view, 0.0f));
    EXPECT_TRUE(Matrix4x4::approximatelyEqual(*device.getProjectionMatrix(), projection, 0.0f));
    // The device's planes are those of the restored matrices, not of the pass's.
    Matrix4x4 viewProjection;
    // The planes are built from the device's GPU form of the projection, which need not equal the
    // matrix that was set.
    multiplyMatrix4x4(*device.getGpuProjectionMatrix(), view, viewProjection);
    Plane planes[6];
    extractFrustumPlanes(viewProjection, planes);
    for (int i = 0; i < 6; ++i) {
        const float* stored = device.builtinValues().vectors[kBuiltinVectorFrustumPlane0 + i];
        EXPECT_FLOAT_EQ(stored[0], planes[i].normal.x);
        EXPECT_FLOAT_EQ(stored[3], planes[i].distance);
    }
}

TEST(ViewProjection, PixelOrthographicMatricesMapTheRectangleToClipSpace) {
    const float rect[4] = {10, 20, 100, 50};
    const Matrix4x4 m = buildPixelOrthoMatrix(rect);
    const Vector3 lowerLeft = m.multiplyPoint3(Vector3(10, 20, 0));
    // The rectangle is x, y, width, height, so its far corner is 10 + 100 = 110 and 20 + 50 = 70.
    const Vector3 upperRight = m.multiplyPoint3(Vector3(110, 70, 0));
    EXPECT_NEAR(lowerLeft.x, -1.0f, 1e-6f);
    EXPECT_NEAR(lowerLeft.y, -1.0f, 1e-6f);
    EXPECT_NEAR(upperRight.x, 1.0f, 1e-6f);
    EXPECT_NEAR(upperRight.y, 1.0f, 1e-6f);
    Matrix4x4 expected;
    expected.setOrtho(10, 110, 20, 70, -1.0f, kOrthoFarPlane);
    EXPECT_TRUE(Matrix4x4::approximatelyEqual(m, expected, 0.0f));

    ScopeCountingDevice device;
    Matrix4x4 view = Matrix4x4::identity();
    view.m[13] = 2.0f;
    device.setViewMatrix(&view);
    setPixelOrthoProjection(rect, device, false);
    EXPECT_FLOAT_EQ(device.getViewMatrix()->m[13], 2.0f) << "the view stays without the flag";
}

TEST(ViewProjection, ViewportsAreRoundedToPixelsOnTheCurrentDevice) {
    const float rect[4] = {-1.5f, 0.0f, 3.0f, 2.0f};
    setCurrentGraphicsDevice(nullptr);
    setViewportFromRect(rect);  // no device: nothing
    ScopeCountingDevice device;
    setCurrentGraphicsDevice(&device);
    setViewportFromRect(rect);
    int32_t viewport[4];
    device.getViewport(viewport);
    EXPECT_EQ(viewport[0], -2);
    EXPECT_EQ(viewport[1], 0);
    // The width follows from the rounded edges: -1.5 goes to -2, the right edge -1.5 + 3 = 1.5
    // goes to 2, and the span is 4. Rounding the width alone would give 3.
    EXPECT_EQ(viewport[2], 4);
    EXPECT_EQ(viewport[3], 2);
    setCurrentGraphicsDevice(nullptr);
}

TEST(ViewProjection, TheStereoScopeIsEnteredOnlyInAStereoMode) {
    ScopeCountingDevice device;
    {
        StereoScopeGuard guard(device);
        EXPECT_FALSE(guard.entered());
    }
    // Both counters only go up, so a sum of 0 proves that neither call was made, even by the
    // guard's destructor.
    EXPECT_EQ(device.entered + device.left, 0);
    device.setStereoRenderingMode(1);
    {
        StereoScopeGuard guard(device);
        EXPECT_TRUE(guard.entered());
        EXPECT_EQ(device.entered, 1);
        guard.end();
        EXPECT_EQ(device.left, 1);
    }
    EXPECT_EQ(device.left, 1) << "an ended scope is not left twice";
}

}  // namespace
}  // namespace engine
