#pragma once
// How the deferred paths add one light from screen space: its passes (one
// or two by how the light is baked), the stencil test that limits each pass
// to the objects the light may reach, the marking of the light's volume in
// stencil bit 4 for a local light that lies wholly between the near and far
// planes, the raster and depth states of each pass, the shadow-fade vectors
// and the blend factors, and the scale of its volume mesh. The decisions are
// a plan; drawDeferredLightPasses sets the plan's device states around the
// shape draws the caller supplies.
//
// Threads: the thread that renders the camera, with its device.

#include <cstdint>

#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/shaders/RenderStates.h"
#include "math/Matrix4x4.h"
#include "render/paths/ForwardRenderPath.h"
#include "render/paths/RenderPassHelpers.h"

namespace engine {

class BindableTexture;
class CameraComponent;
class CameraRenderContext;
class DeferredShadingPass;
class MaterialAsset;
class IntermediateTargetCache;
class LightSharedData;
class RefCountedData;
class RenderTargetTexture;
struct ActiveLight;
struct CullingResults;
struct DeferredReceiverBox;
struct ShaderPassContext;

// Bake states of a light.
constexpr int32_t kLightDynamic = 0;
constexpr int32_t kLightBakedMode1 = 1;
constexpr int32_t kLightBakedOther = 2;

// The stencil bit of a marked light volume.
constexpr uint8_t kLightVolumeStencilMark = 0x10;
// Comparisons and stencil operations of the device's state descriptors
// (cull modes: RenderStates.h).
constexpr uint8_t kCompareLessEqual = 4;
constexpr uint8_t kCompareGreaterEqual = 5;
constexpr uint8_t kCompareNotEqual = 6;
constexpr uint8_t kCompareAlways = 8;
constexpr uint8_t kCompareEqual = 3;
constexpr uint8_t kStencilKeep = 0;
constexpr uint8_t kStencilZero = 1;
constexpr uint8_t kStencilInvert = 5;

struct DeferredLightPass {
    uint8_t readMask = 0;
    uint8_t writeMask = 0xFF;
    // kStencilKeep, or kStencilZero where the light clears its mark.
    uint8_t operation = kStencilKeep;
    int32_t reference = 0;
    int32_t cullMode = kCullBack;
    uint8_t depthCompare = kCompareLessEqual;
    float fadeFirst[4] = {};
    float fadeSecond[4] = {};
};

struct DeferredLightPlan {
    int32_t bakeState = kLightDynamic;
    int32_t passCount = 1;
    bool fullScreen = false;
    bool volumeMarked = false;
    bool insideVolume = false;
    // The stencil channels of the layers the light leaves out.
    uint32_t layerBits = 0;
    DeferredLightPass passes[2];
    float blendA = 0.0f;
    float blendB = 0.0f;
};

// 2 for an area light, 0 without a bake index, 1 for bake mode 1, else 2.
int32_t deferredLightBakeState(const LightSharedData& light);

// The plan of one light. fadeParams: the camera's four shadow-fade parameters;
// shadowStrength: the light's.
DeferredLightPlan planDeferredLight(const ActiveLight& light, const LayerChannelMap& channels, bool highRange,
                                    const float fadeParams[4], float shadowStrength);

// The shadow type a light draws with: hard whenever the quality level asks
// for hard shadows only (setting 1) and the light has shadows.
int32_t effectiveDeferredShadowType(int32_t lightShadowType, int32_t qualityShadows);

// A shadow map rendered for the light stays in the camera's cache (for the
// forward passes of the same render) when the camera renders stereo, or when
// a forward receiver is in range, except for a directional light while
// cascaded shadows are not allowed; otherwise it goes back to the pool.
bool keepsDeferredShadowMap(bool stereo, bool forwardReceiverInRange, bool cascadedShadowsAllowed,
                            bool directional);

// The volume mesh's matrix: the light's position scaled by its range (point
// lights), or its local-to-world matrix scaled by (r / cot, r / cot, r) with
// cot the cotangent of the half spot angle (spot lights).
Matrix4x4 lightVolumeMatrix(const ActiveLight& light, const Matrix4x4& localToWorld);
// Point lights whose first screen rectangle is taller than this draw the large sphere.
constexpr float kLargeLightSphereHeight = 0.25f;
bool usesLargeLightSphere(const ActiveLight& light);

// What drawDeferredLightPasses asks of its caller: the light's shape (volume
// or screen quads) with the pass applied, and the light material's pass.
struct DeferredLightDraw {
    void (*drawShape)(void* user, const DeferredLightPlan& plan, bool marking) = nullptr;
    void (*applyLightPass)(void* user, const DeferredLightPlan& plan, int32_t passIndex) = nullptr;
    void* user = nullptr;
    // The marking shader's pass, applied before the marking states.
    void (*applyMarkingPass)(void* user) = nullptr;
};

// The marking draw (when planned) and every pass, each with its stencil,
// raster and depth states; the default blend state back after marking.
void drawDeferredLightPasses(GraphicsDevice& device, const DeferredLightPlan& plan, const DeferredLightDraw& draw);

// The device states of the volume marking: colour writes off, no culling, no
// depth writes with comparison 4, stencil bit 4 inverted where the volume
// fails the depth test. restoreDefaultBlendState turns colour writes back on.
// The stencil test passes where the layer bits differ (comparison 6), or
// always without layer bits; the reference is layerBits | referenceBase.
void applyVolumeMarkingStates(GraphicsDevice& device, uint32_t layerBits, int32_t referenceBase);
void restoreDefaultBlendState(GraphicsDevice& device);
// Stencil off (masks 0xFF, comparisons always): the state around the lights and probes.
StencilStateHandle createDisabledStencilState(GraphicsDevice& device);

// One light the deferred paths draw: the light, the shadow module's data for
// rendering its map (one reference) and the map the camera's cache already
// holds for it; either may be null.
struct DeferredLightRecord {
    const ActiveLight* light = nullptr;
    RefCountedData* shadowData = nullptr;
    // The light's record in the camera's cache (its map with the matrices,
    // splits and cascades it was drawn with), or null.
    const ShadowMapRecord* cached = nullptr;
};

// The visible lights of a camera but the main light, then the main light (its
// record's light is null without one), and what the shadow services read.
struct DeferredLightRecords {
    DeferredLightRecords() : records(kMemFrame) {}
    DeferredLightRecords(const DeferredLightRecords&) = delete;
    DeferredLightRecords& operator=(const DeferredLightRecords&) = delete;
    ~DeferredLightRecords();

    DynamicArray<DeferredLightRecord> records;
    DeferredLightRecord mainLight;
    ForwardPathInputs inputs;
};

// Every visible light of the results' light set: its cached map by the
// light's owner id, or, without one, shadow data for the receivers when the
// light takes a pass and the quality level has shadows.
void buildDeferredLightRecords(DeferredLightRecords& out, CameraRenderContext& context,
                               const CullingResults& results, IntermediateTargetCache* cache,
                               const DeferredReceiverBox& receivers);
// Releases the shadow data and empties the records.
void releaseDeferredLightRecords(DeferredLightRecords& records);

// What the light draws ask of materials and meshes; tests replace them.
enum DeferredLightMesh : int32_t {
    kLightMeshSmallSphere = 0,
    kLightMeshLargeSphere = 1,
    kLightMeshCone = 2,
    // The reflection probes' unit box.
    kReflectionMeshBox = 3,
};
struct DeferredLightServices {
    // Applies the material's pass; the pass's vertex channels, or null when it cannot be drawn.
    const uint32_t* (*applyMaterialPass)(void* user, MaterialAsset* material, int32_t pass,
                                         ShaderPassContext& context) = nullptr;
    // Draws every submesh of the built-in light mesh under the matrix.
    void (*drawLightMesh)(void* user, const uint32_t* passChannels, int32_t mesh, const Matrix4x4& matrix) = nullptr;
    void* user = nullptr;
};
// The installed services; by default material passes and the built-in meshes.
DeferredLightServices& deferredLightServices();

// Resolves the three built-in light meshes and the probes' box. A kept mesh
// is found again once it is destroyed (an engine started again in the same
// process); a missing one is reported once by the look-up and its draws are
// skipped; before the built-in table is ready nothing is looked up.
void loadLightVolumeMeshes();
// The live built-in mesh of a slot (kLightMeshSmallSphere .. kReflectionMeshBox),
// looked up again when needed; null when there is none.
MeshAsset* lightVolumeMesh(int32_t mesh);

// The light's cookie, or the environment's default light texture when it has
// none, bound on the material under the cookie name; null when neither exists.
const BindableTexture* bindLightCookie(const ActiveLight& light, MaterialAsset* material);

// The light's volume (sphere or cone) with the applied pass's channels, or,
// full screen, one quad per eye over its screen rectangle just beyond the near plane.
void drawLightShape(GraphicsDevice& device, CameraComponent& camera, const ActiveLight& light,
                    const uint32_t* passChannels, bool fullScreen);

// The shadow library's side of the light draws; empty until it installs it
// (no shadow keywords, shadow types kept).
struct DeferredShadowKeywords {
    // Soft shadows (2) become hard (1) where the device, build or quality level has none.
    int32_t (*allowedShadowType)(int32_t shadowType) = nullptr;
    // lightType: the light's (kCasterLight*).
    void (*setShadowKeywords)(ShaderPassContext& context, int32_t lightType, int32_t shadowType,
                              int32_t shadowProjection) = nullptr;
    void (*clearShadowKeywords)(ShaderPassContext& context) = nullptr;
};
DeferredShadowKeywords& deferredShadowKeywords();

// What one light draw needs beside its record; shared by both deferred paths.
struct DeferredLightFrame {
    CameraRenderContext* context = nullptr;
    CameraComponent* camera = nullptr;
    GraphicsDevice* device = nullptr;
    ShaderPassContext* passContext = nullptr;
    MaterialAsset* material = nullptr;
    // The light pre-pass: its material pass per range, no blend factors, and
    // the light buffer made by the first light drawn.
    bool prepass = false;
    bool highRange = false;
    int32_t qualityShadows = 0;
    int32_t shadowProjection = 0;
    RenderTargetTexture* currentTarget = nullptr;
    // Null: the current target's colour (deferred shading, high range), or
    // not made yet (pre-pass).
    RenderTargetTexture* lightBuffer = nullptr;
    StencilStateHandle defaultStencil = nullptr;
    const float* shadowFade = nullptr;
    const LayerChannelMap* channels = nullptr;
    bool forwardReceiverInRange = false;
    // Spot and point lights may have shadows in this build.
    bool localShadowsBuilt = true;
    // The colour surface bound for the lights, to skip rebinding it.
    SurfaceHandle boundColor = nullptr;
    // The camera's render as the shadow services read it (its stereo state
    // and mono matrices); the light list takes its records' when null.
    const ForwardPathInputs* inputs = nullptr;
};
// One light into the light buffer: keywords, light matrix, cookie, its
// vectors, its shadow map (rendered, reused or kept for the forward passes)
// and its passes.
void renderDeferredLight(DeferredLightFrame& frame, DeferredLightRecord& record);
// Around the lights: raster flag off, the disabled default stencil state,
// the device matrices kept, camera event 6; every record then the main
// light; shadow keywords off. The light pre-pass writes its fade vector and
// runs camera event 7 itself, after its empty light buffer.
constexpr int32_t kCameraEventAfterLights = 7;
void renderDeferredLightList(DeferredLightFrame& frame, DeferredLightRecords& records);

// The targets the G-buffer pass made; lightBuffer null: the lights add into
// the current target (a high-range camera).
struct DeferredGBufferTargets {
    RenderTargetTexture* targets[3] = {nullptr, nullptr, nullptr};
    RenderTargetTexture* lightBuffer = nullptr;
    int32_t count = 0;
};

// Every light of the records, then the main light, added to the light buffer
// with the current target's depth and stencil. shadowFade: the camera's four
// shadow-fade parameters.
void renderDeferredLights(DeferredShadingPass& pass, DeferredLightRecords& records, RenderTargetTexture* currentTarget,
                          const DeferredGBufferTargets& gbuffer, const float shadowFade[4],
                          const LayerChannelMap& channelMap, const DeferredReceiverBox& receiverBounds,
                          bool forwardReceiverInRange);

}  // namespace engine
