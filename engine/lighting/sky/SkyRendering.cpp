/*
 * Draws a sky material around a camera and offers the same drawing to texture probes through an
 * installed service. drawSkybox saves the device's matrices, sets the sky's transforms and
 * lighting values, draws either six cube faces or the sphere, and then restores the matrices. The
 * face and sphere functions can also be called alone; they set neither matrices nor lighting, so
 * their caller must have done so. The probe capture depth is shared state that decides whether the
 * sun's colour reaches the shaders.
 */
#include "lighting/sky/SkyRendering.h"

#include <cmath>
#include <cstring>

#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/ProjectionState.h"
#include "gfx/device/ShaderPassContext.h"
#include "gfx/device/ShaderRuntime.h"
#include "gfx/device/ViewProjection.h"
#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/device/shaders/ShaderAsset.h"
#include "gfx/device/shaders/ShaderPass.h"
#include "gfx/device/shaders/ShaderRuntime.h"
#include "gfx/textures/targets/SkyDrawing.h"
#include "lighting/SkyMeshes.h"
#include "lighting/environment/SceneEnvironmentSettings.h"
#include "lighting/lights/LightComponent.h"

namespace engine {

namespace {

// A counter rather than a flag, so captures can nest; the sun's colour returns when the outermost
// one ends.
int32_t gProbeCaptureDepth = 0;

constexpr int32_t kSkyFaceCount = 6;
constexpr float kDefaultSkyFieldOfView = 60.0f;

// Fills shaderOut even when it returns null. Null means there is no shader, no runtime data, or an
// active index outside the subshader list, and the draw functions then draw nothing. The material
// must not be null.
const SubShaderRuntime* activeSubShader(MaterialAsset* material, ShaderAsset** shaderOut) {
    ShaderAsset* shader = material->shaderOrFallback();
    *shaderOut = shader;
    if (shader == nullptr || shader->runtimeData() == nullptr) return nullptr;
    const ShaderRuntime& runtime = *shader->runtimeData();
    const int32_t index = shader->getActiveSubShaderIndex();
    if (index < 0 || index >= runtime.subShaderCount()) return nullptr;
    return runtime.subShaders[index];
}

// The flag is read on its own and orders no other memory access, so a relaxed load is enough.
bool skipped(const ShaderPass* pass) {
    return pass == nullptr || pass->unsupported.load(std::memory_order_relaxed) != 0;
}

// The pass modes drawn on the sphere.
bool drawnOnSphere(const ShaderPass* pass) {
    return pass->mode == kPassModeAlways || pass->mode == kPassModeUnlit || pass->mode == kPassModeLitAdditive;
}

void applySkyPass(MaterialAsset* material, ShaderPass* pass, ShaderAsset* shader, int32_t index) {
    ShaderPassContext* context = getShaderPassContext();
    if (context == nullptr) return;
    material->applyPassWithKeywords(pass, *context, shader, index, true);
}

void drawSkyVertices(GraphicsDevice& device, DeviceBuffer* buffer, int32_t stride, DeviceVertexDeclaration* declaration,
                     int32_t firstVertex, int32_t vertexCount) {
    DrawStreamBindings::Stream stream;
    stream.buffer = buffer;
    stream.stride = stride;
    DrawRange range;
    range.topology = kPrimitiveTriangles;
    range.firstVertex = firstVertex;
    range.vertexCount = vertexCount;
    device.drawBuffers(nullptr, &stream, 1, &range, 1, declaration, nullptr);
}

// Eye -1 asks for the projection without stereo. The fallback has an aspect ratio of 1, and its
// depth terms are overwritten afterwards by makeSkyProjectionInfinite.
void skyProjection(const SkyCameraView& camera, int32_t eye, float nearPlane, Matrix4x4* out) {
    if (camera.projectionWithNear != nullptr) {
        camera.projectionWithNear(camera.camera, eye, nearPlane, out);
    } else {
        out->setPerspective(kDefaultSkyFieldOfView, 1.0f, nearPlane, camera.farClip);
    }
}

// Elements 12 to 14 hold the translation, which keeps the sky centred on the camera so that moving
// never brings its surface closer. The sphere has radius 1, so scale is its radius in the world.
Matrix4x4 skyWorldMatrix(const SkyCameraView& camera, float scale) {
    Matrix4x4 world;
    world.setScale(Vector3(scale, scale, scale));
    world.m[12] = camera.position.x;
    world.m[13] = camera.position.y;
    world.m[14] = camera.position.z;
    return world;
}

void setBuiltinVector(GraphicsDevice& device, int32_t index, const float value[4]) {
    std::memcpy(device.builtinValues().vectors[index], value, sizeof(float) * 4);
}

// The slot the probes of the texture library draw through.
class SkyDrawingService final : public SkyDrawing {
public:
    // The cast means that callers must pass a MaterialAsset behind the Material pointer. On the
    // cube the count is the number of faces to draw one by one; otherwise it is the material's
    // pass count, and 0 for null.
    int32_t skyPassCount(const Material* material) override {
        auto* asset = const_cast<MaterialAsset*>(reinterpret_cast<const MaterialAsset*>(material));
        if (asset == nullptr) return 0;
        return drawsOnSkyCube(asset) ? kSkyFaceCount : asset->getPassCount();
    }
    void drawSkyFace(Material* material, int32_t pass) override {
        engine::drawSkyFace(reinterpret_cast<MaterialAsset*>(material), pass);
    }
    void drawSkySphere(Material* material) override {
        engine::drawSkySphere(reinterpret_cast<MaterialAsset*>(material));
    }
    bool mapPointThroughSunLight(const Vector3& point, Vector3* out) override {
        Vector3 forward;
        float colour[4];
        // Without a sun, out is left unwritten. The colour is fetched because getSkySun requires
        // it and is not used here.
        if (!getSkySun(&forward, colour)) return false;
        // A point on the sun's forward axis at the point's depth.
        *out = forward * point.z;
        return true;
    }
};

SkyDrawingService gSkyDrawingService;

}  // namespace

// Writes neither output when it returns false, so callers set their own defaults first or test the
// result.
bool getSkySun(Vector3* forward, float colour[4]) {
    const SceneEnvironmentSettings* settings = getSceneEnvironmentSettings();
    const LightComponent* sun = settings != nullptr ? settings->getSunLight() : nullptr;
    if (sun == nullptr) return false;
    const LightSharedData& data = sun->sharedData();
    *forward = data.getForward();
    colour[0] = data.gpuRecord.color.x;
    colour[1] = data.gpuRecord.color.y;
    colour[2] = data.gpuRecord.color.z;
    colour[3] = data.gpuRecord.color.w;
    return true;
}

void beginSkyProbeCapture() { ++gProbeCaptureDepth; }
void endSkyProbeCapture() {
    // An end without a begin leaves the depth at 0 instead of making it negative, which would hide
    // the sun's colour from normal drawing.
    if (gProbeCaptureDepth > 0) --gProbeCaptureDepth;
}
int32_t skyProbeCaptureDepth() { return gProbeCaptureDepth; }

// Replaces only the terms that produce depth and w; the horizontal and vertical terms stay. With
// near 0.3, element 14 is about -0.6. A point at distance d gets a depth of about 1 - 0.6 / d: -1
// at the near plane and just under 1 however large d grows, so the far plane cuts nothing away.
void makeSkyProjectionInfinite(Matrix4x4& projection, float nearPlane) {
    projection.m[10] = kSkyInfiniteDepth;
    projection.m[11] = -1.0f;
    projection.m[14] = nearPlane * kSkyInfiniteOffset;
}

void setSkyViewMatrices(GraphicsDevice& device, const SkyCameraView& camera) {
    // A far clip of 1000 gives a radius of 10000, beyond the camera's own far plane, so this scale
    // depends on the infinite projection set below.
    const Matrix4x4 world = skyWorldMatrix(camera, camera.farClip * kSkyFarScale);
    const float nearPlane = camera.nearClip * kSkyNearFactor;
    if (camera.stereo && device.stereoActive()) {
        for (int32_t eye = 0; eye < 2; ++eye) {
            Matrix4x4 projection;
            skyProjection(camera, eye, nearPlane, &projection);
            makeSkyProjectionInfinite(projection, nearPlane);
            device.setStereoEyeMatrix(eye, kStereoProjection, &projection);
            // Starts from the device's view, so an eye without a callback still gets a valid
            // matrix.
            Matrix4x4 view = *device.getViewMatrix();
            if (camera.eyeView != nullptr) camera.eyeView(camera.camera, eye, &view);
            device.setStereoEyeMatrix(eye, kStereoView, &view);
        }
    } else {
        // An orthographic camera's own projection is not used. The identity gets -1 in element 11
        // below, so the sky is still divided by depth.
        Matrix4x4 projection = Matrix4x4::identity();
        if (!camera.orthographic) skyProjection(camera, -1, nearPlane, &projection);
        makeSkyProjectionInfinite(projection, nearPlane);
        device.setProjectionMatrix(&projection);
    }
    device.setWorldMatrix(&world);
}

// Cube corners lie sqrt(3) from the centre. With a far clip of 1000 the scale is about 5774, which
// puts those corners at distance 10000.
void setSkyWorldMatrixForStereoService(GraphicsDevice& device, const SkyCameraView& camera) {
    const Matrix4x4 world = skyWorldMatrix(camera, camera.farClip * kSkyFarScale / std::sqrt(kSkyStereoScaleRoot));
    device.setWorldMatrix(&world);
}

void setSkyLightingValues(GraphicsDevice& device) {
    float direction[4] = {0.0f, 0.0f, -1.0f, 0.0f};
    float colour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    Vector3 forward;
    float sunColour[4];
    if (getSkySun(&forward, sunColour)) {
        direction[0] = forward.x;
        direction[1] = forward.y;
        direction[2] = forward.z;
        // During a probe capture the direction is still passed on, but the colour stays 0.
        if (gProbeCaptureDepth == 0) std::memcpy(colour, sunColour, sizeof(colour));
    }
    setBuiltinVector(device, kBuiltinVectorMainLightDirection, direction);
    setBuiltinVector(device, kBuiltinVectorMainLightColor, colour);
    // No vertex lights and no ambient light reach the sky.
    const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // Both loops count through the indices, so the eight light colours and the probe vectors must
    // stay consecutive in the built-in table. Clearing them stops values set for earlier draws
    // from reaching the sky.
    for (int32_t i = 0; i < 8; ++i) setBuiltinVector(device, kBuiltinVectorLightColor0 + i, zero);
    for (int32_t i = kBuiltinVectorProbeRedA; i <= kBuiltinVectorProbeQuadratic; ++i) setBuiltinVector(device, i, zero);
}

bool drawsOnSkyCube(MaterialAsset* material) {
    if (material == nullptr || material->getPassCount() != kSkyFaceCount) return false;
    ShaderAsset* shader = material->shaderOrFallback();
    // Six passes without a shader or runtime data still count as a cube; drawSkyFace then finds no
    // subshader and draws nothing.
    return shader == nullptr || shader->runtimeData() == nullptr || shader->runtimeData()->tag10Flag == 0;
}

void drawSkybox(MaterialAsset* material, const SkyCameraView& camera) {
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (material == nullptr || device == nullptr) return;
    SavedMatrixState saved;
    // Must come before the calls that change matrices, or restore would bring back the sky's own
    // transforms.
    saved.capture(*device);
    StereoScopeGuard stereo(*device);
    if (camera.stereo && camera.stereoDisplayOwnsSky) {
        setSkyWorldMatrixForStereoService(*device, camera);
    } else {
        setSkyViewMatrices(*device, camera);
    }
    setSkyLightingValues(*device);
    if (drawsOnSkyCube(material)) {
        for (int32_t face = 0; face < kSkyFaceCount; ++face) drawSkyFace(material, face);
    } else {
        drawSkySphere(material);
    }
    // The stereo scope opened after the capture, so it is closed before the matrices are restored.
    stereo.end();
    saved.restore();
}

// The face number picks both the pass and the part of the cube. It is checked against six and
// against the subshader's pass list, which may be shorter than the material's count.
void drawSkyFace(MaterialAsset* material, int32_t face) {
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (material == nullptr || device == nullptr || face < 0 || face >= kSkyFaceCount) return;
    ShaderAsset* shader = nullptr;
    const SubShaderRuntime* subShader = activeSubShader(material, &shader);
    if (subShader == nullptr || face >= subShader->passes.size()) return;
    ShaderPass* pass = subShader->passes[face];
    if (skipped(pass)) return;
    DeviceBuffer* cube = getSkyCubeVertexBuffer();
    DeviceVertexDeclaration* declaration = getSkyCubeVertexDeclaration();
    // Tested before the pass is applied, so a failed buffer leaves the device's shader state
    // alone.
    if (cube == nullptr) return;
    applySkyPass(material, pass, shader, face);
    // Face 2 draws vertices 12 to 17, the +X side of the cube table.
    drawSkyVertices(*device, cube, kSkyCubeVertexStride, declaration, face * 6, 6);
}

void drawSkySphere(MaterialAsset* material) {
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (material == nullptr || device == nullptr) return;
    // The build has to come first: it also sets the vertex count read in the loop below.
    DeviceBuffer* sphere = buildSkySphereMesh();
    if (sphere == nullptr) return;
    DeviceVertexDeclaration* declaration = getSkySphereVertexDeclaration();
    ShaderAsset* shader = nullptr;
    const SubShaderRuntime* subShader = activeSubShader(material, &shader);
    if (subShader == nullptr) return;
    for (int32_t i = 0; i < subShader->passes.size(); ++i) {
        ShaderPass* pass = subShader->passes[i];
        // A skipped pass keeps its number, so i still matches the position in the subshader's
        // list.
        if (skipped(pass) || !drawnOnSphere(pass)) continue;
        applySkyPass(material, pass, shader, i);
        drawSkyVertices(*device, sphere, kSkySphereVertexStride, declaration, 0, getSkySphereVertexCount());
    }
}

// The service object has static lifetime, so the installed pointer stays valid while the program
// runs.
void installSkyRendering() { installSkyDrawing(&gSkyDrawingService); }

}  // namespace engine
