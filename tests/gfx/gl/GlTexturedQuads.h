#pragma once
// Textured quads drawn on the OpenGL test device by shaders the tools' shader
// writer gives: a quad's vertex stage (a rectangle in clip space from
// _Rect), a fragment stage that samples one texture, the shader asset made
// of the two, and the drawing of a list of quads into a square target read
// back as a golden image.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "gfx/device/ShaderPassContext.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/device/properties/PropertyTable.h"
#include "gfx/device/shaders/CompiledProgramBlob.h"
#include "gfx/device/shaders/GpuProgram.h"
#include "gfx/device/shaders/ShaderAsset.h"
#include "gfx/device/shaders/ShaderPass.h"
#include "gfx/device/shaders/ShaderRuntime.h"
#include "gfx/device/shaders/TagRegistry.h"
#include "gfx/gl/GlDevice.h"
#include "gfx/textures/TextureBase.h"
#include "math/Vector4.h"
#include "objects/entities/EntityTransferTestHelpers.h"
#include "objects/model/ObjectRegistry.h"
#include "shaders/CompiledProgramBlobWriter.h"
#include "shaders/StoredShaderWriter.h"
#include "support/GoldenImage.h"

namespace engine::test {

// A quad from the vertex index: _Rect holds its lower-left corner and size in
// clip space; uv runs 0..1 over it.
constexpr const char kQuadVertex[] = R"(#version 450
out gl_PerVertex { vec4 gl_Position; };
layout(location = 0) uniform vec4 _Rect;
layout(location = 0) out vec2 uv;
const vec2 corners[6] = vec2[](vec2(0, 0), vec2(1, 0), vec2(1, 1), vec2(0, 0), vec2(1, 1), vec2(0, 1));
void main() {
    uv = corners[gl_VertexID % 6];
    gl_Position = vec4(_Rect.xy + uv * _Rect.zw, 0.0, 1.0);
}
)";

// _MainTex over the part of it that _UvRect (offset, scale) names.
constexpr const char kFlatFragment[] = R"(#version 450
layout(location = 0) in vec2 uv;
layout(location = 1) uniform vec4 _UvRect;
layout(binding = 0) uniform sampler2D _MainTex;
layout(location = 0) out vec4 result;
void main() { result = texture(_MainTex, _UvRect.xy + uv * _UvRect.zw); }
)";

struct Quad {
    Vector4 rect;   // clip space: x, y, width, height
    Vector4 value;  // the fragment stage's vector, e.g. _UvRect
};

inline BlobMember quadVectorMember(const char* name, int32_t location) {
    BlobMember member;
    member.name = name;
    member.columns = 4;
    member.location = location;
    return member;
}

// One pass of mode Always: the quad's vertex stage and `fragment`, whose
// vector `valueName` sits at location 1 and whose texture `textureName` of
// the dimension is bound to unit 0. Needs the shader registries and services.
inline ShaderAsset* loadQuadShader(const char* name, const char* fragment, const char* valueName, int32_t dimension,
                                   const char* textureName) {
    StoredShaderForm form;
    PassRecord& pass = form.parsedForm.subShaders.emplace_back().passes.emplace_back();
    pass.stateBlock.tags.set(kTagMode, tagNameToId("Always"));
    pass.stateBlock.cullMode = {0, kNoPropertyId};
    addGlslStage(pass, 1, kGlslVertexProgramType, 0);
    addGlslStage(pass, 2, kGlslFragmentProgramType, 1);

    CompiledProgramBlobFields vertexFields;
    vertexFields.programType = kGlslVertexProgramType;
    vertexFields.constantBuffers.emplace_back().members.push_back(quadVectorMember("_Rect", 0));
    CompiledProgramBlobFields fragmentFields;
    fragmentFields.programType = kGlslFragmentProgramType;
    fragmentFields.constantBuffers.emplace_back().members.push_back(quadVectorMember(valueName, 1));
    fragmentFields.resources.push_back({textureName, kProgramResourceTexture, 0, blobTextureWord(-1, dimension)});

    form.parsedForm.name.assign(name, std::char_traits<char>::length(name));
    const ProgramSetBlobs set{kGlslProgramSetType,
                              {glslProgramBlob(vertexFields, kQuadVertex), glslProgramBlob(fragmentFields, fragment)}};
    auto* shader = static_cast<ShaderAsset*>(
        createObjectOfClass(ShaderAsset::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
    readStreamed(shader, storedShaderBytes(name, form, {set}), 0, false);
    shader->finishSetup(kSetupAfterLoad);
    EXPECT_TRUE(shader->isSupported()) << name;
    return shader;
}

// Clears a size x size target to dark blue and draws each quad with its
// texture, the values set in the pass's property table as a material would.
inline golden::Image drawTexturedQuads(GlDevice* device, int32_t size, ShaderAsset* shader, const char* textureName,
                                       const char* valueName,
                                       const std::vector<std::pair<const TextureBase*, Quad>>& quads) {
    const int32_t viewport[4] = {0, 0, size, size};
    device->setViewport(viewport);
    const float clear[4] = {0.0f, 0.0f, 0.25f, 1.0f};
    device->clear(kClearAll, clear, kClearDepthFar, 0);
    SubShaderRuntime* subShader = shader->runtimeData()->activeSubShaderRuntime();
    EXPECT_NE(subShader, nullptr);
    if (subShader == nullptr) return {};
    ShaderPassContext context;
    for (const auto& [texture, quad] : quads) {
        PropertyTable* properties = shader->createDefaultPropertyTable(kMemShaderRuntime);
        properties->setVector(propertyIdOf("_Rect"), quad.rect, 0);
        properties->setVector(propertyIdOf(valueName), quad.value, 0);
        properties->setTextureById(propertyIdOf(textureName), texture->getTextureId(), texture->getDimensionKind(), 0);
        for (ShaderPass* pass : subShader->passes) {
            GpuProgram* programs[kProgramStageCount] = {};
            pass->apply(0, properties, context, shader, nullptr, programs);
            device->drawProcedural(0, 6, 1);
        }
        properties->release(kMemShaderRuntime);
    }
    golden::Image image;
    image.width = size;
    image.height = size;
    image.rgba.assign(size_t(size) * size * 4, 0);
    EXPECT_TRUE(device->readBackForScreenshot(0, 0, size, size, image.rgba.data()));
    device->setGpuPrograms(nullptr, nullptr, nullptr);
    return image;
}

}  // namespace engine::test
