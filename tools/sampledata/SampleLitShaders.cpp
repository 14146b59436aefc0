// The sample scene's own shaders: the lit surfaces (plain, textured,
// transparent), the GI-lit surface and the sky.

#include "sampledata/SampleShaders.h"

#include <string>
#include <vector>

#include "gfx/device/DeviceTypes.h"
#include "gfx/device/VertexLayoutDesc.h"
#include "gfx/device/shaders/CompiledProgramBlob.h"
#include "gfx/device/shaders/TagRegistry.h"
#include "objectfiles/ObjectFileWriter.h"
#include "objects/model/ClassIds.h"
#include "sampledata/SampleShaderParts.h"
#include "shaders/StoredShaderWriter.h"

namespace engine::tools {

using namespace sample_shaders;

namespace {

constexpr float kBlendOne = 1;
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

}  // namespace engine::tools
