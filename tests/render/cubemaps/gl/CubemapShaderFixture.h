#pragma once
// The three built-in cube-map shaders (the sample data's, tools/shaders/
// CubemapShaders.h) loaded on the OpenGL device and listed by name. Shared by
// the cube-map golden tests and benchmark; the caller has started the blit
// world (lighting/gl/GlBlitFixture.h).

#include <cstring>
#include <vector>

#include "gfx/textures/images/TextureFormat.h"
#include "gfx/textures/targets/RenderTargetTexture.h"
#include "lighting/gl/GlBlitFixture.h"
#include "render/cubemaps/CubemapFiltering.h"
#include "shaders/CubemapShaders.h"
#include "support/GoldenImage.h"

namespace engine::cubegl {

// The built-in shader of the kind, listed under its name.
inline ShaderAsset* loadFaceShader(CubemapShaderKind kind) {
    auto* shader = static_cast<ShaderAsset*>(
        createObjectOfClass(ShaderAsset::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
    blitgl::readShader(shader, cubemapShaderBytes(kind));
    shader->finishSetup(kSetupAfterLoad);
    auto* registry = static_cast<ShaderNameRegistry*>(getGlobalManager(4));  // the shader name registry's slot
    if (registry != nullptr) registry->setShaderName(shader->getInstanceId(), cubemapShaderName(kind));
    return shader;
}

inline void loadCubemapShaders() {
    for (CubemapShaderKind kind : {CubemapShaderKind::Blend, CubemapShaderKind::Filter, CubemapShaderKind::Copy})
        loadFaceShader(kind);
}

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
