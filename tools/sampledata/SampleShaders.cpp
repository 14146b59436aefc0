#include "sampledata/SampleShaders.h"

#include <string>
#include <vector>

#include "gfx/device/DeviceTypes.h"
#include "gfx/device/VertexLayoutDesc.h"
#include "gfx/device/shaders/CompiledProgramBlob.h"
#include "gfx/device/shaders/TagRegistry.h"
#include "loading/BuiltinResourceNames.h"
#include "objectfiles/ObjectFileWriter.h"
#include "objects/model/ClassIds.h"
#include "render/ScreenTextureDrawing.h"
#include "shaders/StoredShaderWriter.h"
#include "shell/splash/SplashScreen.h"

namespace engine::tools {

namespace {

// The local ids of BuiltinResources.inc.
constexpr int64_t kFallbackShaderLocalId = 17;
constexpr int64_t kClearQuadShaderLocalId = 68;

// Render-state numbers of the devices' tables.
constexpr float kCompareAlways = 8;
constexpr float kCompareLessEqual = 4;
constexpr float kStencilReplace = 2;
constexpr float kCullOff = 0;
// The property-description type of a texture.
constexpr int32_t kTextureProperty = 4;

constexpr const char kFallbackVertex[] = R"(#version 450
layout(location = 0) in vec4 inPosition;
layout(location = 0) uniform mat4 engObjectToWorld;
layout(location = 4) uniform mat4 engMatrixViewProjection;
out gl_PerVertex { vec4 gl_Position; };
void main() { gl_Position = engMatrixViewProjection * (engObjectToWorld * inPosition); }
)";

constexpr const char kFallbackFragment[] = R"(#version 450
layout(location = 0) out vec4 outColor;
void main() { outColor = vec4(1.0, 0.0, 1.0, 1.0); }
)";

// The clear quad comes over the unit square of the caller's projection; it
// lands on the far plane, so a pass that writes depth leaves 1 there.
constexpr const char kQuadVertex[] = R"(#version 450
layout(location = 0) in vec4 inPosition;
layout(location = 2) in vec4 inColor;
layout(location = 4) uniform mat4 engMatrixViewProjection;
out gl_PerVertex { vec4 gl_Position; };
layout(location = 0) out vec4 color;
void main() {
    color = inColor;
    vec4 position = engMatrixViewProjection * vec4(inPosition.xyz, 1.0);
    gl_Position = vec4(position.xy, position.w, position.w);
}
)";

constexpr const char kQuadFragment[] = R"(#version 450
layout(location = 0) in vec4 color;
layout(location = 0) out vec4 outColor;
void main() { outColor = color; }
)";

constexpr const char kUnlitTexturedVertex[] = R"(#version 450
layout(location = 0) in vec4 inPosition;
layout(location = 3) in vec2 inUv;
layout(location = 0) uniform mat4 engObjectToWorld;
layout(location = 4) uniform mat4 engMatrixViewProjection;
out gl_PerVertex { vec4 gl_Position; };
layout(location = 0) out vec2 uv;
void main() {
    uv = inUv;
    gl_Position = engMatrixViewProjection * (engObjectToWorld * inPosition);
}
)";

constexpr const char kUnlitTexturedFragment[] = R"(#version 450
layout(location = 0) in vec2 uv;
layout(binding = 0) uniform sampler2D _MainTex;
layout(location = 0) out vec4 outColor;
void main() { outColor = texture(_MainTex, uv); }
)";

// The screen quads: the colour arrives halved, so it is doubled here.
constexpr const char kScreenQuadVertex[] = R"(#version 450
layout(location = 0) in vec4 inPosition;
layout(location = 2) in vec4 inColor;
layout(location = 3) in vec2 inUv;
layout(location = 4) uniform mat4 engMatrixViewProjection;
out gl_PerVertex { vec4 gl_Position; };
layout(location = 0) out vec4 color;
layout(location = 1) out vec2 uv;
void main() {
    color = inColor * 2.0;
    uv = inUv;
    gl_Position = engMatrixViewProjection * vec4(inPosition.xyz, 1.0);
}
)";

constexpr const char kScreenQuadFragment[] = R"(#version 450
layout(location = 0) in vec4 color;
layout(location = 1) in vec2 uv;
layout(binding = 0) uniform sampler2D _MainTex;
layout(location = 0) out vec4 outColor;
void main() { outColor = texture(_MainTex, uv) * color; }
)";

constexpr float kBlendSourceAlpha = 5;
constexpr float kBlendOneMinusSourceAlpha = 10;

BlobMember matrix(const char* name, int32_t location) {
    BlobMember member;
    member.name = name;
    member.rows = 4;
    member.columns = 4;
    member.isMatrix = 1;
    member.location = location;
    return member;
}

// A blob whose default block holds the members; the position feeds slot 0.
std::vector<uint8_t> blob(int32_t type, const char* source, std::vector<BlobMember> members) {
    CompiledProgramBlobFields fields;
    fields.programType = type;
    if (type == kGlslVertexProgramType) fields.channelBindings.push_back({0, 0});
    BlobConstantBuffer& defaults = fields.constantBuffers.emplace_back();
    defaults.members = std::move(members);
    return glslProgramBlob(fields, source);
}

// A normal pass of the shader's two programs (blobs 0 and 1).
PassRecord& addPass(SubShaderRecord& subShader, const char* name) {
    PassRecord& pass = subShader.passes.emplace_back();
    pass.stateBlock.name.assign(name, std::char_traits<char>::length(name));
    pass.stateBlock.tags.set(kTagMode, tagNameToId("Always"));
    addGlslStage(pass, 1, kGlslVertexProgramType, 0);
    addGlslStage(pass, 2, kGlslFragmentProgramType, 1);
    return pass;
}

void addFallbackShader(ObjectFileWriter& writer) {
    StoredShaderForm form;
    form.parsedForm.name.assign("Engine/Fallback", 15);
    addPass(form.parsedForm.subShaders.emplace_back(), "Fallback");
    form.parsedForm.subShaders[0].passes[0].stateBlock.depthCompare = {kCompareLessEqual, kNoPropertyId};
    form.parsedForm.subShaders[0].passes[0].stateBlock.depthWrite = {1, kNoPropertyId};
    ProgramSetSpec set{kGlslProgramSetType,
                       {blob(kGlslVertexProgramType, kFallbackVertex,
                             {matrix("engObjectToWorld", 0), matrix("engMatrixViewProjection", 4)}),
                        blob(kGlslFragmentProgramType, kFallbackFragment, {})}};
    form.dependenciesComplete = true;
    addShaderObject(writer, kFallbackShaderLocalId, kBuiltinFallbackShaderName, form, {set});
}

std::vector<uint8_t> clearQuadBytes() {
    StoredShaderForm form;
    form.parsedForm.name.assign("Engine/Clear Quad", 17);
    SubShaderRecord& subShader = form.parsedForm.subShaders.emplace_back();
    const PropertyNameId stencilReference = propertyIdOf("_StencilRef");
    for (int32_t index = 0; index < 8; ++index) {
        const std::string name = "Clear" + std::to_string(index);
        StateBlockRecord& state = addPass(subShader, name.c_str()).stateBlock;
        state.cullMode = {kCullOff, kNoPropertyId};
        state.depthCompare = {kCompareAlways, kNoPropertyId};
        state.blendTargets[0].writeMask = {(index & 1) != 0 ? 15.0f : 0.0f, kNoPropertyId};
        state.depthWrite = {(index & 2) != 0 ? 1.0f : 0.0f, kNoPropertyId};
        if ((index & 4) != 0) {
            state.stencilBothFaces.compare = {kCompareAlways, kNoPropertyId};
            state.stencilBothFaces.passOp = {kStencilReplace, kNoPropertyId};
            state.stencilWriteMask = {255, kNoPropertyId};
            state.stencilReadMask = {255, kNoPropertyId};
            state.stencilReference = {0, stencilReference};
        }
    }
    CompiledProgramBlobFields vertexFields;
    vertexFields.programType = kGlslVertexProgramType;
    vertexFields.channelBindings = {{kChannelPosition, 0}, {kChannelColor, 2}};
    vertexFields.constantBuffers.emplace_back().members = {matrix("engMatrixViewProjection", 4)};
    ProgramSetSpec set{kGlslProgramSetType,
                       {glslProgramBlob(vertexFields, kQuadVertex), blob(kGlslFragmentProgramType, kQuadFragment, {})}};
    form.dependenciesComplete = true;
    return storedShaderBytes(kBuiltinClearQuadShaderName, form, {set});
}

void addClearQuadShader(ObjectFileWriter& writer) {
    writer.addObject(kClearQuadShaderLocalId, writer.addType(kClassIdShaderAsset), clearQuadBytes());
}

}  // namespace

void addUnlitTexturedShader(ObjectFileWriter& writer, int64_t localId) {
    StoredShaderForm form;
    form.parsedForm.name.assign(kUnlitTexturedShaderName, std::char_traits<char>::length(kUnlitTexturedShaderName));
    PropertyDescriptionRecord& texture = form.parsedForm.properties.emplace_back();
    texture.name.assign(kUnlitTexturedTextureName, std::char_traits<char>::length(kUnlitTexturedTextureName));
    texture.type = kTextureProperty;
    texture.defaultTextureDimension = kTextureDimension2D;
    StateBlockRecord& state = addPass(form.parsedForm.subShaders.emplace_back(), "Unlit").stateBlock;
    state.depthCompare = {kCompareLessEqual, kNoPropertyId};
    state.depthWrite = {1, kNoPropertyId};

    CompiledProgramBlobFields vertexFields;
    vertexFields.programType = kGlslVertexProgramType;
    vertexFields.channelBindings = {{kChannelPosition, 0}, {kChannelUV0, 3}};
    vertexFields.constantBuffers.emplace_back().members = {matrix("engObjectToWorld", 0),
                                                            matrix("engMatrixViewProjection", 4)};
    CompiledProgramBlobFields fragmentFields;
    fragmentFields.programType = kGlslFragmentProgramType;
    fragmentFields.constantBuffers.emplace_back();
    fragmentFields.resources.push_back(
        {kUnlitTexturedTextureName, kProgramResourceTexture, 0, blobTextureWord(-1, kTextureDimension2D)});
    ProgramSetSpec set{kGlslProgramSetType, {glslProgramBlob(vertexFields, kUnlitTexturedVertex),
                                             glslProgramBlob(fragmentFields, kUnlitTexturedFragment)}};
    form.dependenciesComplete = true;
    addShaderObject(writer, localId, kUnlitTexturedShaderName, form, {set});
}

namespace {

// One blended pass over what is there, no depth, no culling.
std::vector<uint8_t> screenQuadBytes(const char* name) {
    StoredShaderForm form;
    form.parsedForm.name.assign(name, std::char_traits<char>::length(name));
    PropertyDescriptionRecord& texture = form.parsedForm.properties.emplace_back();
    texture.name.assign("_MainTex", 8);
    texture.type = kTextureProperty;
    texture.defaultTextureDimension = kTextureDimension2D;
    StateBlockRecord& state = addPass(form.parsedForm.subShaders.emplace_back(), "Quad").stateBlock;
    state.cullMode = {kCullOff, kNoPropertyId};
    state.depthCompare = {kCompareAlways, kNoPropertyId};
    state.depthWrite = {0, kNoPropertyId};
    state.blendTargets[0].srcColorFactor = {kBlendSourceAlpha, kNoPropertyId};
    state.blendTargets[0].dstColorFactor = {kBlendOneMinusSourceAlpha, kNoPropertyId};
    state.blendTargets[0].srcAlphaFactor = {kBlendSourceAlpha, kNoPropertyId};
    state.blendTargets[0].dstAlphaFactor = {kBlendOneMinusSourceAlpha, kNoPropertyId};

    CompiledProgramBlobFields vertexFields;
    vertexFields.programType = kGlslVertexProgramType;
    vertexFields.channelBindings = {{kChannelPosition, 0}, {kChannelColor, 2}, {kChannelUV0, 3}};
    vertexFields.constantBuffers.emplace_back().members = {matrix("engMatrixViewProjection", 4)};
    CompiledProgramBlobFields fragmentFields;
    fragmentFields.programType = kGlslFragmentProgramType;
    fragmentFields.constantBuffers.emplace_back();
    fragmentFields.resources.push_back(
        {"_MainTex", kProgramResourceTexture, 0, blobTextureWord(-1, kTextureDimension2D)});
    ProgramSetSpec set{kGlslProgramSetType, {glslProgramBlob(vertexFields, kScreenQuadVertex),
                                             glslProgramBlob(fragmentFields, kScreenQuadFragment)}};
    form.dependenciesComplete = true;
    return storedShaderBytes(name, form, {set});
}

}  // namespace

void addSplashShader(ObjectFileWriter& writer, int64_t localId) {
    writer.addObject(localId, writer.addType(kClassIdShaderAsset), screenQuadBytes(kSplashShaderName));
}

void addGuiTextureShader(ObjectFileWriter& writer, int64_t localId) {
    writer.addObject(localId, writer.addType(kClassIdShaderAsset), screenQuadBytes(kGuiTextureShaderName));
}

std::vector<uint8_t> clearQuadShaderBytes() { return clearQuadBytes(); }
std::vector<uint8_t> guiTextureShaderBytes() { return screenQuadBytes(kGuiTextureShaderName); }

void addBuiltinShaders(ObjectFileWriter& writer) {
    addFallbackShader(writer);
    addClearQuadShader(writer);
}

}  // namespace engine::tools
