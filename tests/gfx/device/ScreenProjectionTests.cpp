/*
 * The test checks that setScreenPixelProjection maps pixel coordinates onto the whole display,
 * with the origin at the bottom left. The size comes from the installed display access or, with
 * none installed, from the device's active target. Each case sets a moved view first, applies the
 * projection, and then checks the viewport, two opposite corners in clip space and the view
 * matrix.
 */
#include "gfx/device/ScreenProjection.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "app/display/DisplaySizeAccess.h"
#include "gfx/device/null/NullDevice.h"
#include "math/Matrix4x4.h"

namespace engine {
namespace {

// Display access with a constant size, so the expected viewport is known exactly.
class FixedDisplay final : public DisplaySizeAccess {
public:
    FixedDisplay(int32_t width, int32_t height) : width_(width), height_(height) {}
    int32_t displayWidth() const override { return width_; }
    int32_t displayHeight() const override { return height_; }

private:
    int32_t width_;
    int32_t height_;
};

// Where a screen point lands in clip space.
Vector3 toClip(GraphicsDevice& device, float x, float y) {
    Matrix4x4 clip;
    // The view is applied before the projection, so a translation left in the view would shift
    // both corners.
    multiplyMatrix4x4(*device.getProjectionMatrix(), *device.getViewMatrix(), clip);
    return clip.multiplyPoint3(Vector3{x, y, 0.0f});
}

TEST(ScreenProjection, PixelSpaceCoversTheDisplayWithYUp) {
    struct Case {
        bool withDisplay;
        int32_t width;
        int32_t height;
    };
    // The device takes its target size from the preset at creation, so the reset has to come
    // first.
    resetNullDevicePreset();
    GraphicsDevice* device = createNullDevice(0);
    const Case cases[] = {
        {true, 300, 200}, {true, 1, 1}, {false, device->getActiveTargetWidth(), device->getActiveTargetHeight()}};
    for (const Case& c : cases) {
        FixedDisplay display(c.width, c.height);
        // The access object is a local of this loop turn and only its address is installed, so
        // each turn sets its own before projecting and null is set after the loop.
        setDisplaySizeAccess(c.withDisplay ? &display : nullptr);
        Matrix4x4 moved;
        moved.setTranslate(Vector3{5.0f, 6.0f, 7.0f});
        device->setViewMatrix(&moved);

        setScreenPixelProjection(*device);

        int32_t viewport[4];
        device->getViewport(viewport);
        EXPECT_EQ(viewport[0], 0);
        EXPECT_EQ(viewport[1], 0);
        EXPECT_EQ(viewport[2], c.width);
        EXPECT_EQ(viewport[3], c.height);
        const Vector3 origin = toClip(*device, 0.0f, 0.0f);
        // For 300 by 200, pixel (0, 0) lands on (-1, -1) and (300, 200) on (1, 1).
        const Vector3 corner = toClip(*device, float(c.width), float(c.height));
        EXPECT_FLOAT_EQ(origin.x, -1.0f) << c.width;
        EXPECT_FLOAT_EQ(origin.y, -1.0f) << "the bottom row is y 0";
        EXPECT_FLOAT_EQ(corner.x, 1.0f);
        EXPECT_FLOAT_EQ(corner.y, 1.0f);
        const Matrix4x4 identity = Matrix4x4::identity();
        for (int i = 0; i < 16; ++i) EXPECT_EQ((*device->getViewMatrix())[i], identity[i]) << "the view is reset";
    }
    setDisplaySizeAccess(nullptr);
    device->deletingDestructor(1);
}

}  // namespace
}  // namespace engine
