#pragma once
// The deferred fixture scene on the OpenGL device, shared by its golden tests
// and its frame-time benchmark: a cube and a sphere on a plane, lit by point
// and spot lights through the deferred shading path or the light pre-pass
// path. Deferred shading: the G-buffer pass writes albedo, the face normal,
// the world position (scaled into the unit cube: the wide target is a
// normalised format) and the ambient term into the light buffer; each light
// pass reads them at its pixel and adds its light through the path's
// multiplying blend (the buffer holds 2^-light); the resolve writes -log2 of
// the buffer where an object wrote it. Light pre-pass: the base pass writes
// the normal, each light reads it and the depth copy (the point through the
// inverse view-projection) into the light buffer, the final pass multiplies
// the albedo by ambient plus light. Light volumes are a sphere and a cone
// laid out as the built-in ones are (unit radius; the cone's apex at the
// origin, its base at z = 1 with radius 1), drawn through the light draw's
// mesh service; the volume marking goes through a colourless fixture pass.
// Optionally one box-projected reflection probe (the probes' unit box, the
// reflection at each G-buffer pixel, composited into the light buffer), fed
// through a fake reflection source instead of the probe manager.
// Optionally shadowed: the light passes multiply each light by a shadow term
// read from the bound shadow map through the world-to-shadow matrix, and the
// path's shadow services render the map of the scene's cube and sphere with
// the shadow library's map rendering (a directional light's single cascade,
// an orthographic box around the scene; a spot light's perspective map; a
// point light's cube map, each face holding the window depth of its nearest
// caster, drawn through the shadow library's face matrices).

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/settings/QualitySettings.h"
#include "drawing/nodes/RenderNode.h"
#include "drawing/nodes/RendererDrawInfo.h"
#include "gfx/device/BuiltinShaderProperties.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/device/materials/MaterialSharedData.h"
#include "gfx/device/shaders/CompiledProgramBlob.h"
#include "gfx/gl/GlDrawing.h"
#include "gfx/meshes/MeshAsset.h"
#include "gfx/textures/CameraQueries.h"
#include "gfx/textures/RenderTargetBinding.h"
#include "gfx/textures/targets/RenderTargetTexture.h"
#include "lighting/DefaultShaderTable.h"
#include "lighting/gl/GlBlitFixture.h"
#include "lighting/lights/ActiveLightSet.h"
#include "lighting/lights/LightConstants.h"
#include "lighting/lights/LightSharedData.h"
#include "lighting/probes/IntermediateTargetCache.h"
#include "objects/model/GlobalManagerTable.h"
#include "render/camera/CameraComponent.h"
#include "render/culling/CullingResults.h"
#include "render/paths/CameraRenderContext.h"
#include "render/paths/CameraRenderPaths.h"
#include "render/paths/DeferredLights.h"
#include "render/paths/DeferredReflections.h"
#include "render/paths/DeferredShadingPath.h"
#include "render/paths/RenderPathData.h"
#include "render/paths/gl/ForwardLitScene.h"
#include "renderers/RenderNodeDrawing.h"
#include "shadows/ShadowMapRendering.h"
#include "shadows/ShadowMatrices.h"
#include "shadows/gl/HardShadowJobs.h"
#include "support/GlTestDevice.h"
#include "support/GoldenImage.h"
#include "support/SquareCameraQueries.h"

namespace engine::deferredgl {

// The forward scene's screen, camera, shapes and value records.
using forwardgl::drawCube;
using forwardgl::drawSphere;
using forwardgl::kCameraEye;
using forwardgl::kCameraTarget;
using forwardgl::kLessOrEqual;
using forwardgl::kScreen;
using forwardgl::member;
constexpr float kBlendZero = 0.0f;
constexpr float kBlendDestColor = 2.0f;
using forwardgl::kBlendOneMinusSourceAlpha;
using forwardgl::kBlendSourceAlpha;
constexpr float kSpotAngle = 50.0f;

// Flat faces: the forward scene's face normal. The ambient term is the
// constant 0.15, or (ambientFromProbes) the constant terms of the ambient
// harmonics the path wrote for the object.
inline constexpr const char kConstantAmbient[] = R"(
vec3 ambientTerm() { return vec3(0.15); }
)";
inline constexpr const char kHarmonicsAmbient[] = R"(
layout(location = 6) uniform vec4 engProbeRedA;
layout(location = 7) uniform vec4 engProbeGreenA;
layout(location = 8) uniform vec4 engProbeBlueA;
vec3 ambientTerm() { return vec3(engProbeRedA.w, engProbeGreenA.w, engProbeBlueA.w); }
)";
inline constexpr const char kGBufferBody[] = R"(
layout(location = 0) in vec3 world;
layout(location = 5) uniform vec4 color;
layout(location = 0) out vec4 albedo;
layout(location = 1) out vec4 normal;
layout(location = 2) out vec4 position;
layout(location = 3) out vec4 light;
void main() {
    vec3 n = faceNormal(world);
    albedo = vec4(color.rgb, 1.0);
    normal = vec4(n * 0.5 + 0.5, 1.0);
    position = vec4((world + positionRange) / (2.0 * positionRange), 1.0);
    light = vec4(exp2(-color.rgb * ambientTerm()), 1.0);
}
)";

// The light pre-pass's base pass: the face normal into the normals target.
inline constexpr const char kPrepassBaseBody[] = R"(
layout(location = 0) in vec3 world;
layout(location = 0) out vec4 normal;
void main() {
    vec3 n = faceNormal(world);
    normal = vec4(n * 0.5 + 0.5, 1.0);
}
)";

// Its final pass: the albedo under the ambient term and the light buffer's light.
inline constexpr const char kPrepassFinalBody[] = R"(
layout(location = 0) in vec3 world;
layout(location = 5) uniform vec4 color;
layout(binding = 0) uniform sampler2D engLightBuffer;
layout(location = 0) out vec4 result;
void main() {
    vec3 light = -log2(max(texture(engLightBuffer, gl_FragCoord.xy / screenSize).rgb, vec3(1.0 / 256.0)));
    result = vec4(color.rgb * (0.15 + light), 1.0);
}
)";

inline constexpr const char kLightVertex[] = R"(#version 450
out gl_PerVertex { vec4 gl_Position; };
layout(location = 0) in vec3 position;
layout(location = 0) uniform mat4 engObjectToClip;
void main() { gl_Position = engObjectToClip * vec4(position, 1.0); }
)";

// The light's values and its term at a surface point: distance falloff,
// diffuse, and for a spot light (the light matrix sends its own position to
// w = 0) the cone's edge. Both light passes start with it.
inline constexpr const char kLightTerm[] = R"(
layout(location = 2) uniform vec4 engLightPositionRange;
layout(location = 3) uniform vec4 engLightColor;
layout(location = 4) uniform vec4 engLightDirection;
layout(location = 6) uniform mat4 engMatrixWorldToLight;
float lightTerm(vec3 world, vec3 n) {
    vec3 toLight = engLightPositionRange.xyz - world;
    float falloff = clamp(1.0 - dot(toLight, toLight) * engLightPositionRange.w, 0.0, 1.0);
    float lit = max(dot(n, normalize(toLight)), 0.0) * falloff;
    bool spot = abs((engMatrixWorldToLight * vec4(engLightPositionRange.xyz, 1.0)).w) < 1e-4;
    if (spot) lit *= smoothstep(spotCosine, spotCosine + 0.05, dot(-normalize(toLight), engLightDirection.xyz));
    return lit;
}
)";

// The G-buffer at a pixel: false where no object wrote it.
inline constexpr const char kGBufferRead[] = R"(
layout(binding = 0) uniform sampler2D engGBuffer0;
layout(binding = 1) uniform sampler2D engGBuffer1;
layout(binding = 2) uniform sampler2D engGBuffer2;
bool readGBuffer(vec2 uv, out vec3 world, out vec3 n) {
    vec4 stored = texture(engGBuffer2, uv);
    world = stored.xyz * (2.0 * positionRange) - positionRange;
    n = normalize(texture(engGBuffer1, uv).xyz * 2.0 - 1.0);
    return stored.a >= 0.5;
}
)";

// The deferred shading light at this pixel, from the G-buffer.
inline constexpr const char kLightBody[] = R"(
layout(location = 0) out vec4 result;
void main() {
    vec2 uv = gl_FragCoord.xy / screenSize;
    vec3 world, n;
    if (!readGBuffer(uv, world, n)) { result = vec4(1.0); return; }
    vec3 albedo = texture(engGBuffer0, uv).rgb;
    result = vec4(exp2(-albedo * engLightColor.rgb * lightTerm(world, n) * shadowTerm(world)), 1.0);
}
)";

// A reflection probe at this pixel: the view ray reflected at the G-buffer's
// surface, projected onto the probe's box when it asks for box projection,
// looks the probe's cube map up; alpha 1 over G-buffer pixels (the probe
// blend is source alpha over the target).
inline constexpr const char kProbeBody[] = R"(
layout(binding = 3) uniform samplerCube engReflectionCube0;
layout(location = 2) uniform vec4 engReflectionProbeBoxMin;
layout(location = 3) uniform vec4 engReflectionProbeBoxMax;
layout(location = 4) uniform vec4 engReflectionProbePosition;
layout(location = 0) out vec4 result;
void main() {
    vec2 uv = gl_FragCoord.xy / screenSize;
    vec3 world, n;
    if (!readGBuffer(uv, world, n)) { result = vec4(0.0); return; }
    vec3 r = reflect(normalize(world - cameraPosition), n);
    if (engReflectionProbePosition.w > 0.0) {
        vec3 far = max((engReflectionProbeBoxMax.xyz - world) / r, (engReflectionProbeBoxMin.xyz - world) / r);
        r = world + r * min(min(far.x, far.y), far.z) - engReflectionProbePosition.xyz;
    }
    result = vec4(texture(engReflectionCube0, r).rgb, 1.0);
}
)";

// The reflections added into the light buffer: half the reflected colour under the albedo.
inline constexpr const char kProbeCompositeFragment[] = R"(#version 450
layout(location = 0) in vec2 uv;
layout(binding = 0) uniform sampler2D engCameraReflectionsTexture;
layout(binding = 1) uniform sampler2D engGBuffer0;
layout(location = 0) out vec4 result;
void main() {
    vec3 reflection = texture(engCameraReflectionsTexture, uv).rgb;
    result = vec4(exp2(-0.5 * reflection * texture(engGBuffer0, uv).rgb), 1.0);
}
)";

// The light pre-pass's light: the surface point from the depth copy through
// the inverse of the camera's view-projection (as the device held it for the
// objects' draws: a full-screen light quad draws under a projection of its
// own), the normal from the normals target; the buffer multiplies by
// 2^-light (no albedo).
inline constexpr const char kPrepassLightBody[] = R"(
layout(binding = 0) uniform sampler2D engCameraDepthTexture;
layout(binding = 1) uniform sampler2D engCameraNormalsTexture;
layout(location = 10) uniform mat4 fixtureCameraViewProjection;
layout(location = 0) out vec4 result;
void main() {
    vec2 uv = gl_FragCoord.xy / screenSize;
    float depth = texture(engCameraDepthTexture, uv).r;
    vec4 normalTexel = texture(engCameraNormalsTexture, uv);
    if (normalTexel.a < 0.5) { result = vec4(1.0); return; }
    vec4 clip = inverse(fixtureCameraViewProjection) * vec4(uv * 2.0 - 1.0, depth * 2.0 - 1.0, 1.0);
    vec3 n = normalize(normalTexel.xyz * 2.0 - 1.0);
    vec3 world = clip.xyz / clip.w;
    result = vec4(exp2(-engLightColor.rgb * lightTerm(world, n) * shadowTerm(world)), 1.0);
}
)";

inline constexpr const char kResolveFragment[] = R"(#version 450
layout(location = 0) in vec2 uv;
layout(binding = 0) uniform sampler2D engMainTexture;
layout(location = 0) out vec4 result;
void main() {
    vec4 light = texture(engMainTexture, uv);
    result = vec4(-log2(max(light.rgb, vec3(1.0 / 65536.0))), light.a);
}
)";

// The light's shadow at a surface point: 0 where the bound map holds a
// nearer caster, else 1 (points outside the map are lit). The device keeps
// the 0..1 clip depth of its projections in the upper half of the window
// depth range. Unshadowed scenes take the constant term. A point light's
// cube map is looked up along the light-to-point direction; its face depth
// turns back into the distance along the face's axis, compared with the
// point's own less 0.05.
inline std::string shadowTermOf(bool shadowed, int32_t binding, float cubeNear = 0.0f, float cubeFar = 0.0f) {
    if (!shadowed) return "float shadowTerm(vec3 world) { return 1.0; }\n";
    if (cubeFar > 0.0f) {
        char range[128];
        std::snprintf(range, sizeof(range), "const float cubeNear = %.9g;\nconst float cubeFar = %.9g;\n",
                      double(cubeNear), double(cubeFar));
        return std::string(range) + "layout(binding = " + std::to_string(binding) +
               R"() uniform samplerCube engShadowMapTexture;
float shadowTerm(vec3 world) {
    vec3 d = world - engLightPositionRange.xyz;
    float axis = max(max(abs(d.x), abs(d.y)), abs(d.z));
    float z = 2.0 * texture(engShadowMapTexture, d).r - 1.0;
    float stored = cubeFar * cubeNear / (cubeFar - z * (cubeFar - cubeNear));
    return axis - 0.05 > stored ? 0.0 : 1.0;
}
)";
    }
    return "layout(binding = " + std::to_string(binding) + R"() uniform sampler2D engShadowMapTexture;
layout(location = 14) uniform mat4 engMatrixWorldToShadow0;
float shadowTerm(vec3 world) {
    vec4 s = engMatrixWorldToShadow0 * vec4(world, 1.0);
    vec3 p = s.xyz / s.w;
    bool inside = all(greaterThanEqual(p, vec3(0.0))) && all(lessThanEqual(p, vec3(1.0)));
    return inside && 0.5 + 0.5 * p.z - 0.004 > texture(engShadowMapTexture, p.xy).r ? 0.0 : 1.0;
}
)";
}

// The shadow casters' pass: depth only; into a cube map's colour, the window depth.
inline constexpr const char kCasterFragment[] = R"(#version 450
void main() {}
)";
inline constexpr const char kCubeCasterFragment[] = R"(#version 450
layout(location = 0) out vec4 result;
void main() { result = vec4(gl_FragCoord.z); }
)";
// The cube map's near plane; its far plane is the light's range x the split extension.
constexpr float kCubeShadowNear = 0.2f;

// Colour writes off: the marking of light volumes in the stencil buffer.
inline constexpr const char kMarkFragment[] = R"(#version 450
layout(location = 0) out vec4 result;
void main() { result = vec4(0.0); }
)";

inline std::string withConstants(const std::string& body) {
    char header[256];
    std::snprintf(header, sizeof(header),
                  "#version 450\nconst vec3 cameraPosition = vec3(%.9g, %.9g, %.9g);\n"
                  "const float positionRange = 4.0;\nconst vec2 screenSize = vec2(%d.0, %d.0);\nconst float spotCosine = %.9g;\n",
                  double(kCameraEye.x), double(kCameraEye.y), double(kCameraEye.z), kScreen, kScreen,
                  std::cos(double(kSpotAngle) * 0.5 * 3.14159265358979 / 180.0));
    return std::string(header) + body;
}

// One pass of a fixture shader: its mode and tags, depth and blend states,
// vertex channels, values and textures.
struct FixturePass {
    const char* mode = "Always";
    bool requiresDeferred = false;
    bool depthWrite = false;
    bool depthTest = true;
    float blendSource = -1.0f;
    float blendDestination = -1.0f;
    std::vector<std::pair<int32_t, int32_t>> channels = {{kChannelPosition, 0}};
    std::vector<BlobMember> vertexValues;
    std::vector<BlobMember> fragmentValues;
    std::vector<const char*> textures;
    // The textures' dimensions; none given: all flat.
    std::vector<int32_t> dimensions;
    const char* vertex = nullptr;
    std::string fragment;
};

inline ShaderAsset* fixtureShader(const char* name, const std::vector<FixturePass>& passes,
                                  const std::vector<const char*>& vectorProperties,
                                  const std::vector<const char*>& textureProperties = {}) {
    StoredShaderForm form;
    for (const char* property : textureProperties) {
        PropertyDescriptionRecord& record = form.parsedForm.properties.emplace_back();
        record.name = property;
        record.type = 4;
        record.defaultTextureName = "white";
        record.defaultTextureDimension = kTextureDimension2D;
    }
    for (const char* property : vectorProperties) {
        PropertyDescriptionRecord& record = form.parsedForm.properties.emplace_back();
        record.name = property;
        record.type = 0;
        for (int i = 0; i < 4; ++i) record.defaultValue[i] = 1.0f;
    }
    SubShaderRecord& subShader = form.parsedForm.subShaders.emplace_back();
    std::vector<std::vector<uint8_t>> blobs;
    for (const FixturePass& fixture : passes) {
        PassRecord& pass = subShader.passes.emplace_back();
        pass.stateBlock.tags.set(kTagMode, tagNameToId(fixture.mode));
        if (fixture.requiresDeferred) pass.stateBlock.tags.set(tagNameToId("RequiresPath"), tagNameToId("Deferred"));
        pass.stateBlock.cullMode = {0, kNoPropertyId};
        if (fixture.depthTest) pass.stateBlock.depthCompare = {kLessOrEqual, kNoPropertyId};
        pass.stateBlock.depthWrite = {fixture.depthWrite ? 1.0f : 0.0f, kNoPropertyId};
        if (fixture.blendSource >= 0.0f) {
            BlendTargetState& blend = pass.stateBlock.blendTargets[0];
            blend.srcColorFactor = blend.srcAlphaFactor = {fixture.blendSource, kNoPropertyId};
            blend.dstColorFactor = blend.dstAlphaFactor = {fixture.blendDestination, kNoPropertyId};
        }
        const int32_t first = static_cast<int32_t>(blobs.size());
        addGlslStage(pass, 1, kGlslVertexProgramType, first);
        addGlslStage(pass, 2, kGlslFragmentProgramType, first + 1);
        CompiledProgramBlobFields vertexFields;
        vertexFields.programType = kGlslVertexProgramType;
        vertexFields.channelBindings = fixture.channels;
        if (!fixture.vertexValues.empty())
            vertexFields.constantBuffers.push_back(BlobConstantBuffer{"", 0, fixture.vertexValues});
        CompiledProgramBlobFields fragmentFields;
        fragmentFields.programType = kGlslFragmentProgramType;
        if (!fixture.fragmentValues.empty())
            fragmentFields.constantBuffers.push_back(BlobConstantBuffer{"", 0, fixture.fragmentValues});
        for (size_t t = 0; t < fixture.textures.size(); ++t) {
            fragmentFields.resources.push_back({fixture.textures[t], kProgramResourceTexture, int32_t(t),
                                                blobTextureWord(-1, t < fixture.dimensions.size()
                                                                        ? fixture.dimensions[t]
                                                                        : kTextureDimension2D)});
        }
        blobs.push_back(glslProgramBlob(vertexFields, fixture.vertex));
        blobs.push_back(glslProgramBlob(fragmentFields, fixture.fragment.c_str()));
    }
    const ProgramSetBlobs set{kGlslProgramSetType, blobs};
    auto* shader = static_cast<ShaderAsset*>(
        createObjectOfClass(ShaderAsset::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
    blitgl::readShader(shader, storedShaderBytes(name, form, {set}));
    shader->finishSetup(kSetupAfterLoad);
    return shader;
}

// A sphere of `slices` x `stacks` faces that holds the unit sphere (its
// vertices pushed out so that every face lies outside it), faces outwards.
inline MeshAsset* sphereMesh(int32_t slices, int32_t stacks) {
    std::vector<Vector3> positions;
    std::vector<uint16_t> indices;
    const double pi = 3.14159265358979;
    const float grow = float(1.0 / (std::cos(pi / stacks) * std::cos(pi / slices)));
    for (int32_t j = 0; j <= stacks; ++j) {
        const double v = pi * j / stacks;
        for (int32_t i = 0; i <= slices; ++i) {
            const double u = 2.0 * pi * i / slices;
            positions.push_back(Vector3{float(std::sin(v) * std::cos(u)), float(std::cos(v)),
                                        float(std::sin(v) * std::sin(u))} * grow);
        }
    }
    for (int32_t j = 0; j < stacks; ++j) {
        for (int32_t i = 0; i < slices; ++i) {
            const uint16_t a = uint16_t(j * (slices + 1) + i), b = uint16_t(a + slices + 1);
            indices.insert(indices.end(), {a, uint16_t(a + 1), b, uint16_t(a + 1), uint16_t(b + 1), b});
        }
    }
    auto* mesh = static_cast<MeshAsset*>(
        createObjectOfClass(MeshAsset::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
    mesh->setVertices(positions.data(), int32_t(positions.size()));
    mesh->setIndices16(indices.data(), int32_t(indices.size()), 0, kTopologyTriangles, true);
    mesh->uploadToDevice();
    return mesh;
}

// The cone: apex at the origin, the base circle (holding the unit circle) at z = 1.
inline MeshAsset* coneMesh(int32_t slices) {
    std::vector<Vector3> positions{{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
    std::vector<uint16_t> indices;
    const double pi = 3.14159265358979;
    const float grow = float(1.0 / std::cos(pi / slices));
    for (int32_t i = 0; i < slices; ++i) {
        const double u = 2.0 * pi * i / slices;
        positions.push_back(Vector3{float(std::cos(u)) * grow, float(std::sin(u)) * grow, 1.0f});
    }
    for (int32_t i = 0; i < slices; ++i) {
        const uint16_t a = uint16_t(2 + i), b = uint16_t(2 + (i + 1) % slices);
        indices.insert(indices.end(), {0, b, a, 1, a, b});
    }
    auto* mesh = static_cast<MeshAsset*>(
        createObjectOfClass(MeshAsset::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
    mesh->setVertices(positions.data(), int32_t(positions.size()));
    mesh->setIndices16(indices.data(), int32_t(indices.size()), 0, kTopologyTriangles, true);
    mesh->uploadToDevice();
    return mesh;
}

// The unit box of the probe volumes (half extent 0.5), faces outwards as the sphere's.
inline MeshAsset* boxMesh() {
    std::vector<Vector3> positions;
    for (int32_t i = 0; i < 8; ++i)
        positions.push_back(Vector3{(i & 1) ? 0.5f : -0.5f, (i & 2) ? 0.5f : -0.5f, (i & 4) ? 0.5f : -0.5f});
    const uint16_t quads[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
    std::vector<uint16_t> indices;
    for (const auto& q : quads) {
        const uint16_t tri[2][3] = {{q[0], q[1], q[2]}, {q[0], q[2], q[3]}};
        for (const auto& t : tri) {
            const Vector3 a = positions[t[0]], b = positions[t[1]], c = positions[t[2]];
            // Counter-clockwise seen from outside.
            const bool outward = dot(cross(b - a, c - a), a + b + c) > 0.0f;
            indices.insert(indices.end(), {t[0], outward ? t[1] : t[2], outward ? t[2] : t[1]});
        }
    }
    auto* mesh = static_cast<MeshAsset*>(
        createObjectOfClass(MeshAsset::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
    mesh->setVertices(positions.data(), int32_t(positions.size()));
    mesh->setIndices16(indices.data(), int32_t(indices.size()), 0, kTopologyTriangles, true);
    mesh->uploadToDevice();
    return mesh;
}

struct FixtureLight {
    int32_t type;
    Vector3 position;
    Vector3 forward;
    ColorRGBAf color;
    float range;
};

class DeferredLitScene;
inline DeferredLitScene*& currentScene() {
    static DeferredLitScene* scene = nullptr;
    return scene;
}

// The scene, its lights, the fixture materials and a screen-sized target with
// depth and stencil; made on a started blit world.
class DeferredLitScene {
public:
    // withProbe: one box-projected reflection probe over the scene, its cube
    // map's faces of six colours, fed through a fake reflection source.
    // shadowed: the light casts shadows (the scene then holds one directional or spot light).
    // ambientFromProbes: the G-buffer's ambient from the harmonics the path
    // writes per object, and the cube lit by light probes (its tetrahedron
    // cell 0, four equal weights).
    explicit DeferredLitScene(const std::vector<FixtureLight>& lights, bool withProbe = false, bool shadowed = false,
                              bool ambientFromProbes = false)
        : camera_(kMemDefault, 0), shadowed_(shadowed) {
        currentScene() = this;
        installCameraQueries(&queries_);
        // What the device's start-up derives from its capabilities: deferred shading among them.
        getGpuCaps()->updateDerivedFlags();
        const std::vector<BlobMember> objectMatrices = {member("engObjectToClip", 0, true),
                                                        member("engObjectToWorld", 1, true)};
        FixturePass fill;
        fill.mode = "DeferredFill";
        fill.requiresDeferred = true;
        fill.depthWrite = true;
        fill.vertexValues = objectMatrices;
        fill.fragmentValues = {member("color", 5, false)};
        if (ambientFromProbes) {
            for (const auto& [name, location] :
                 {std::pair{"engProbeRedA", 6}, std::pair{"engProbeGreenA", 7}, std::pair{"engProbeBlueA", 8}})
                fill.fragmentValues.push_back(member(name, location, false));
        }
        fill.vertex = forwardgl::kVertex;
        fill.fragment = withConstants(std::string(forwardgl::kNormal) +
                                      (ambientFromProbes ? kHarmonicsAmbient : kConstantAmbient) + kGBufferBody);
        FixturePass base;
        base.mode = "DeferredFill";
        base.depthWrite = true;
        base.vertexValues = objectMatrices;
        base.vertex = forwardgl::kVertex;
        base.fragment = withConstants(std::string(forwardgl::kNormal) + kPrepassBaseBody);
        FixturePass final;
        final.mode = "DeferredLight";
        final.vertexValues = objectMatrices;
        final.fragmentValues = {member("color", 5, false)};
        final.textures = {"engLightBuffer"};
        final.vertex = forwardgl::kVertex;
        final.fragment = withConstants(kPrepassFinalBody);
        surface_ = fixtureShader("Tests/DeferredSurface", {fill, base, final}, {"color"});

        FixturePass light;
        light.blendSource = kBlendDestColor;
        light.blendDestination = kBlendZero;
        light.vertexValues = {member("engObjectToClip", 0, true)};
        light.fragmentValues = {member("engLightPositionRange", 2, false), member("engLightColor", 3, false),
                                member("engLightDirection", 4, false), member("engMatrixWorldToLight", 6, true)};
        light.textures = {"engGBuffer0", "engGBuffer1", "engGBuffer2"};
        light.vertex = kLightVertex;
        const bool cubeShadow = shadowed && !lights.empty() && lights.front().type == kLightPoint;
        const float cubeFar = cubeShadow ? lights.front().range * kShadowSplitExtension : 0.0f;
        if (shadowed) {
            light.fragmentValues.push_back(member("engMatrixWorldToShadow0", 14, true));
            light.textures.push_back("engShadowMapTexture");
            if (cubeShadow)
                light.dimensions = {kTextureDimension2D, kTextureDimension2D, kTextureDimension2D, kTextureDimensionCube};
        }
        light.fragment = withConstants(std::string(kLightTerm) + kGBufferRead +
                                       shadowTermOf(shadowed, 3, kCubeShadowNear, cubeFar) + kLightBody);
        // Where no object wrote the light buffer (alpha 0) the camera's clear shows.
        FixturePass resolve;
        resolve.depthTest = false;
        resolve.blendSource = kBlendSourceAlpha;
        resolve.blendDestination = kBlendOneMinusSourceAlpha;
        resolve.channels = {{kChannelPosition, 0}, {kChannelUV0, 3}};
        resolve.textures = {"engMainTexture"};
        resolve.vertex = blitgl::kCopyVertex;
        resolve.fragment = kResolveFragment;
        lightShader_ = fixtureShader("Tests/DeferredLights", {light, resolve},
                                     {"engLightPositionRange", "engLightColor", "engLightDirection"},
                                     {"engMainTexture"});
        lightsMaterial_ = MaterialAsset::createForShader(lightShader_, kEngineMaterialFlags);
        FixturePass prepassLight = light;
        prepassLight.fragmentValues.push_back(member("fixtureCameraViewProjection", 10, true));
        prepassLight.textures = {"engCameraDepthTexture", "engCameraNormalsTexture"};
        if (shadowed) prepassLight.textures.push_back("engShadowMapTexture");
        if (cubeShadow) prepassLight.dimensions = {kTextureDimension2D, kTextureDimension2D, kTextureDimensionCube};
        prepassLight.fragment = withConstants(std::string(kLightTerm) +
                                              shadowTermOf(shadowed, 2, kCubeShadowNear, cubeFar) + kPrepassLightBody);
        // One pass per range: the same light for both.
        prepassShader_ = fixtureShader("Tests/PrepassLights", {prepassLight, prepassLight},
                                       {"engLightPositionRange", "engLightColor", "engLightDirection"});
        prepassMaterial_ = MaterialAsset::createForShader(prepassShader_, kEngineMaterialFlags);
        FixturePass mark;
        mark.vertexValues = {member("engObjectToClip", 0, true)};
        mark.vertex = kLightVertex;
        mark.fragment = kMarkFragment;
        markShader_ = fixtureShader("Tests/DeferredMark", {mark}, {});
        markMaterial_ = MaterialAsset::createForShader(markShader_, kEngineMaterialFlags);
        meshes_[kLightMeshSmallSphere] = sphereMesh(12, 8);
        meshes_[kLightMeshLargeSphere] = sphereMesh(24, 16);
        meshes_[kLightMeshCone] = coneMesh(16);
        meshes_[kReflectionMeshBox] = boxMesh();
        if (withProbe) makeProbe();
        if (shadowed) startShadows(cubeShadow);

        previousSource_ = setDeferredMaterialSource(&materialOf);
        DeferredLightServices& services = deferredLightServices();
        savedServices_ = services;
        services.applyMaterialPass = &applyPass;
        services.drawLightMesh = &drawMesh;

        data_ = static_cast<RenderNodeData*>(
            memAllocate(sizeof(RenderNodeData), alignof(RenderNodeData), kMemFrame, 0, ENGINE_MEM_SITE));
        new (data_) RenderNodeData();
        addNode(drawSeenByCamera<drawCube>, {0.0f, -0.05f, 0.0f}, {8.0f, 0.1f, 8.0f}, {0.8f, 0.8f, 0.8f, 1.0f});
        addNode(drawSeenByCamera<drawCube>, {-1.2f, 0.5f, 0.0f}, {1.0f, 1.0f, 1.0f}, {0.9f, 0.3f, 0.2f, 1.0f});
        addNode(drawSeenByCamera<drawSphere>, {0.9f, 0.6f, -0.4f}, {1.2f, 1.2f, 1.2f}, {0.3f, 0.9f, 0.3f, 1.0f});
        for (const FixtureLight& light : lights) addLight(light);
        if (ambientFromProbes) {
            RenderNode& cube = data_->queue.nodes()[1];
            cube.renderData.renderFlags |= 1u << kRenderFlagLightProbeShift;
            cube.lightProbeInterpolation.cell = 0;
            for (float& weight : cube.lightProbeInterpolation.weights) weight = 0.25f;
        }

        target_ = getTemporaryRenderTargetPool()->getTemporary(kScreen, kScreen, kDepth24Stencil,
                                                               kRenderFormatDefault, 0, 0, 0, 1);
        camera_.resetToDefaults();
        camera_.setTargetTexture(target_);
        camera_.setWorldToCameraMatrix(test::lookAt(kCameraEye, kCameraTarget, {0.0f, 1.0f, 0.0f}));
        camera_.setBackgroundColor(ColorRGBAf{0.1f, 0.1f, 0.15f, 1.0f});
        camera_.clearMode = kCameraClearSolidColor;
        camera_.fieldOfView = 50.0f;
        camera_.nearClip = 0.5f;
        camera_.farClip = 50.0f;
        camera_.currentTarget = target_;
        results_.init();
        results_.renderNodeData = data_;
        data_->retain();
    }
    ~DeferredLitScene() {
        setActiveRenderTarget(nullptr, 0, -1, 0, 0);
        if (camera_.renderPathData != nullptr) camera_.renderPathData->releaseFrameData();
        results_.release();
        // The queue's nodes hold the materials' shared data: clearing it releases them.
        data_->release(kMemFrame);
        camera_.currentTarget = nullptr;
        camera_.setTargetTexture(nullptr);
        if (target_ != nullptr) getTemporaryRenderTargetPool()->release(target_);
        deferredLightServices() = savedServices_;
        if (shadowed_) stopShadows();
        deferredReflectionSource() = savedSource_;
        setDeferredMaterialSource(previousSource_);
        installCameraQueries(nullptr);
        currentScene() = nullptr;
    }
    bool valid() const {
        return target_ != nullptr && surface_->isSupported() && lightShader_->isSupported() &&
               markShader_->isSupported() && prepassShader_->isSupported() &&
               (probeShader_ == nullptr || probeShader_->isSupported()) &&
               (casterShader_ == nullptr || casterShader_->isSupported());
    }

    // One frame through the deferred shading path (3) or the light pre-pass
    // path (2); the opaque objects it hands back.
    int32_t renderDeferred(int32_t path) {
        beginFrame();
        CameraRenderContext* context = createCameraRenderContext(&camera_, data_, camera_.renderPathData);
        context->nodes = data_->queue.nodes();
        context->worldToCamera = camera_.getWorldToCameraMatrix();
        context->cameraPosition = kCameraEye;
        context->renderState.shadowDistance = 40.0f;
        DynamicArray<RenderQueueEntry> queue(kMemFrame);
        for (const RenderQueueEntry& entry : entries_) queue.push_back(entry);
        DynamicArray<RenderQueueEntry> leftovers(kMemFrame);
        if (path == 3) {
            renderDeferredShadingPath(*context, queue, leftovers, results_);
        } else {
            renderDeferredLightingPath(*context, queue, leftovers, results_);
        }
        camera_.renderPathData->releaseBuiltinTargets();
        return leftovers.size();
    }

    golden::Image read() {
        setActiveRenderTarget(target_, 0, -1, 0, 0);
        return test::readSquare(*static_cast<GlDevice*>(getCurrentGraphicsDevice()), kScreen);
    }

private:
    void beginFrame() {
        GraphicsDevice& device = forwardgl::beginSquareFrame(target_);
        const Matrix4x4 view = camera_.getWorldToCameraMatrix();
        device.setViewMatrix(&view);
    }

    void makeProbe() {
        FixturePass probe;
        probe.blendSource = kBlendSourceAlpha;
        probe.blendDestination = kBlendOneMinusSourceAlpha;
        probe.vertexValues = {member("engObjectToClip", 0, true)};
        probe.fragmentValues = {member("engReflectionProbeBoxMin", 2, false), member("engReflectionProbeBoxMax", 3, false),
                                member("engReflectionProbePosition", 4, false)};
        probe.textures = {"engGBuffer0", "engGBuffer1", "engGBuffer2", "engReflectionCube0"};
        probe.dimensions = {kTextureDimension2D, kTextureDimension2D, kTextureDimension2D, kTextureDimensionCube};
        probe.vertex = kLightVertex;
        probe.fragment = withConstants(std::string(kGBufferRead) + kProbeBody);
        FixturePass composite;
        composite.depthTest = false;
        composite.blendSource = kBlendDestColor;
        composite.blendDestination = kBlendZero;
        composite.channels = {{kChannelPosition, 0}, {kChannelUV0, 3}};
        composite.textures = {"engCameraReflectionsTexture", "engGBuffer0"};
        composite.vertex = blitgl::kCopyVertex;
        composite.fragment = kProbeCompositeFragment;
        probeShader_ = fixtureShader("Tests/DeferredProbes", {probe, composite}, {});
        probeMaterial_ = MaterialAsset::createForShader(probeShader_, kEngineMaterialFlags);

        probeCube_ = static_cast<RenderTargetTexture*>(
            createObjectOfClass(RenderTargetTexture::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
        probeCube_->resetToDefaults();
        probeCube_->setWidth(8);
        probeCube_->setHeight(8);
        probeCube_->setDimension(kTextureDimensionCube);
        probeCube_->finishSetup(kSetupEntityByCode);
        probeCube_->ensureCreated();
        // +x red, -x green, +y white, -y black, +z blue, -z yellow.
        const float faces[6][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {1, 1, 1, 1}, {0, 0, 0, 1}, {0, 0, 1, 1}, {1, 1, 0, 1}};
        for (int32_t face = 0; face < 6; ++face) {
            setActiveRenderTarget(probeCube_, 0, face, 0, 0);
            getCurrentGraphicsDevice()->clear(kClearAll, faces[face], kClearDepthFar, 0);
        }
        setActiveRenderTarget(nullptr, 0, -1, 0, 0);
        probe_.boxCenter = Vector3{0.0f, 1.5f, 0.0f};
        probe_.halfExtents = Vector3{4.0f, 1.5f, 4.0f};
        probe_.boxProjection = true;
        probe_.position = Vector3{0.0f, 1.0f, 0.0f};
        probe_.texture = probeCube_->getTextureId();
        DeferredReflectionSource& source = deferredReflectionSource();
        source.collectProbes = [](void*, DynamicArray<DeferredReflectionProbe>& out) {
            out.push_back(currentScene()->probe_);
        };
        // No default reflection: the black fallback, which is not drawn.
        source.defaultReflection = [](void*, TextureId* texture, float decode[4]) {
            *texture = 0;
            decode[0] = decode[1] = 1.0f;
            decode[2] = decode[3] = 0.0f;
        };
    }

    // An object's draw, keeping the view-projection the camera's draws run
    // under (not while the shadow map is drawn).
    template <bool (*Draw)(const RenderNode*, int32_t, const uint32_t*, int32_t)>
    static bool drawSeenByCamera(const RenderNode* node, int32_t subMesh, const uint32_t* channels, int32_t flags) {
        DeferredLitScene& scene = *currentScene();
        if (!scene.drawingShadows_)
            std::memcpy(scene.cameraViewProjection_,
                        getCurrentGraphicsDevice()->builtinValues().matrices[kBuiltinMatrixViewProjection],
                        sizeof(scene.cameraViewProjection_));
        return Draw(node, subMesh, channels, flags);
    }

    static MaterialAsset* materialOf(int32_t kind, int32_t) {
        if (kind == kDeferredShadingLights) return currentScene()->lightsMaterial_;
        if (kind == kDeferredShadingReflections) return currentScene()->probeMaterial_;
        return kind == kPrepassLights ? currentScene()->prepassMaterial_ : nullptr;
    }
    // The path's lights material as it is; anything else (the volume marking's
    // material) through the colourless fixture pass.
    static const uint32_t* applyPass(void*, MaterialAsset* material, int32_t pass, ShaderPassContext& context) {
        DeferredLitScene& scene = *currentScene();
        if (material == nullptr || (material != scene.lightsMaterial_ && material != scene.prepassMaterial_ &&
                                    material != scene.probeMaterial_))
            return scene.markMaterial_->applyPass(0, context, 0, false);
        if (material == scene.prepassMaterial_)
            material->setMatrix(propertyIdOf("fixtureCameraViewProjection"), scene.cameraViewProjection_);
        return material->applyPass(pass, context, 0, false);
    }
    static void drawMesh(void*, const uint32_t* channels, int32_t mesh, const Matrix4x4& matrix) {
        MeshAsset* asset = mesh >= 0 && mesh < 4 ? currentScene()->meshes_[mesh] : nullptr;
        if (asset != nullptr && channels != nullptr) drawMeshImmediatelyWithMatrix(channels, *asset, matrix, -1);
    }

    void addNode(bool (*draw)(const RenderNode*, int32_t, const uint32_t*, int32_t), const Vector3& position,
                 const Vector3& scale, const ColorRGBAf& color, bool casts = true) {
        MaterialAsset* material = MaterialAsset::createForShader(surface_, kEngineMaterialFlags);
        material->setVector(propertyIdOf("color"), Vector4(color.r, color.g, color.b, color.a));
        shared_.push_back(material->acquireSharedData());
        slots_.emplace_back();
        RenderNode& node = data_->queue.node(data_->queue.appendNode());
        forwardgl::placeNode(node, draw, position, scale);
        // Everything above the ground plane casts.
        if (casts && position.y > 0.0f) casters_.push_back({draw, position, scale});
        RenderQueueEntry entry;
        entry.shader = surface_;
        entry.subShader = 0;
        entry.nodeIndex = static_cast<uint32_t>(entries_.size());
        entry.renderQueue = 2000;
        entry.materialId = static_cast<int32_t>(shared_.size());
        entry.distanceKey = -magnitude(position - kCameraEye);
        entries_.push_back(entry);
    }
    void bindSlots() {
        for (size_t i = 0; i < slots_.size(); ++i) {
            slots_[i].shared = shared_[i];
            data_->queue.nodes()[i].materials = &slots_[i];
        }
    }

    void addLight(const FixtureLight& fixture) {
        Matrix4x4 localToWorld = forwardgl::facingAlong(fixture.forward);
        localToWorld.m[12] = fixture.position.x;
        localToWorld.m[13] = fixture.position.y;
        localToWorld.m[14] = fixture.position.z;
        LightSharedData* data = LightSharedData::create(kMemDefault);
        data->lightType = fixture.type;
        data->range = fixture.range;
        data->color = fixture.color;
        data->intensity = 1.0f;
        data->spotAngle = fixture.type == kLightSpot ? kSpotAngle : -1.0f;
        data->localToWorld = localToWorld;
        Matrix4x4::invert(localToWorld, data->worldToLocal);
        data->fillGpuRecord();
        ActiveLight& light = data_->lights.appendRecord();
        light.light = data;
        light.lightType = fixture.type;
        light.isVisible = 1;
        light.cullingMask = ~0u;
        light.positionAndRange = Vector4(fixture.position.x, fixture.position.y, fixture.position.z, fixture.range);
        light.boundingSphere = light.positionAndRange;
        light.screenRects[0] = LightScreenRect{0.0f, 0.0f, 1.0f, 0.2f};
        if (shadowed_) {
            data->shadowSettings.shadowType = 1;
            light.passIndex = 0;
            if (fixture.type == kLightDirectional) light.screenRects[0] = LightScreenRect{0.0f, 0.0f, 1.0f, 1.0f};
            shadowLight_ = fixture;
            shadowLight_.forward = normalizeSafe(fixture.forward);
        }
    }

    // The shadow services the path reaches, a quality level that draws
    // shadows, and the casters' material.
    void startShadows(bool cube) {
        FixturePass caster;
        caster.mode = "ShadowCaster";
        caster.depthWrite = true;
        caster.vertexValues = {member("engObjectToClip", 0, true)};
        caster.vertex = kLightVertex;
        caster.fragment = cube ? kCubeCasterFragment : kCasterFragment;
        casterShader_ = fixtureShader("Tests/DeferredCaster", {caster}, {});
        casterMaterial_ = MaterialAsset::createForShader(casterShader_, kEngineMaterialFlags);
        savedQuality_ = getGlobalManager(kQualityLevelManagerSlot);
        quality_ = static_cast<QualityLevelManager*>(createObjectOfClass(
            QualityLevelManager::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
        quality_->resetToDefaults();
        setGlobalManager(kQualityLevelManagerSlot, quality_);
        ForwardShadowServices& services = forwardShadowServices();
        savedShadows_ = services;
        services = ForwardShadowServices{};
        // The data is a token the fake services never read.
        services.computeShadowData = [](void*, const ForwardPathInputs*, const ActiveLight&,
                                        const CornerBox&) -> RefCountedData* {
            return reinterpret_cast<RefCountedData*>(&currentScene()->shadowMapsDrawn);
        };
        services.renderShadowMap = [](void*, RefCountedData*, ShadowMapRecord* record) {
            return currentScene()->renderShadowMapNow(*record);
        };
    }
    void stopShadows() {
        forwardShadowServices() = savedShadows_;
        setGlobalManager(kQualityLevelManagerSlot, savedQuality_);
        destroyObjectIgnoringFiles(quality_);
    }

public:
    int32_t shadowMapsDrawn = 0;

private:
    // The shadowed light's map: a directional light's single cascade around
    // the scene, a spot light's map over its cone; the world-to-shadow matrix
    // goes with the map.
    RenderTargetTexture* renderShadowMapNow(ShadowMapRecord& record) {
        ++shadowMapsDrawn;
        constexpr int32_t kMapSize = 256;
        const FixtureLight& light = shadowLight_;
        if (light.type == kLightPoint) {
            test::HardShadowJob point(kShadowLightPoint, kMapSize / 2);
            point.job.format = kShadowFormatFloat;
            point.job.cube = 1;
            point.job.lightPosition = light.position;
            computeCubeFaceMatrices(point.job, kCubeShadowNear, light.range * kShadowSplitExtension);
            return drawShadowMap(point.job, Matrix4x4::identity(), record);
        }
        if (light.type == kLightSpot) {
            test::SpotShadowJob spot(light.position, light.forward, kSpotAngle, light.range, kMapSize);
            return drawShadowMap(spot.job, spot.worldToShadow, record);
        }
        test::DirectionalShadowJob directional(light.forward, Vector3{0.0f, 0.5f, 0.0f}, kMapSize);
        return drawShadowMap(directional.job, directional.job.cascades[0].worldToShadow, record);
    }
    RenderTargetTexture* drawShadowMap(ShadowMapJob& job, const Matrix4x4& worldToShadow, ShadowMapRecord& record) {
        MaterialSharedData* shared = casterMaterial_->acquireSharedData();
        job.casterQueue.resize(int32_t(casters_.size()));
        for (int32_t i = 0; i < int32_t(casters_.size()); ++i) {
            RenderNode& node = job.casterQueue.node(i);
            forwardgl::placeNode(node, casters_[size_t(i)].draw, casters_[size_t(i)].position, casters_[size_t(i)].scale);
            node.renderData.renderFlags = kRendererKindRigidMesh;
            test::addCaster(job, i, casterShader_, shared);
        }
        ShaderPassContext pass;
        drawingShadows_ = true;
        RenderTargetTexture* map = renderShadowMap(job, pass);
        drawingShadows_ = false;
        shared->release(kMemRefCountedData);
        record.texture = map;
        record.cascadeCount = 1;
        record.shadowMatrices[0] = worldToShadow;
        return map;
    }


public:
    // A box more in the scene (before finish), casting shadows or not.
    void addBox(const Vector3& position, const Vector3& scale, const ColorRGBAf& color, bool casts) {
        addNode(drawSeenByCamera<drawCube>, position, scale, color, casts);
    }
    // The node records hold pointers into slots_: bound once every node is in.
    void finish() { bindSlots(); }

private:
    test::SquareCameraQueries queries_{kScreen};
    CameraComponent camera_;
    ShaderAsset* surface_ = nullptr;
    ShaderAsset* lightShader_ = nullptr;
    ShaderAsset* markShader_ = nullptr;
    ShaderAsset* prepassShader_ = nullptr;
    ShaderAsset* probeShader_ = nullptr;
    MaterialAsset* prepassMaterial_ = nullptr;
    MaterialAsset* lightsMaterial_ = nullptr;
    MaterialAsset* markMaterial_ = nullptr;
    MeshAsset* meshes_[4] = {nullptr, nullptr, nullptr, nullptr};
    MaterialAsset* probeMaterial_ = nullptr;
    RenderTargetTexture* probeCube_ = nullptr;
    DeferredReflectionProbe probe_;
    DeferredReflectionSource savedSource_ = deferredReflectionSource();
    std::vector<MaterialSharedData*> shared_;
    std::vector<RenderMaterialEntry> slots_;
    std::vector<RenderQueueEntry> entries_;
    RenderNodeData* data_ = nullptr;
    CullingResults results_;
    RenderTargetTexture* target_ = nullptr;
    DeferredMaterialSource previousSource_ = nullptr;
    DeferredLightServices savedServices_;
    struct Caster {
        bool (*draw)(const RenderNode*, int32_t, const uint32_t*, int32_t);
        Vector3 position;
        Vector3 scale;
    };
    bool shadowed_ = false;
    bool drawingShadows_ = false;
    float cameraViewProjection_[16] = {};
    std::vector<Caster> casters_;
    FixtureLight shadowLight_{kLightDirectional, {}, {0.0f, -1.0f, 0.0f}, {}, 0.0f};
    ShaderAsset* casterShader_ = nullptr;
    MaterialAsset* casterMaterial_ = nullptr;
    QualityLevelManager* quality_ = nullptr;
    ReflectedObject* savedQuality_ = nullptr;
    ForwardShadowServices savedShadows_;
};

}  // namespace engine::deferredgl
