#pragma once
// The faces of a cube render texture read back into one golden image, and the
// vertex stage of the passes that sample a cube per pixel, for the OpenGL
// golden tests of cubes (test targets only: golden images need the golden
// folders' definitions).

#include <cstring>
#include <vector>

#include "gfx/device/GraphicsDevice.h"
#include "gfx/textures/RenderTargetBinding.h"
#include "gfx/textures/images/TextureFormat.h"
#include "gfx/textures/targets/RenderTargetTexture.h"
#include "support/GoldenImage.h"

namespace engine::cubegl {

// Two triangles over the whole viewport from six vertices without inputs
// (drawProcedural(0, 6, 1)); the fragment stage works from gl_FragCoord.
constexpr const char kViewportVertex[] = R"(#version 450
out gl_PerVertex { vec4 gl_Position; };
const vec2 corners[6] = vec2[](vec2(-1, -1), vec2(1, -1), vec2(1, 1), vec2(-1, -1), vec2(1, 1), vec2(-1, 1));
void main() { gl_Position = vec4(corners[gl_VertexID % 6], 0.0, 1.0); }
)";

// The six faces of one level (size x size) of a cube render texture in face
// order, side by side, from row `top` of an image 6 x `size` texels wide.
inline void readCubeFaces(GraphicsDevice& device, RenderTargetTexture* texture, int32_t level, int32_t size,
                          int32_t top, golden::Image& image) {
    std::vector<uint8_t> face(size_t(size) * size * 4);
    for (int32_t f = 0; f < 6; ++f) {
        setActiveRenderTarget(texture, level, f, 0, 0);
        DeviceImage pixels;
        pixels.pixels = face.data();
        pixels.width = size;
        pixels.height = size;
        pixels.rowBytes = size * 4;
        pixels.format = kTexFormatRGBA32;
        EXPECT_TRUE(device.readPixels(pixels, 0, 0, size, size, 0, 0));
        for (int32_t y = 0; y < size; ++y) {
            std::memcpy(image.rgba.data() + (size_t(top + y) * image.width + size_t(f) * size) * 4,
                        face.data() + size_t(y) * size * 4, size_t(size) * 4);
        }
    }
}

}  // namespace engine::cubegl
