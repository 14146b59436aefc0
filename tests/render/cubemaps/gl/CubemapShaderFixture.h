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

namespace engine::cubegl {

// Face `face` of the cube target (size x size, rows bottom first) into the
// image at column block `column`, row block `row`.
inline bool readCubeFace(GraphicsDevice& device, RenderTargetTexture* cube, int32_t face, int32_t size,
                         std::vector<uint8_t>& image, int32_t imageWidth, int32_t column, int32_t row) {
    std::vector<uint8_t> pixels(size_t(size) * size_t(size) * 4);
    setActiveRenderTarget(cube, 0, face, 0, 0);
    DeviceImage read;
    read.pixels = pixels.data();
    read.width = size;
    read.height = size;
    read.rowBytes = size * 4;
    read.format = kTexFormatRGBA32;
    if (!device.readPixels(read, 0, 0, size, size, 0, 0)) return false;
    for (int32_t y = 0; y < size; ++y) {
        std::memcpy(image.data() + (size_t(row * size + y) * size_t(imageWidth) + size_t(column * size)) * 4,
                    pixels.data() + size_t(y) * size_t(size) * 4, size_t(size) * 4);
    }
    return true;
}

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

}  // namespace engine::cubegl
