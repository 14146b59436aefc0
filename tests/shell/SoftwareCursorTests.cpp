#include "shell/SoftwareCursor.h"

#include <gtest/gtest.h>

#include "app/display/DefaultCursor.h"
#include "math/ColorSpace.h"

namespace engine {
namespace {

TEST(SoftwareCursor, TheRectangleHangsFromThePointerLessTheHotspot) {
    struct Row {
        float pointer[2];
        float hotspot[2];
        float expected[2];
    };
    const Row rows[] = {
        {{100.0f, 200.0f}, {0.0f, 0.0f}, {100.0f, 200.0f}},
        // The hotspot counts down from the top-left corner: the image moves left and up.
        {{100.0f, 200.0f}, {4.0f, 6.0f}, {96.0f, 206.0f}},
        // Whole pixels, cut toward 0 on either side of it.
        {{10.7f, 20.6f}, {0.5f, 0.2f}, {10.0f, 20.0f}},
        {{0.3f, -5.0f}, {2.0f, 1.5f}, {-1.0f, -3.0f}},
    };
    for (const Row& row : rows) {
        float rect[4];
        softwareCursorRect(row.pointer, row.hotspot, 32, 16, rect);
        EXPECT_EQ(rect[0], row.expected[0]);
        EXPECT_EQ(rect[1], row.expected[1]);
        EXPECT_EQ(rect[2], 32.0f);
        EXPECT_EQ(rect[3], -16.0f) << "it extends downwards";
    }
    // The GUI shader doubles the colour: the cursor draws its texture as it is.
    EXPECT_EQ(floatToByteRounded(kSoftwareCursorColour), 128);
}

TEST(SoftwareCursor, TheDefaultCursorKeepsWhatItLastReceived) {
    float hotspot[2] = {-1, -1};
    setDefaultCursor(nullptr, 3.0f, 7.0f);
    getSoftwareCursorHotspot(hotspot);
    EXPECT_EQ(getSoftwareCursorTexture(), nullptr);
    EXPECT_EQ(hotspot[0], 3.0f);
    EXPECT_EQ(hotspot[1], 7.0f);
    // Nothing to draw without a texture, whatever else is there.
    drawSoftwareCursor();
}

}  // namespace
}  // namespace engine
