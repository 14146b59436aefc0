#pragma once
// The three built-in cube-map shaders as fixture GLSL for the OpenGL device:
// the blend mixes two cubes, the filter averages five taps of the source
// level around each direction, the copy reads one level at a level of
// detail. Each face quad hands its corner directions in as texture
// coordinates. Shared by the cube-map golden tests and benchmark; the caller
// has started the blit world (lighting/gl/GlBlitFixture.h).

#include <cstring>
#include <vector>

#include "gfx/textures/images/TextureFormat.h"
#include "gfx/textures/targets/RenderTargetTexture.h"
#include "lighting/gl/GlBlitFixture.h"
#include "render/cubemaps/CubemapFiltering.h"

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

constexpr int32_t kFloatProperty = 2;
constexpr int32_t kTextureProperty = 4;

constexpr const char kFaceVertex[] = R"(#version 450
out gl_PerVertex { vec4 gl_Position; };
layout(location = 0) in vec3 position;
layout(location = 3) in vec3 direction;
layout(location = 0) out vec3 toSample;
void main() {
    toSample = direction;
    gl_Position = vec4(position.xy * 2.0 - 1.0, 0.0, 1.0);
}
)";

constexpr const char kBlendFragment[] = R"(#version 450
layout(location = 0) in vec3 toSample;
layout(binding = 0) uniform samplerCube engCubeBlendFirst;
layout(binding = 1) uniform samplerCube engCubeBlendSecond;
layout(location = 0) uniform float engCubeBlendFactor;
layout(location = 0) out vec4 result;
void main() {
    result = mix(texture(engCubeBlendSecond, toSample), texture(engCubeBlendFirst, toSample), engCubeBlendFactor);
}
)";

constexpr const char kFilterFragment[] = R"(#version 450
layout(location = 0) in vec3 toSample;
layout(binding = 0) uniform samplerCube engCubeSource;
layout(location = 0) uniform float engCubeSourceMip;
layout(location = 1) uniform float engCubeTexelSize;
layout(location = 0) out vec4 result;
void main() {
    vec3 d = normalize(toSample);
    vec3 up = abs(d.y) < 0.99 ? vec3(0.0, 1.0, 0.0) : vec3(1.0, 0.0, 0.0);
    vec3 t = normalize(cross(up, d)) * engCubeTexelSize;
    vec3 b = cross(d, t);
    float lod = engCubeSourceMip;
    result = (textureLod(engCubeSource, d, lod) + textureLod(engCubeSource, d + t, lod) +
              textureLod(engCubeSource, d - t, lod) + textureLod(engCubeSource, d + b, lod) +
              textureLod(engCubeSource, d - b, lod)) * 0.2;
}
)";

constexpr const char kCopyFragment[] = R"(#version 450
layout(location = 0) in vec3 toSample;
layout(binding = 0) uniform samplerCube engCubeSource;
layout(location = 0) uniform float engCubeSourceMip;
layout(location = 0) out vec4 result;
void main() { result = textureLod(engCubeSource, toSample, engCubeSourceMip); }
)";

inline void addProperty(StoredShaderForm& form, const char* name, int32_t type) {
    PropertyDescriptionRecord& property = form.parsedForm.properties.emplace_back();
    property.name = name;
    property.type = type;
    if (type == kTextureProperty) {
        property.defaultTextureName = "black";
        property.defaultTextureDimension = kTextureDimensionCube;
    }
}

inline BlobMember floatMember(const char* name, int32_t location) {
    BlobMember m;
    m.name = name;
    m.rows = 1;
    m.columns = 1;
    m.isMatrix = 0;
    m.location = location;
    return m;
}

// A one-pass shader over the face quad, listed under its built-in name.
inline ShaderAsset* loadFaceShader(const char* name, const char* fragment, const std::vector<const char*>& textures,
                                   const std::vector<const char*>& floats) {
    StoredShaderForm form;
    for (const char* texture : textures) addProperty(form, texture, kTextureProperty);
    for (const char* value : floats) addProperty(form, value, kFloatProperty);
    PassRecord& pass = form.parsedForm.subShaders.emplace_back().passes.emplace_back();
    pass.stateBlock.tags.set(kTagMode, tagNameToId("Always"));
    pass.stateBlock.cullMode = {0, kNoPropertyId};
    addGlslStage(pass, 1, kGlslVertexProgramType, 0);
    addGlslStage(pass, 2, kGlslFragmentProgramType, 1);
    CompiledProgramBlobFields vertexFields;
    vertexFields.programType = kGlslVertexProgramType;
    vertexFields.channelBindings = {{kChannelPosition, 0}, {kChannelUV0, 3}};
    CompiledProgramBlobFields fragmentFields;
    fragmentFields.programType = kGlslFragmentProgramType;
    for (size_t i = 0; i < textures.size(); ++i) {
        fragmentFields.resources.push_back({textures[i], kProgramResourceTexture, static_cast<int32_t>(i),
                                            blobTextureWord(-1, kTextureDimensionCube)});
    }
    std::vector<BlobMember> members;
    for (size_t i = 0; i < floats.size(); ++i) members.push_back(floatMember(floats[i], static_cast<int32_t>(i)));
    if (!members.empty()) fragmentFields.constantBuffers.push_back(BlobConstantBuffer{"", 0, members});
    const ProgramSetBlobs set{kGlslProgramSetType,
                             {glslProgramBlob(vertexFields, kFaceVertex), glslProgramBlob(fragmentFields, fragment)}};
    auto* shader = static_cast<ShaderAsset*>(
        createObjectOfClass(ShaderAsset::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
    blitgl::readShader(shader, storedShaderBytes(name, form, {set}));
    shader->finishSetup(kSetupAfterLoad);
    auto* registry = static_cast<ShaderNameRegistry*>(getGlobalManager(4));  // the shader name registry's slot
    if (registry != nullptr) registry->setShaderName(shader->getInstanceId(), name);
    return shader;
}

inline void loadCubemapShaders() {
    loadFaceShader(kCubemapBlendShaderName, kBlendFragment, {kCubemapBlendFirstProperty, kCubemapBlendSecondProperty},
                   {kCubemapBlendFactorProperty});
    loadFaceShader(kCubemapFilterShaderName, kFilterFragment, {kCubemapSourceProperty},
                   {kCubemapSourceMipProperty, kCubemapTexelSizeProperty});
    loadFaceShader(kCubemapCopyShaderName, kCopyFragment, {kCubemapSourceProperty}, {kCubemapSourceMipProperty});
}

}  // namespace engine::cubegl
