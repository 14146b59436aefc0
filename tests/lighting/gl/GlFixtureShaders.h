#pragma once
// What the golden tests that draw through their own one-pass GLSL shaders
// share (with the blit world of GlBlitFixture.h started): the shader, read
// from its stored form and set up, with engObjectToClip at uniform location
// 0 and optionally one 2D texture property, and the read-back of a square
// render target's pixels.

#include <utility>
#include <vector>

#include "gfx/device/shaders/CompiledProgramBlob.h"
#include "gfx/textures/images/TextureFormat.h"
#include "lighting/gl/GlBlitFixture.h"
#include "objects/entities/GameEntity.h"
#include "objects/transform/TransformComponent.h"
#include "support/GoldenImage.h"

namespace engine::blitgl {

// A vertex program for position (0), colour (2) and texture coordinate (3)
// through engObjectToClip, handing on the colour and the coordinate.
constexpr const char kPositionColourUvVertex[] = R"(#version 450
out gl_PerVertex { vec4 gl_Position; };
layout(location = 0) in vec3 position;
layout(location = 2) in vec4 colour;
layout(location = 3) in vec2 texcoord;
layout(location = 0) uniform mat4 engObjectToClip;
layout(location = 0) out vec4 tint;
layout(location = 1) out vec2 uv;
void main() {
    tint = colour;
    uv = texcoord;
    gl_Position = engObjectToClip * vec4(position, 1.0);
}
)";

// Always drawn, no culling. `texture` names the fragment program's 2D
// sampler at binding 0 (white by default), or null for none.
inline ShaderAsset* loadFixtureShader(const char* name, const char* vertex, const char* fragment,
                                      std::vector<std::pair<int32_t, int32_t>> channelBindings,
                                      const char* texture) {
    StoredShaderForm form;
    if (texture != nullptr) {
        PropertyDescriptionRecord& property = form.parsedForm.properties.emplace_back();
        property.name = texture;
        property.type = 4;
        property.defaultTextureName = "white";
        property.defaultTextureDimension = kTextureDimension2D;
    }
    PassRecord& pass = form.parsedForm.subShaders.emplace_back().passes.emplace_back();
    pass.stateBlock.tags.set(kTagMode, tagNameToId("Always"));
    pass.stateBlock.cullMode = {0, kNoPropertyId};
    addGlslStage(pass, 1, kGlslVertexProgramType, 0);
    addGlslStage(pass, 2, kGlslFragmentProgramType, 1);
    CompiledProgramBlobFields vertexFields;
    vertexFields.programType = kGlslVertexProgramType;
    vertexFields.channelBindings = std::move(channelBindings);
    BlobMember matrix;
    matrix.name = "engObjectToClip";
    matrix.rows = 4;
    matrix.columns = 4;
    matrix.isMatrix = 1;
    matrix.location = 0;
    vertexFields.constantBuffers.push_back(BlobConstantBuffer{"", 0, {matrix}});
    CompiledProgramBlobFields fragmentFields;
    fragmentFields.programType = kGlslFragmentProgramType;
    if (texture != nullptr) {
        fragmentFields.resources.push_back(
            {texture, kProgramResourceTexture, 0, blobTextureWord(-1, kTextureDimension2D)});
    }
    const ProgramSetBlobs set{kGlslProgramSetType,
                             {glslProgramBlob(vertexFields, vertex), glslProgramBlob(fragmentFields, fragment)}};
    auto* shader = static_cast<ShaderAsset*>(
        createObjectOfClass(ShaderAsset::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
    readShader(shader, storedShaderBytes(name, form, {set}));
    shader->finishSetup(kSetupAfterLoad);
    return shader;
}

// A uniform of a fixture program's default constant buffer: a 4 x 4 matrix
// or a four-float vector at a location.
inline BlobMember blobMember(const char* name, int32_t location, bool matrix) {
    BlobMember m;
    m.name = name;
    m.rows = matrix ? 4 : 1;
    m.columns = 4;
    m.isMatrix = matrix ? 1 : 0;
    m.location = location;
    return m;
}

// One position-only pass of fixture GLSL in mode "Always", no culling, depth
// "less or equal": the vertex and fragment uniforms at their locations, an
// optional 2D texture property sampled at binding 0 (white by default), an
// optional vector property (1, 1, 1, 1 by default). A multiplying pass blends
// destination colour x zero over the target and writes no depth.
struct OnePassShaderSource {
    const char* name;
    const char* vertexSource;
    const char* fragmentSource;
    std::vector<BlobMember> vertexUniforms;
    std::vector<BlobMember> fragmentUniforms;
    const char* texture = nullptr;
    const char* vectorProperty = nullptr;
    bool multiply = false;
};

inline ShaderAsset* loadOnePassShader(const OnePassShaderSource& source) {
    // Pass-state values: depth "less or equal", blend factors zero and destination colour.
    constexpr float kLessOrEqual = 4.0f;
    constexpr float kBlendZero = 0.0f;
    constexpr float kBlendDestinationColor = 2.0f;
    StoredShaderForm form;
    if (source.texture != nullptr) {
        PropertyDescriptionRecord& texture = form.parsedForm.properties.emplace_back();
        texture.name = source.texture;
        texture.type = 4;
        texture.defaultTextureName = "white";
        texture.defaultTextureDimension = kTextureDimension2D;
    }
    if (source.vectorProperty != nullptr) {
        PropertyDescriptionRecord& vector = form.parsedForm.properties.emplace_back();
        vector.name = source.vectorProperty;
        vector.type = 0;
        for (float& value : vector.defaultValue) value = 1.0f;
    }
    PassRecord& pass = form.parsedForm.subShaders.emplace_back().passes.emplace_back();
    pass.stateBlock.tags.set(kTagMode, tagNameToId("Always"));
    pass.stateBlock.cullMode = {0, kNoPropertyId};
    pass.stateBlock.depthCompare = {kLessOrEqual, kNoPropertyId};
    pass.stateBlock.depthWrite = {source.multiply ? 0.0f : 1.0f, kNoPropertyId};
    if (source.multiply) {
        BlendTargetState& blend = pass.stateBlock.blendTargets[0];
        blend.srcColorFactor = blend.srcAlphaFactor = {kBlendDestinationColor, kNoPropertyId};
        blend.dstColorFactor = blend.dstAlphaFactor = {kBlendZero, kNoPropertyId};
    }
    addGlslStage(pass, 1, kGlslVertexProgramType, 0);
    addGlslStage(pass, 2, kGlslFragmentProgramType, 1);
    CompiledProgramBlobFields vertexFields;
    vertexFields.programType = kGlslVertexProgramType;
    vertexFields.channelBindings.push_back({kChannelPosition, 0});
    vertexFields.constantBuffers.push_back(BlobConstantBuffer{"", 0, source.vertexUniforms});
    CompiledProgramBlobFields fragmentFields;
    fragmentFields.programType = kGlslFragmentProgramType;
    if (!source.fragmentUniforms.empty()) {
        fragmentFields.constantBuffers.push_back(BlobConstantBuffer{"", 0, source.fragmentUniforms});
    }
    if (source.texture != nullptr) {
        fragmentFields.resources.push_back(
            {source.texture, kProgramResourceTexture, 0, blobTextureWord(-1, kTextureDimension2D)});
    }
    const ProgramSetBlobs set{kGlslProgramSetType, {glslProgramBlob(vertexFields, source.vertexSource),
                                                   glslProgramBlob(fragmentFields, source.fragmentSource)}};
    auto* shader = static_cast<ShaderAsset*>(
        createObjectOfClass(ShaderAsset::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
    readShader(shader, storedShaderBytes(source.name, form, {set}));
    shader->finishSetup(kSetupAfterLoad);
    return shader;
}

// An active entity with a transform in a hierarchy of its own, at a point.
inline TransformComponent* makeRootTransform(const Vector3& position) {
    auto* entity = static_cast<GameEntity*>(
        createObjectOfClass(GameEntity::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
    auto* transform = static_cast<TransformComponent*>(
        createObjectOfClass(TransformComponent::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
    transform->resetToDefaults();
    entity->addComponentRaw(transform);
    entity->setActiveFlag(true);
    transform->rebuildHierarchy();
    transform->setLocalPosition(position);
    return transform;
}

// The bound render target's size x size pixels, bottom row first.
inline golden::Image readSquareTarget(GlDevice& device, int32_t size) {
    golden::Image image;
    image.width = size;
    image.height = size;
    image.rgba.assign(size_t(size) * size * 4, 0);
    DeviceImage pixels;
    pixels.pixels = image.rgba.data();
    pixels.width = size;
    pixels.height = size;
    pixels.rowBytes = size * 4;
    pixels.format = kTexFormatRGBA32;
    if (!device.readPixels(pixels, 0, 0, size, size, 0, 0)) image.rgba.clear();
    return image;
}

}  // namespace engine::blitgl
