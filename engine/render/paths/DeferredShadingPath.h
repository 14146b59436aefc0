#pragma once
// The deferred shading path around its G-buffer jobs: the G-buffer targets
// and their clears, the depth copy
// and the depth+normals texture made from the G-buffer, the forward shadow
// receivers drawn into the depth buffer, the final resolve of the light
// buffer, the per-object ambient step of the G-buffer jobs, and the pre-pass
// target the light pre-pass path draws on devices that want one.
// renderDeferredShadingPath itself is declared with the other paths in
// CameraRenderPaths.h.
//
// Threads: everything here but computeNodeAmbient and applyAmbientIfChanged
// (called from the G-buffer jobs, each on its own caches) runs on the thread
// that renders the camera. Memory: light records kMemScratch; targets come
// from the temporary pool and are stored in the camera's built-in slots,
// which hand them back after the render.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "gfx/device/DeviceTypes.h"
#include "render/paths/DeferredShadingPass.h"
#include "render/paths/RenderQueueEntry.h"

namespace engine {

class ActiveLightSet;
class CameraComponent;
class CameraRenderContext;
class GraphicsDevice;
class IntermediateTargetCache;
class MaterialAsset;
class RenderTargetTexture;
class ShCoefficientCache;
struct ActiveLight;
struct CameraRenderState;
struct CullingResults;
struct ForwardPathInputs;
struct ProbeSampleSource;
struct RenderNode;
struct RenderPathData;
struct ShaderPassContext;

// The G-buffer targets and the texture properties they are bound under.
constexpr int32_t kGBufferTargetCount = 4;
constexpr const char* kGBufferTextureNames[kGBufferTargetCount] = {"engGBuffer0", "engGBuffer1", "engGBuffer2",
                                                                   "engGBuffer3"};
constexpr const char* kGBufferTargetName = "Deferred G-buffer";
constexpr const char* kLightBufferTextureName = "engLightBuffer";
// The format targets 2 and 3 take when the device renders it; else the default.
constexpr int32_t kGBufferWideFormat = 8;
// The light-buffer set-up of the G-buffer pass: bit 0 for a high-range camera.
constexpr uint32_t kGBufferSetupClearAll = 12;
constexpr uint32_t kGBufferSetupColorOnly = 4;
constexpr uint32_t kGBufferSetupHighRange = 1;
// Camera events of the path.
constexpr int32_t kCameraEventBeforeGBuffer = 4;
constexpr int32_t kCameraEventAfterGBuffer = 5;
constexpr int32_t kCameraEventBeforeFinalPass = 8;
constexpr int32_t kCameraEventAfterFinalPass = 9;
// The resolve's float property, and the scale and offset of the white
// texture that stands in for a missing light buffer.
constexpr const char* kLightBufferResolveProperty = "engLightBufferResolve";
constexpr float kLightBufferResolveValue = 1.0f;
// The receiver box grows by this on every side before shadow data is made.
constexpr float kDeferredReceiverEpsilon = 0.01f;
// The depth copy's and the pre-pass target's names; the built-in shader the
// depth+normals texture is drawn from the G-buffer with.
constexpr const char* kDepthCopyTargetName = "Deferred depth copy";
constexpr const char* kPrepassTargetName = "Light pre-pass target";
constexpr const char* kGBufferDepthNormalsShaderName = "Engine/Internal G-buffer depth+normals";
// Renderer kinds whose depth buffer is copied into a texture of its own.
bool copiesDeferredDepth(const GraphicsDevice& device);

// The forward entries' shadow-caster passes into the depth buffer (target 0's
// colour with the current target's depth), so that screen-space shadows see
// them: every forward entry with a depth-texture request, else only the
// shadow receivers whose shader has a caster pass. Nothing without entries.
void drawForwardCastersIntoDepth(CameraRenderContext& context, RenderTargetTexture* currentTarget,
                                 const DynamicArray<RenderQueueEntry>& forwardEntries, SurfaceHandle colorSurface,
                                 SurfaceHandle depthSurface, int32_t width, int32_t height,
                                 bool depthTextureRequested);

// On the renderer kinds that copy: a screen-size depth target (depthBits,
// linear, one sample) stored as the built-in depth copy, the bound depth
// buffer copied into it. True when it copied; outputs untouched otherwise.
bool copyDepthTexture(GraphicsDevice& device, RenderPathData* pathData, int32_t depthBits,
                      RenderTargetTexture** outTexture, TextureId* outTextureId, uint8_t* outMade);

// The depth+normals texture drawn from the G-buffer through the built-in
// shader (its material made once, hidden), stored as the built-in
// depth+normals target and bound under both depth+normals names. Null
// without the shader or a target.
RenderTargetTexture* buildDepthNormalsTexture(CameraRenderContext& context);
// Forgets the cached material (tests, shutdown); the material object stays
// with the object registry.
void resetDepthNormalsMaterial();

// The pre-pass target (depth and stencil, linear, point filtered), stored as
// the built-in pre-pass target, cleared, and every entry's light mode 6
// passes drawn into it. `order` null: queue order. Null without a target.
RenderTargetTexture* drawPrepassTarget(CameraRenderContext& context, const DynamicArray<RenderQueueEntry>& queue,
                                       const uint32_t* order, ShaderPassContext& passContext);

// The 27 ambient values of one G-buffer object: from the probes (probe
// volume or interpolation record) for an object lit by them, else the pass's
// defaults. `probes` may be null (no probe data: the defaults).
void computeNodeAmbient(const float defaults[27], const RenderNode& node, bool dynamicGi,
                        const ProbeSampleSource* probes, float out[27]);
// Writes them only when they differ from the last ones written.
void applyAmbientIfChanged(ShCoefficientCache& cache, const float values[27]);

// Where the path finds its built-in materials (kind 0 lights, kind 1
// reflections) with at least `passes` passes; the default asks the default
// shader table. Returns the previous source; null restores the default.
using DeferredMaterialSource = MaterialAsset* (*)(int32_t kind, int32_t passes);
DeferredMaterialSource setDeferredMaterialSource(DeferredMaterialSource source);
// The material of that built-in kind (0, 1, or 2 the light pre-pass's lights) from the source.
MaterialAsset* findDeferredMaterial(int32_t kind, int32_t passes);

// What both deferred paths set up before their lights: the camera's shadow
// sphere, the fade parameters and the ambient colour in the device's values;
// the fade parameters of the camera's shadow distance; whether the device
// collects screen-space shadows; the layers some light of the set leaves out.
void applyShadowAndAmbientGlobals(GraphicsDevice& device, CameraComponent& camera, const float fade[4]);
void fadeParamsOf(CameraComponent& camera, const CameraRenderState& state, float out[4]);
bool screenSpaceShadowsSupported();
uint32_t excludedLayersOf(const ActiveLightSet& lights);

// The final pass without a high-range target: the light buffer (or white)
// resolved into the current target through pass 1 of the lights material,
// between camera events 8 and 9, the raster flag kept.
void resolveLightBuffer(DeferredShadingPass& pass, RenderTargetTexture* currentTarget,
                        RenderTargetTexture* lightBuffer);

// The G-buffer: targets made (four; the current target as the fourth for a
// high-range camera), cleared, the classification waited for and the chunks
// drawn between camera events 4 and 5. Returns the count of targets made.
int32_t renderGBufferPass(DeferredShadingPass& pass, RenderTargetTexture* currentTarget,
                          RenderTargetTexture* outTargets[kGBufferTargetCount], bool highRange, JobFence& classification,
                          const ShaderPassContext& templateContext);

}  // namespace engine
