#pragma once
// The three built-in cube-map shaders (the sample data's, tools/shaders/
// CubemapShaders.h) loaded on the OpenGL device and listed by name. Shared by
// the cube-map golden tests and benchmark; the caller has started the blit
// world (lighting/gl/GlBlitFixture.h).

#include <vector>

#include "gfx/cubemaps/CubemapFiltering.h"
#include "lighting/gl/GlBlitFixture.h"
#include "shaders/CubemapShaders.h"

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

}  // namespace engine::cubegl
