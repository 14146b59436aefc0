/*
 * Builds the stored bytes of three small shaders that share one vertex program and differ in
 * fragment program, textures and float parameters. A table function maps each kind to its name,
 * source and parameter lists. The byte builder turns those lists first into declared properties,
 * then into texture bindings and uniform locations, so list order has to agree with the layout
 * numbers in the GLSL. The finished form and a set of two program blobs go to the stored-shader
 * writer, which serializes them.
 */
#include "shaders/CubemapShaders.h"

#include <string>

#include "gfx/cubemaps/CubemapFiltering.h"
#include "gfx/device/DeviceTypes.h"
#include "gfx/device/VertexLayoutDesc.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/device/shaders/CompiledProgramBlob.h"
#include "gfx/device/shaders/TagRegistry.h"
#include "shaders/CompiledProgramBlobWriter.h"
#include "shaders/StoredShaderWriter.h"

namespace engine {
namespace {

constexpr int32_t kFloatProperty = 2;
constexpr int32_t kTextureProperty = 4;

// Maps quad positions from 0..1 to clip space, so 0 becomes -1 and 1 becomes 1. Input locations 0
// and 3 have to match the channel bindings set in cubemapShaderBytes.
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

// mix returns its first argument at factor 0, so 0 gives the second cube, 1 the first, and 0.25 a
// quarter of the first plus three quarters of the second.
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

// The four outer taps lie along two tangents perpendicular to d. The up axis switches to x when d
// is nearly parallel to y, because the cross product would otherwise approach zero and could not
// be normalized. Since d has unit length and is perpendicular to t, b gets the length of t without
// scaling of its own. Each tap weighs 0.2, so a constant cube keeps its value.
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

// Position in the lists carries meaning: textures[i] is bound at binding i and floats[i] at
// uniform location i. The strings are borrowed pointers, not copies.
struct FaceShader {
    const char* name;
    const char* fragment;
    std::vector<const char*> textures;
    std::vector<const char*> floats;
};

// Copy leaves the switch and takes the final return, as would a value outside the enum. For
// Filter, the source level comes first and the texel size second, matching locations 0 and 1 in
// its source.
FaceShader faceShaderOf(CubemapShaderKind kind) {
    switch (kind) {
        case CubemapShaderKind::Blend:
            return {kCubemapBlendShaderName, kBlendFragment, {kCubemapBlendFirstProperty, kCubemapBlendSecondProperty},
                    {kCubemapBlendFactorProperty}};
        case CubemapShaderKind::Filter:
            return {kCubemapFilterShaderName, kFilterFragment, {kCubemapSourceProperty},
                    {kCubemapSourceMipProperty, kCubemapTexelSizeProperty}};
        case CubemapShaderKind::Copy:
            break;
    }
    return {kCubemapCopyShaderName, kCopyFragment, {kCubemapSourceProperty}, {kCubemapSourceMipProperty}};
}

void addProperty(StoredShaderForm& form, const char* name, int32_t type) {
    PropertyDescriptionRecord& property = form.parsedForm.properties.emplace_back();
    property.name.assign(name, std::char_traits<char>::length(name));
    property.type = type;
    // Only textures get a default, a black one with cube dimension to match the samplerCube
    // uniforms; 5 is the length of the name.
    if (type == kTextureProperty) {
        property.defaultTextureName.assign("black", 5);
        property.defaultTextureDimension = kTextureDimensionCube;
    }
}

// Describes a scalar as a 1 by 1 non-matrix member, found by its uniform location.
BlobMember floatMember(const char* name, int32_t location) {
    BlobMember m;
    m.name = name;
    m.rows = 1;
    m.columns = 1;
    m.isMatrix = 0;
    m.location = location;
    return m;
}

}  // namespace

// The pointer is copied out of a temporary FaceShader, so it stays usable only because it refers
// to the name constant and not to the temporary.
const char* cubemapShaderName(CubemapShaderKind kind) { return faceShaderOf(kind).name; }

std::vector<uint8_t> cubemapShaderBytes(CubemapShaderKind kind) {
    const FaceShader shader = faceShaderOf(kind);
    StoredShaderForm form;
    form.parsedForm.name.assign(shader.name, std::char_traits<char>::length(shader.name));
    for (const char* texture : shader.textures) addProperty(form, texture, kTextureProperty);
    for (const char* value : shader.floats) addProperty(form, value, kFloatProperty);
    PassRecord& pass = form.parsedForm.subShaders.emplace_back().passes.emplace_back();
    pass.stateBlock.tags.set(kTagMode, tagNameToId("Always"));
    pass.stateBlock.cullMode = {0, kNoPropertyId};
    // The last argument is the blob's index in the set built at the end: 0 is the vertex blob and
    // 1 the fragment blob. Swapping the blobs there without changing these indices would give each
    // stage the other's program.
    addGlslStage(pass, 1, kGlslVertexProgramType, 0);
    addGlslStage(pass, 2, kGlslFragmentProgramType, 1);
    CompiledProgramBlobFields vertexFields;
    vertexFields.programType = kGlslVertexProgramType;
    vertexFields.channelBindings = {{kChannelPosition, 0}, {kChannelUV0, 3}};
    CompiledProgramBlobFields fragmentFields;
    fragmentFields.programType = kGlslFragmentProgramType;
    for (size_t i = 0; i < shader.textures.size(); ++i) {
        fragmentFields.resources.push_back({shader.textures[i], kProgramResourceTexture, static_cast<int32_t>(i),
                                            blobTextureWord(-1, kTextureDimensionCube)});
    }
    std::vector<BlobMember> members;
    // For the filter this yields the source level at location 0 and the texel size at location 1.
    for (size_t i = 0; i < shader.floats.size(); ++i)
        members.push_back(floatMember(shader.floats[i], static_cast<int32_t>(i)));
    if (!members.empty()) fragmentFields.constantBuffers.push_back(BlobConstantBuffer{"", 0, members});
    form.dependenciesComplete = true;
    const ProgramSetBlobs set{kGlslProgramSetType, {glslProgramBlob(vertexFields, kFaceVertex),
                                                    glslProgramBlob(fragmentFields, shader.fragment)}};
    return storedShaderBytes(shader.name, form, {set});
}

}  // namespace engine
