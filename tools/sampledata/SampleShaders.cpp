#include "sampledata/SampleShaders.h"

#include <string>
#include <vector>

#include "gfx/device/DeviceTypes.h"
#include "gfx/device/VertexLayoutDesc.h"
#include "gfx/device/shaders/CompiledProgramBlob.h"
#include "gfx/device/shaders/TagRegistry.h"
#include "gi/debug/GIDebugDrawing.h"
#include "lighting/effects/TextureBlitting.h"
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
constexpr float kCullFrontFaces = 1;
constexpr float kCullBackFaces = 2;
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
    ProgramSetBlobs set{kGlslProgramSetType,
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
    ProgramSetBlobs set{kGlslProgramSetType,
                       {glslProgramBlob(vertexFields, kQuadVertex), blob(kGlslFragmentProgramType, kQuadFragment, {})}};
    form.dependenciesComplete = true;
    return storedShaderBytes(kBuiltinClearQuadShaderName, form, {set});
}

void addClearQuadShader(ObjectFileWriter& writer) {
    writer.addObject(kClearQuadShaderLocalId, writer.addType(kClassIdShaderAsset), clearQuadBytes());
}

}  // namespace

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
    state.depthCompare = {kCompareLessEqual, kNoPropertyId};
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
    ProgramSetBlobs set{kGlslProgramSetType, {glslProgramBlob(vertexFields, kScreenQuadVertex),
                                             glslProgramBlob(fragmentFields, kScreenQuadFragment)}};
    form.dependenciesComplete = true;
    return storedShaderBytes(name, form, {set});
}

}  // namespace

namespace {

constexpr float kBlendOne = 1;
constexpr int32_t kColourProperty = 0;
constexpr const char kTransparentQueue[] = "Blended";  // queue 3000

// With TEXTURED defined, UV0 (slot 3) is passed on too.
constexpr const char kLitVertex[] = R"(
layout(location = 0) in vec4 inPosition;
layout(location = 1) in vec3 inNormal;
layout(location = 0) uniform mat4 engObjectToWorld;
layout(location = 4) uniform mat4 engObjectToClip;
out gl_PerVertex { vec4 gl_Position; };
layout(location = 0) out vec3 worldPosition;
layout(location = 1) out vec3 worldNormal;
#ifdef TEXTURED
layout(location = 3) in vec2 inUv;
layout(location = 2) out vec2 uv;
#endif
void main() {
    worldPosition = (engObjectToWorld * inPosition).xyz;
    worldNormal = mat3(engObjectToWorld) * inNormal;
#ifdef TEXTURED
    uv = inUv;
#endif
    gl_Position = engObjectToClip * inPosition;
}
)";

// The light of a pass: w 0 is a direction towards the light, w 1 a position
// whose light fades out at its range (the light matrix maps the range to 1).
// With MAIN_LIGHT defined it is the base pass's main light, always a
// direction (all zero without one), so the position's terms, which a
// software rasteriser would work out for every pixel anyway, are left out.
constexpr const char kLitLightFunction[] = R"(
layout(location = 0) in vec3 worldPosition;
layout(location = 1) in vec3 worldNormal;
layout(location = 0) uniform vec4 _Color;
layout(location = 1) uniform vec4 engMainLightWorldPosition;
layout(location = 2) uniform vec4 engMainLightColor;
#ifndef MAIN_LIGHT
layout(location = 8) uniform mat4 engMatrixWorldToLight;
#endif
layout(location = 0) out vec4 outColor;
vec3 lightOf(vec3 normal) {
#ifdef MAIN_LIGHT
    vec3 towards = engMainLightWorldPosition.xyz;
    float fade = 1.0;
#else
    vec3 towards = engMainLightWorldPosition.xyz - worldPosition * engMainLightWorldPosition.w;
    float fade = 1.0;
    if (engMainLightWorldPosition.w != 0.0) {
        vec3 local = (engMatrixWorldToLight * vec4(worldPosition, 1.0)).xyz;
        float d2 = dot(local, local);
        fade = clamp(1.0 - d2, 0.0, 1.0) / (1.0 + 25.0 * d2);
    }
#endif
    float facing = max(dot(normal, normalize(towards)), 0.0);
    return engMainLightColor.rgb * facing * fade;
}
)";

// What a lit surface reflects: _Color, or _Color times _MainTex at UV0.
constexpr const char kLitPlainSurface[] = R"(
vec4 surface() { return _Color; }
)";
constexpr const char kLitTexturedSurface[] = R"(
layout(location = 2) in vec2 uv;
layout(binding = 0) uniform sampler2D _MainTex;
vec4 surface() { return _Color * texture(_MainTex, uv); }
)";

constexpr const char kLitBaseMain[] = R"(
layout(location = 3) uniform vec4 engAmbientSky;
layout(location = 4) uniform vec4 engAmbientEquator;
layout(location = 5) uniform vec4 engAmbientGround;
float mainLightShadow();
void main() {
    vec3 normal = normalize(worldNormal);
    vec3 ambient = normal.y >= 0.0 ? mix(engAmbientEquator.rgb, engAmbientSky.rgb, normal.y)
                                   : mix(engAmbientEquator.rgb, engAmbientGround.rgb, -normal.y);
    vec4 albedo = surface();
    outColor = vec4(albedo.rgb * (ambient + lightOf(normal) * mainLightShadow()), albedo.a);
}
)";

// The opaque base pass takes the main light's shadow from the screen-space
// mask (on the texture unit after _MainTex's, when there is one); a
// transparent surface is not in the depth the mask was made from. The mask's
// rows run from the bottom of the view up; a camera drawing into a texture
// draws its rows top first (projection x -1), so its window rows are turned
// over to find the mask's.
constexpr const char kLitMaskShadow[] = R"(
layout(binding = SHADOW_UNIT) uniform sampler2D engShadowMapTexture;
layout(location = 6) uniform vec4 engScreenParams;
layout(location = 7) uniform vec4 engProjectionParams;
float mainLightShadow() {
    vec2 screen = gl_FragCoord.xy / engScreenParams.xy;
    if (engProjectionParams.x < 0.0) screen.y = 1.0 - screen.y;
    return texture(engShadowMapTexture, screen).r;
}
)";
constexpr const char kLitNoShadow[] = R"(
float mainLightShadow() { return 1.0; }
)";

constexpr const char kLitAddMain[] = R"(
void main() {
    vec4 albedo = surface();
    outColor = vec4(albedo.rgb * lightOf(normalize(worldNormal)), albedo.a);
}
)";

// The caster applies the light's bias as the shadow-map pass hands it: x a
// depth offset in clip space, divided by w so that a perspective map moves
// its casters by one distance near and far; y 1 where casters in front of the
// map's near plane are flattened onto it (they still shadow what lies behind
// them); z how far a vertex moves back along its normal, in full where the
// surface is edge-on to the light and not at all where it faces the light.
// The caster light is a direction (w 0) or a position (w 1). The camera's
// depth pass draws with this pass too, with the bias all zero; a mesh without
// normals is not moved along them.
constexpr const char kCasterVertex[] = R"(#version 450
layout(location = 0) in vec4 inPosition;
layout(location = 1) in vec3 inNormal;
layout(location = 0) uniform mat4 engObjectToWorld;
layout(location = 4) uniform mat4 engMatrixViewProjection;
layout(location = 8) uniform vec4 engLightShadowBias;
layout(location = 9) uniform vec4 engShadowCasterLight;
out gl_PerVertex { vec4 gl_Position; };
void main() {
    vec4 world = engObjectToWorld * inPosition;
    vec3 normal = mat3(engObjectToWorld) * inNormal;
    float normalLength = length(normal);
    if (engLightShadowBias.z != 0.0 && normalLength > 0.0) {
        normal /= normalLength;
        vec3 towards = engShadowCasterLight.xyz - world.xyz * engShadowCasterLight.w;
        float distance = length(towards);
        float facing = distance > 0.0 ? dot(normal, towards) / distance : 1.0;
        world.xyz -= normal * (engLightShadowBias.z * sqrt(max(1.0 - facing * facing, 0.0)));
    }
    vec4 clip = engMatrixViewProjection * world;
    clip.z += engLightShadowBias.x / clip.w;
    clip.z = mix(clip.z, max(clip.z, 0.0), engLightShadowBias.y);
    gl_Position = clip;
}
)";

constexpr const char kCasterFragment[] = R"(#version 450
void main() {}
)";

constexpr const char kSkyVertex[] = R"(#version 450
layout(location = 0) in vec4 inPosition;
layout(location = 3) in vec3 inDirection;
layout(location = 0) uniform mat4 engObjectToClip;
out gl_PerVertex { vec4 gl_Position; };
layout(location = 0) out vec3 direction;
void main() {
    direction = inDirection;
    // Just inside the far plane, whatever the sky sphere's size.
    vec4 clip = engObjectToClip * inPosition;
    gl_Position = vec4(clip.xy, clip.w * 0.99999, clip.w);
}
)";

constexpr const char kSkyFragment[] = R"(#version 450
layout(location = 0) in vec3 direction;
layout(location = 0) out vec4 outColor;
void main() {
    float up = normalize(direction).y;
    vec3 horizon = vec3(0.78, 0.85, 0.92);
    vec3 colour = up >= 0.0 ? mix(horizon, vec3(0.22, 0.42, 0.78), sqrt(up)) : mix(horizon, vec3(0.3, 0.3, 0.32), -up);
    outColor = vec4(colour, 1.0);
}
)";

BlobMember vector4(const char* name, int32_t location) {
    BlobMember member;
    member.name = name;
    member.rows = 1;
    member.columns = 4;
    member.location = location;
    return member;
}

std::vector<uint8_t> litFragmentBlob(const char* main, bool base, bool shadowed, bool textured) {
    CompiledProgramBlobFields fields;
    fields.programType = kGlslFragmentProgramType;
    std::vector<BlobMember> members = {vector4(kSampleColorPropertyName, 0), vector4("engMainLightWorldPosition", 1),
                                       vector4("engMainLightColor", 2)};
    if (!base) members.push_back(matrix("engMatrixWorldToLight", 8));
    const int32_t shadowUnit = textured ? 1 : 0;
    std::string source = std::string("#version 450\n#define SHADOW_UNIT ") + std::to_string(shadowUnit) + "\n" +
                         (base ? "#define MAIN_LIGHT\n" : "") + kLitLightFunction +
                         (textured ? kLitTexturedSurface : kLitPlainSurface) + main;
    if (textured) {
        fields.resources.push_back(
            {kSampleMainTexturePropertyName, kProgramResourceTexture, 0, blobTextureWord(-1, kTextureDimension2D)});
    }
    if (base) {
        members.push_back(vector4("engAmbientSky", 3));
        members.push_back(vector4("engAmbientEquator", 4));
        members.push_back(vector4("engAmbientGround", 5));
        if (shadowed) {
            members.push_back(vector4("engScreenParams", 6));
            members.push_back(vector4("engProjectionParams", 7));
            fields.resources.push_back({"engShadowMapTexture", kProgramResourceTexture, shadowUnit,
                                        blobTextureWord(-1, kTextureDimension2D)});
        }
        source += shadowed ? kLitMaskShadow : kLitNoShadow;
    }
    fields.constantBuffers.emplace_back().members = std::move(members);
    return glslProgramBlob(fields, source);
}

void setBlend(StateBlockRecord& state, float source, float destination) {
    state.blendTargets[0].srcColorFactor = {source, kNoPropertyId};
    state.blendTargets[0].dstColorFactor = {destination, kNoPropertyId};
    state.blendTargets[0].srcAlphaFactor = {source, kNoPropertyId};
    state.blendTargets[0].dstAlphaFactor = {destination, kNoPropertyId};
}

PassRecord& addModePass(SubShaderRecord& subShader, const char* name, const char* mode, int32_t vertexBlob,
                        int32_t fragmentBlob) {
    PassRecord& pass = subShader.passes.emplace_back();
    pass.stateBlock.name.assign(name, std::char_traits<char>::length(name));
    pass.stateBlock.tags.set(kTagMode, tagNameToId(mode));
    pass.stateBlock.depthCompare = {kCompareLessEqual, kNoPropertyId};
    pass.stateBlock.cullMode = {kCullOff, kNoPropertyId};
    addGlslStage(pass, 1, kGlslVertexProgramType, vertexBlob);
    addGlslStage(pass, 2, kGlslFragmentProgramType, fragmentBlob);
    return pass;
}

// The shadow caster's vertex stage (kCasterVertex).
CompiledProgramBlobFields casterVertexFields() {
    CompiledProgramBlobFields fields;
    fields.programType = kGlslVertexProgramType;
    fields.channelBindings = {{kChannelPosition, 0}, {kChannelNormal, 1}};
    fields.constantBuffers.emplace_back().members = {
        matrix("engObjectToWorld", 0), matrix("engMatrixViewProjection", 4), vector4("engLightShadowBias", 8),
        vector4("engShadowCasterLight", 9)};
    return fields;
}

// One of the lit shaders: opaque or transparent, the opaque one with or without _MainTex.
void addLitShader(ObjectFileWriter& writer, int64_t localId, const char* name, bool transparent, bool textured) {
    StoredShaderForm form;
    form.parsedForm.name.assign(name, std::char_traits<char>::length(name));
    PropertyDescriptionRecord& colour = form.parsedForm.properties.emplace_back();
    colour.name.assign(kSampleColorPropertyName, std::char_traits<char>::length(kSampleColorPropertyName));
    colour.type = kColourProperty;
    for (float& value : colour.defaultValue) value = 1.0f;
    if (textured) {
        PropertyDescriptionRecord& texture = form.parsedForm.properties.emplace_back();
        texture.name.assign(kSampleMainTexturePropertyName,
                            std::char_traits<char>::length(kSampleMainTexturePropertyName));
        texture.type = kTextureProperty;
        texture.defaultTextureDimension = kTextureDimension2D;
    }
    SubShaderRecord& subShader = form.parsedForm.subShaders.emplace_back();
    if (transparent) subShader.tags.set(kTagQueue, tagNameToId(kTransparentQueue));

    // The sample's meshes wind counter-clockwise seen from outside, which the
    // device takes for back faces: culling the faces it calls front drops an
    // opaque surface's inner sides before they are set up and shaded, where
    // the base pass's depth hides them anyway. That holds for every additional
    // light and for the textured (round) surfaces' base pass; the plain base
    // pass keeps both sides, since a pixel on a cube's edge that its outer
    // faces leave uncovered shows an inner face in the sample's pictures.
    // (Without depth writes a transparent surface's far side would blend in as
    // a second layer.)
    StateBlockRecord& base = addModePass(subShader, "Base", "LitBase", 0, 1).stateBlock;
    base.depthWrite = {transparent ? 0.0f : 1.0f, kNoPropertyId};
    if (transparent) {
        setBlend(base, kBlendSourceAlpha, kBlendOneMinusSourceAlpha);
        base.cullMode = {kCullBackFaces, kNoPropertyId};
    } else if (textured) {
        base.cullMode = {kCullFrontFaces, kNoPropertyId};
    }
    StateBlockRecord& add = addModePass(subShader, "Add", "LitAdditive", 0, 2).stateBlock;
    add.depthWrite = {0, kNoPropertyId};
    setBlend(add, transparent ? kBlendSourceAlpha : kBlendOne, kBlendOne);
    add.cullMode = {transparent ? kCullBackFaces : kCullFrontFaces, kNoPropertyId};
    if (!transparent) {
        StateBlockRecord& caster = addModePass(subShader, "Caster", "ShadowCaster", 3, 4).stateBlock;
        caster.depthWrite = {1, kNoPropertyId};
        // A round caster's inner sides lie behind its outer ones from the
        // light too; a cube's edges, moved along their normals by the bias,
        // shape its shadow with both sides, as the sample's pictures hold it.
        if (textured) caster.cullMode = {kCullFrontFaces, kNoPropertyId};
    }

    CompiledProgramBlobFields vertexFields;
    vertexFields.programType = kGlslVertexProgramType;
    vertexFields.channelBindings = {{kChannelPosition, 0}, {kChannelNormal, 1}};
    if (textured) vertexFields.channelBindings.push_back({kChannelUV0, 3});
    vertexFields.constantBuffers.emplace_back().members = {matrix("engObjectToWorld", 0), matrix("engObjectToClip", 4)};
    const CompiledProgramBlobFields casterFields = casterVertexFields();
    ProgramSetBlobs set{kGlslProgramSetType,
                       {glslProgramBlob(vertexFields, std::string("#version 450\n") +
                                                          (textured ? "#define TEXTURED\n" : "") + kLitVertex),
                        litFragmentBlob(kLitBaseMain, true, !transparent, textured),
                        litFragmentBlob(kLitAddMain, false, false, textured), glslProgramBlob(casterFields, kCasterVertex),
                        blob(kGlslFragmentProgramType, kCasterFragment, {})}};
    form.dependenciesComplete = true;
    addShaderObject(writer, localId, name, form, {set});
}

}  // namespace

void addSampleLitShader(ObjectFileWriter& writer, int64_t localId, bool transparent) {
    addLitShader(writer, localId, transparent ? kSampleLitTransparentShaderName : kSampleLitShaderName, transparent,
                 false);
}

void addSampleLitTexturedShader(ObjectFileWriter& writer, int64_t localId) {
    addLitShader(writer, localId, kSampleLitTexturedShaderName, false, true);
}

namespace {

// The GI lit shader's vertex stage: the object's UV0 placed in its system's
// real-time lightmap by the renderer's real-time lightmap scale-offset.
constexpr const char kLitGIVertex[] = R"(#version 450
layout(location = 0) in vec4 inPosition;
layout(location = 1) in vec3 inNormal;
layout(location = 3) in vec2 inUv;
layout(location = 0) uniform mat4 engObjectToWorld;
layout(location = 4) uniform mat4 engObjectToClip;
layout(location = 12) uniform vec4 engDynamicLightmapScaleOffset;
out gl_PerVertex { vec4 gl_Position; };
layout(location = 0) out vec3 worldPosition;
layout(location = 1) out vec3 worldNormal;
layout(location = 2) out vec2 lightmapUv;
void main() {
    worldPosition = (engObjectToWorld * inPosition).xyz;
    worldNormal = mat3(engObjectToWorld) * inNormal;
    lightmapUv = inUv * engDynamicLightmapScaleOffset.xy + engDynamicLightmapScaleOffset.zw;
    gl_Position = engObjectToClip * inPosition;
}
)";

// The indirect light comes from the real-time lightmap in place of the
// gradient ambient; the main light and its shadow as in the plain lit shader.
constexpr const char kLitGIBaseMain[] = R"(
layout(location = 2) in vec2 lightmapUv;
layout(binding = 1) uniform sampler2D engDynamicLightmap;
float mainLightShadow();
void main() {
    vec3 normal = normalize(worldNormal);
    vec4 albedo = surface();
    vec3 indirect = texture(engDynamicLightmap, lightmapUv).rgb;
    outColor = vec4(albedo.rgb * (indirect + lightOf(normal) * mainLightShadow()), albedo.a);
}
)";

// The meta pass: UV0 placed in the atlas by the object's placement (the
// lightmap scale-offset the pass sets) over the unit square the pass's
// orthographic projection maps onto its target; the albedo or the emission
// as the output selection asks.
constexpr const char kMetaVertex[] = R"(#version 450
layout(location = 3) in vec2 inUv;
layout(location = 0) uniform mat4 engMatrixProjection;
layout(location = 4) uniform vec4 engLightmapScaleOffset;
out gl_PerVertex { vec4 gl_Position; };
void main() {
    vec2 placed = inUv * engLightmapScaleOffset.xy + engLightmapScaleOffset.zw;
    gl_Position = engMatrixProjection * vec4(placed, 0.0, 1.0);
}
)";

constexpr const char kMetaFragment[] = R"(#version 450
layout(location = 0) uniform vec4 _Color;
layout(location = 1) uniform vec4 _EmissionColor;
layout(location = 2) uniform vec4 _GIMetaOutput;
layout(location = 0) out vec4 outColor;
void main() {
    vec3 colour = _GIMetaOutput.x * _Color.rgb + _GIMetaOutput.y * _EmissionColor.rgb;
    outColor = vec4(colour, 1.0);
}
)";

}  // namespace

std::vector<uint8_t> sampleLitGIShaderBytes() {
    StoredShaderForm form;
    form.parsedForm.name.assign(kSampleLitGIShaderName, std::char_traits<char>::length(kSampleLitGIShaderName));
    for (const char* name : {kSampleColorPropertyName, kSampleEmissionColorPropertyName}) {
        PropertyDescriptionRecord& colour = form.parsedForm.properties.emplace_back();
        colour.name.assign(name, std::char_traits<char>::length(name));
        colour.type = kColourProperty;
        for (float& value : colour.defaultValue)
            value = name == kSampleColorPropertyName ? 1.0f : 0.0f;
    }
    SubShaderRecord& subShader = form.parsedForm.subShaders.emplace_back();
    addModePass(subShader, "Base", "LitBase", 0, 1).stateBlock.depthWrite = {1, kNoPropertyId};
    StateBlockRecord& add = addModePass(subShader, "Add", "LitAdditive", 0, 2).stateBlock;
    add.depthWrite = {0, kNoPropertyId};
    setBlend(add, kBlendOne, kBlendOne);
    addModePass(subShader, "Caster", "ShadowCaster", 3, 4).stateBlock.depthWrite = {1, kNoPropertyId};
    StateBlockRecord& meta = addModePass(subShader, "Meta", "BakeInput", 5, 6).stateBlock;
    meta.depthCompare = {kCompareAlways, kNoPropertyId};
    meta.depthWrite = {0, kNoPropertyId};

    CompiledProgramBlobFields vertexFields;
    vertexFields.programType = kGlslVertexProgramType;
    vertexFields.channelBindings = {{kChannelPosition, 0}, {kChannelNormal, 1}, {kChannelUV0, 3}};
    vertexFields.constantBuffers.emplace_back().members = {matrix("engObjectToWorld", 0), matrix("engObjectToClip", 4),
                                                           vector4("engDynamicLightmapScaleOffset", 12)};
    CompiledProgramBlobFields baseFields;
    baseFields.programType = kGlslFragmentProgramType;
    baseFields.constantBuffers.emplace_back().members = {
        vector4(kSampleColorPropertyName, 0), vector4("engMainLightWorldPosition", 1), vector4("engMainLightColor", 2),
        matrix("engMatrixWorldToLight", 8), vector4("engScreenParams", 6)};
    baseFields.resources.push_back(
        {"engShadowMapTexture", kProgramResourceTexture, 0, blobTextureWord(-1, kTextureDimension2D)});
    baseFields.resources.push_back(
        {"engDynamicLightmap", kProgramResourceTexture, 1, blobTextureWord(-1, kTextureDimension2D)});
    const std::string baseSource = std::string("#version 450\n#define SHADOW_UNIT 0\n") + kLitLightFunction +
                                   kLitPlainSurface + kLitMaskShadow + kLitGIBaseMain;
    const CompiledProgramBlobFields casterFields = casterVertexFields();
    CompiledProgramBlobFields metaVertexFields;
    metaVertexFields.programType = kGlslVertexProgramType;
    metaVertexFields.channelBindings = {{kChannelUV0, 3}};
    metaVertexFields.constantBuffers.emplace_back().members = {matrix("engMatrixProjection", 0),
                                                               vector4("engLightmapScaleOffset", 4)};
    CompiledProgramBlobFields metaFragmentFields;
    metaFragmentFields.programType = kGlslFragmentProgramType;
    metaFragmentFields.constantBuffers.emplace_back().members = {vector4(kSampleColorPropertyName, 0),
                                                                 vector4(kSampleEmissionColorPropertyName, 1),
                                                                 vector4("_GIMetaOutput", 2)};
    ProgramSetBlobs set{
        kGlslProgramSetType,
        {glslProgramBlob(vertexFields, kLitGIVertex), glslProgramBlob(baseFields, baseSource),
         litFragmentBlob(kLitAddMain, false, false, false), glslProgramBlob(casterFields, kCasterVertex),
         blob(kGlslFragmentProgramType, kCasterFragment, {}), glslProgramBlob(metaVertexFields, kMetaVertex),
         glslProgramBlob(metaFragmentFields, kMetaFragment)}};
    form.dependenciesComplete = true;
    return storedShaderBytes(kSampleLitGIShaderName, form, {set});
}

void addSampleLitGIShader(ObjectFileWriter& writer, int64_t localId) {
    writer.addObject(localId, writer.addType(kClassIdShaderAsset), sampleLitGIShaderBytes());
}

void addSampleSkyShader(ObjectFileWriter& writer, int64_t localId) {
    StoredShaderForm form;
    form.parsedForm.name.assign(kSampleSkyShaderName, std::char_traits<char>::length(kSampleSkyShaderName));
    // Drawn after the opaque queues: only where they left the far plane.
    StateBlockRecord& state = addPass(form.parsedForm.subShaders.emplace_back(), "Sky").stateBlock;
    state.cullMode = {kCullOff, kNoPropertyId};
    state.depthCompare = {kCompareLessEqual, kNoPropertyId};
    state.depthWrite = {0, kNoPropertyId};
    CompiledProgramBlobFields vertexFields;
    vertexFields.programType = kGlslVertexProgramType;
    vertexFields.channelBindings = {{kChannelPosition, 0}, {kChannelUV0, 3}};
    vertexFields.constantBuffers.emplace_back().members = {matrix("engObjectToClip", 0)};
    ProgramSetBlobs set{kGlslProgramSetType, {glslProgramBlob(vertexFields, kSkyVertex),
                                             blob(kGlslFragmentProgramType, kSkyFragment, {})}};
    form.dependenciesComplete = true;
    addShaderObject(writer, localId, kSampleSkyShaderName, form, {set});
}

namespace {

// The copy blits: the source texture over the unit quad the blit draws. The
// quad's third texture coordinate is the slice the array copy reads (0 for a
// plain blit); the flat copy ignores it.
constexpr const char kCopyVertex[] = R"(#version 450
layout(location = 0) in vec3 inPosition;
layout(location = 3) in vec3 inUv;
out gl_PerVertex { vec4 gl_Position; };
layout(location = 0) out vec3 uv;
void main() {
    uv = inUv;
    gl_Position = vec4(inPosition.xy * 2.0 - 1.0, 0.0, 1.0);
}
)";

constexpr const char kCopyFragment[] = R"(#version 450
layout(location = 0) in vec3 uv;
layout(binding = 0) uniform sampler2D engMainTexture;
layout(location = 0) out vec4 outColor;
void main() { outColor = texture(engMainTexture, uv.xy); }
)";

constexpr const char kCopyArrayFragment[] = R"(#version 450
layout(location = 0) in vec3 uv;
layout(binding = 0) uniform sampler2DArray engMainTexture;
layout(location = 0) out vec4 outColor;
void main() { outColor = texture(engMainTexture, uv); }
)";

// A full-screen pass's shader: one texture property (white by default) and
// one pass without culling, depth test or depth writes.
StoredShaderForm screenPassForm(const char* name, const char* texture, const char* pass,
                                int32_t dimension = kTextureDimension2D) {
    StoredShaderForm form;
    form.parsedForm.name.assign(name, std::char_traits<char>::length(name));
    PropertyDescriptionRecord& source = form.parsedForm.properties.emplace_back();
    source.name.assign(texture, std::char_traits<char>::length(texture));
    source.type = kTextureProperty;
    source.defaultTextureName.assign("white", 5);
    source.defaultTextureDimension = dimension;
    StateBlockRecord& state = addPass(form.parsedForm.subShaders.emplace_back(), pass).stateBlock;
    state.cullMode = {kCullOff, kNoPropertyId};
    state.depthCompare = {kCompareAlways, kNoPropertyId};
    state.depthWrite = {0, kNoPropertyId};
    return form;
}

}  // namespace

namespace {

// One of the blits' copy shaders, stored: the source texture of the given
// dimension as engMainTexture over the unit quad.
std::vector<uint8_t> copyShaderBytes(const char* name, int32_t dimension, const char* fragment) {
    StoredShaderForm form = screenPassForm(name, "engMainTexture", "Copy", dimension);
    CompiledProgramBlobFields vertexFields;
    vertexFields.programType = kGlslVertexProgramType;
    vertexFields.channelBindings = {{kChannelPosition, 0}, {kChannelUV0, 3}};
    CompiledProgramBlobFields fragmentFields;
    fragmentFields.programType = kGlslFragmentProgramType;
    fragmentFields.resources.push_back({"engMainTexture", kProgramResourceTexture, 0, blobTextureWord(-1, dimension)});
    ProgramSetBlobs set{kGlslProgramSetType,
                        {glslProgramBlob(vertexFields, kCopyVertex), glslProgramBlob(fragmentFields, fragment)}};
    form.dependenciesComplete = true;
    return storedShaderBytes(name, form, {set});
}

}  // namespace

void addBlitCopyShader(ObjectFileWriter& writer, int64_t localId) {
    writer.addObject(localId, writer.addType(kClassIdShaderAsset),
                     copyShaderBytes(kBlitCopyShaderName, kTextureDimension2D, kCopyFragment));
}

void addBlitCopyArrayShader(ObjectFileWriter& writer, int64_t localId) {
    writer.addObject(localId, writer.addType(kClassIdShaderAsset), blitCopyArrayShaderBytes());
}

std::vector<uint8_t> blitCopyArrayShaderBytes() {
    return copyShaderBytes(kBlitCopyArrayShaderName, kTextureDimension2DArray, kCopyArrayFragment);
}

namespace {

// The screen-space shadow mask of the main directional light: each pixel's
// camera depth, along the quad's view ray (its normal, z the far distance),
// gives the world position, which the cascade whose sphere holds it maps into
// the shadow map for one hardware comparison. 1 is lit, 0 in shadow; beyond
// the last cascade everything is lit. The camera-to-world and world-to-shadow
// maps are affine and the quad is flat on the screen, so the ray is carried
// into world and shadow space per corner: a pixel only scales the ray by its
// eye depth and adds the camera's own position in that space.

// What the vertex stage hands the fragment stage (PASSED is out, then in).
constexpr const char kScreenShadowPassed[] = R"(
layout(location = 0) PASSED vec2 uv;
layout(location = 1) PASSED vec3 worldRay;
layout(location = 2) PASSED vec3 shadowRay0;
layout(location = 3) PASSED vec3 shadowRay1;
layout(location = 4) flat PASSED vec3 eye;
layout(location = 5) flat PASSED vec3 shadowEye0;
layout(location = 6) flat PASSED vec3 shadowEye1;
)";

constexpr const char kScreenShadowVertex[] = R"(
layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec3 inRay;
layout(location = 3) in vec2 inUv;
layout(location = 0) uniform vec4 engProjectionParams;
layout(location = 1) uniform mat4 engMatrixCameraToWorld;
layout(location = 5) uniform mat4 engMatrixWorldToShadow0;
layout(location = 9) uniform mat4 engMatrixWorldToShadow1;
out gl_PerVertex { vec4 gl_Position; };
void main() {
    uv = inUv;
    // The ray per unit of eye depth.
    worldRay = mat3(engMatrixCameraToWorld) * (inRay / engProjectionParams.z);
    shadowRay0 = mat3(engMatrixWorldToShadow0) * worldRay;
    shadowRay1 = mat3(engMatrixWorldToShadow1) * worldRay;
    eye = engMatrixCameraToWorld[3].xyz;
    shadowEye0 = (engMatrixWorldToShadow0 * vec4(eye, 1.0)).xyz;
    shadowEye1 = (engMatrixWorldToShadow1 * vec4(eye, 1.0)).xyz;
    gl_Position = vec4(inPosition.xy * 2.0 - 1.0, 0.0, 1.0);
}
)";

constexpr const char kScreenShadowFragment[] = R"(
layout(binding = 0) uniform sampler2D engDepthTexture;
layout(binding = 1) uniform sampler2DShadow engShadowMapTexture;
layout(location = 0) uniform vec4 engProjectionParams;
layout(location = 13) uniform vec4 engShadowSplitSphere0;
layout(location = 14) uniform vec4 engShadowSplitSphere1;
layout(location = 15) uniform vec4 engShadowSplitRadiiSquared;
layout(location = 0) out vec4 outColor;
// The device keeps the 0..1 clip depth of its projections in the upper half
// of the window depth range, the camera's and the light's alike, and draws
// into textures with their rows top first: the camera depth's texel of (u, v)
// is at (u, 1 - v); the world-to-shadow matrices already read the map that way.
float clipDepth(float windowDepth) { return windowDepth * 2.0 - 1.0; }
void main() {
    float depth = clipDepth(texture(engDepthTexture, vec2(uv.x, 1.0 - uv.y)).r);
    float near = engProjectionParams.y;
    float far = engProjectionParams.z;
    float eyeDepth = 1.0 / (depth * (1.0 / far - 1.0 / near) + 1.0 / near);
    vec3 first = eye + worldRay * eyeDepth - engShadowSplitSphere0.xyz;
    vec3 second = eye + worldRay * eyeDepth - engShadowSplitSphere1.xyz;
    bool inFirst = dot(first, first) < engShadowSplitRadiiSquared.x;
    bool inSecond = dot(second, second) < engShadowSplitRadiiSquared.y;
    // One comparison, in the cascade that holds the point: a software
    // rasteriser would sample both sides of a branch.
    vec3 shadow = inFirst ? shadowEye0 + shadowRay0 * eyeDepth : shadowEye1 + shadowRay1 * eyeDepth;
    float visible = texture(engShadowMapTexture, vec3(shadow.xy, 0.5 + 0.5 * shadow.z - 0.002));
    outColor = vec4(inFirst || inSecond ? visible : 1.0);
}
)";

}  // namespace

void addScreenShadowShader(ObjectFileWriter& writer, int64_t localId) {
    // The map comes as the mask material's texture.
    StoredShaderForm form = screenPassForm(kSampleScreenShadowShaderName, "engShadowMapTexture", "Mask");
    CompiledProgramBlobFields vertexFields;
    vertexFields.programType = kGlslVertexProgramType;
    vertexFields.channelBindings = {{kChannelPosition, 0}, {kChannelNormal, 1}, {kChannelUV0, 3}};
    vertexFields.constantBuffers.emplace_back().members = {
        vector4("engProjectionParams", 0), matrix("engMatrixCameraToWorld", 1), matrix("engMatrixWorldToShadow0", 5),
        matrix("engMatrixWorldToShadow1", 9)};
    CompiledProgramBlobFields fragmentFields;
    fragmentFields.programType = kGlslFragmentProgramType;
    fragmentFields.resources.push_back(
        {"engDepthTexture", kProgramResourceTexture, 0, blobTextureWord(-1, kTextureDimension2D)});
    fragmentFields.resources.push_back(
        {"engShadowMapTexture", kProgramResourceTexture, 1, blobTextureWord(-1, kTextureDimension2D)});
    fragmentFields.constantBuffers.emplace_back().members = {
        vector4("engProjectionParams", 0), vector4("engShadowSplitSphere0", 13), vector4("engShadowSplitSphere1", 14),
        vector4("engShadowSplitRadiiSquared", 15)};
    const std::string vertex =
        std::string("#version 450\n#define PASSED out\n") + kScreenShadowPassed + kScreenShadowVertex;
    const std::string fragment =
        std::string("#version 450\n#define PASSED in\n") + kScreenShadowPassed + kScreenShadowFragment;
    ProgramSetBlobs set{kGlslProgramSetType,
                        {glslProgramBlob(vertexFields, vertex), glslProgramBlob(fragmentFields, fragment)}};
    form.dependenciesComplete = true;
    addShaderObject(writer, localId, kSampleScreenShadowShaderName, form, {set});
}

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

namespace {

// The GI debug view's shaders. The panel and the wire box come through the
// object-to-clip matrix (the panel's unit square under its orthographic
// projection); the texture is read at the quad's UV placed by the rect
// vector in the lightmap scale-offset. The UV overlay draws the object's UV0
// (its atlas UVs) placed the same way, as a wireframe over the panel.
constexpr const char kGIDebugQuadVertex[] = R"(#version 450
layout(location = 0) in vec3 inPosition;
layout(location = 3) in vec2 inUv;
layout(location = 0) uniform mat4 engObjectToClip;
layout(location = 4) uniform vec4 engLightmapScaleOffset;
out gl_PerVertex { vec4 gl_Position; };
layout(location = 0) out vec2 uv;
void main() {
    uv = inUv * engLightmapScaleOffset.xy + engLightmapScaleOffset.zw;
    gl_Position = engObjectToClip * vec4(inPosition, 1.0);
}
)";

// The texel times the value vector's x; mode 1 shows its alpha as grey;
// gamma 1 converts linear data for a gamma-space screen.
constexpr const char kGIDebugTextureFragment[] = R"(#version 450
layout(location = 0) in vec2 uv;
layout(binding = 0) uniform sampler2D engMainTexture;
layout(location = 0) uniform vec4 engGIDebugValue;
layout(location = 1) uniform float engGIDebugMode;
layout(location = 2) uniform float engGIDebugGamma;
layout(location = 0) out vec4 outColor;
void main() {
    vec4 texel = texture(engMainTexture, uv);
    vec3 colour = engGIDebugMode > 0.5 ? vec3(texel.a) : texel.rgb * engGIDebugValue.x;
    if (engGIDebugGamma > 0.5) colour = pow(max(colour, vec3(0.0)), vec3(1.0 / 2.2));
    outColor = vec4(colour, 1.0);
}
)";

constexpr const char kGIDebugColourVertex[] = R"(#version 450
layout(location = 0) in vec3 inPosition;
layout(location = 0) uniform mat4 engObjectToClip;
out gl_PerVertex { vec4 gl_Position; };
void main() { gl_Position = engObjectToClip * vec4(inPosition, 1.0); }
)";

constexpr const char kGIDebugColourFragment[] = R"(#version 450
layout(location = 1) uniform vec4 engColor;
layout(location = 0) out vec4 outColor;
void main() { outColor = engColor; }
)";

constexpr const char kGIDebugOverlayVertex[] = R"(#version 450
layout(location = 3) in vec2 inUv;
layout(location = 0) uniform mat4 engObjectToClip;
layout(location = 4) uniform vec4 engLightmapScaleOffset;
out gl_PerVertex { vec4 gl_Position; };
void main() {
    vec2 placed = inUv * engLightmapScaleOffset.xy + engLightmapScaleOffset.zw;
    gl_Position = engObjectToClip * vec4(placed, 0.0, 1.0);
}
)";

constexpr int32_t kFloatProperty = 2;

void addProperty(StoredShaderForm& form, const char* name, int32_t type) {
    PropertyDescriptionRecord& property = form.parsedForm.properties.emplace_back();
    property.name.assign(name, std::char_traits<char>::length(name));
    property.type = type;
    if (type == kTextureProperty) property.defaultTextureDimension = kTextureDimension2D;
}

// One pass drawn over everything: no culling, no depth test or writes.
std::vector<uint8_t> giDebugShader(const char* name, std::initializer_list<const char*> vectors,
                                   std::initializer_list<const char*> floats, bool texture,
                                   std::vector<std::pair<int32_t, int32_t>> channels,
                                   std::vector<BlobMember> vertexUniforms, const char* vertex,
                                   std::vector<BlobMember> fragmentUniforms, const char* fragment) {
    StoredShaderForm form;
    form.parsedForm.name.assign(name, std::char_traits<char>::length(name));
    if (texture) addProperty(form, "engMainTexture", kTextureProperty);
    for (const char* vector : vectors)
        addProperty(form, vector, kColourProperty);
    for (const char* value : floats)
        addProperty(form, value, kFloatProperty);
    StateBlockRecord& state = addPass(form.parsedForm.subShaders.emplace_back(), "Debug").stateBlock;
    state.cullMode = {kCullOff, kNoPropertyId};
    state.depthCompare = {kCompareAlways, kNoPropertyId};
    state.depthWrite = {0, kNoPropertyId};
    CompiledProgramBlobFields vertexFields;
    vertexFields.programType = kGlslVertexProgramType;
    vertexFields.channelBindings = std::move(channels);
    vertexFields.constantBuffers.emplace_back().members = std::move(vertexUniforms);
    CompiledProgramBlobFields fragmentFields;
    fragmentFields.programType = kGlslFragmentProgramType;
    fragmentFields.constantBuffers.emplace_back().members = std::move(fragmentUniforms);
    if (texture) {
        fragmentFields.resources.push_back(
            {"engMainTexture", kProgramResourceTexture, 0, blobTextureWord(-1, kTextureDimension2D)});
    }
    ProgramSetBlobs set{kGlslProgramSetType,
                        {glslProgramBlob(vertexFields, vertex), glslProgramBlob(fragmentFields, fragment)}};
    form.dependenciesComplete = true;
    return storedShaderBytes(name, form, {set});
}

BlobMember floatMember(const char* name, int32_t location) {
    BlobMember member = vector4(name, location);
    member.columns = 1;
    return member;
}

}  // namespace

std::vector<uint8_t> giDebugShaderBytes(GIDebugShader which) {
    switch (which) {
        case GIDebugShader::Texture:
            return giDebugShader(
                gi::kGIDebugTextureShaderName, {"engGIDebugValue"}, {"engGIDebugMode", "engGIDebugGamma"}, true,
                {{kChannelPosition, 0}, {kChannelUV0, 3}},
                {matrix("engObjectToClip", 0), vector4("engLightmapScaleOffset", 4)}, kGIDebugQuadVertex,
                {vector4("engGIDebugValue", 0), floatMember("engGIDebugMode", 1), floatMember("engGIDebugGamma", 2)},
                kGIDebugTextureFragment);
        case GIDebugShader::Colour:
            return giDebugShader(gi::kGIDebugColorShaderName, {"engColor"}, {}, false, {{kChannelPosition, 0}},
                                 {matrix("engObjectToClip", 0)}, kGIDebugColourVertex, {vector4("engColor", 1)},
                                 kGIDebugColourFragment);
        case GIDebugShader::Overlay:
            break;
    }
    return giDebugShader(gi::kGIDebugOverlayShaderName, {"engColor"}, {"engGIDebugAtlas"}, false, {{kChannelUV0, 3}},
                         {matrix("engObjectToClip", 0), vector4("engLightmapScaleOffset", 4)}, kGIDebugOverlayVertex,
                         {vector4("engColor", 1)}, kGIDebugColourFragment);
}

}  // namespace engine::tools
