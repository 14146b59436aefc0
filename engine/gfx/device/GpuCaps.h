#pragma once
// What the active graphics device can do: limits, feature flags, per-format
// tables, device conventions and a few texts. One process-wide record, filled
// by the back end while the device is created; the engine then derives two
// flags, checks it once at start-up and reads it wherever a decision depends on
// the device.
//
// Threads: written on the main thread during device creation and start-up;
// read from any thread afterwards without a lock. setGraphicsTier writes one
// 32-bit value; readers see either value.

#include <cstdint>

#include "core/memory/LabelAllocator.h"

namespace engine {

constexpr int32_t kTextureFormatTableSize = 62;
constexpr int32_t kRenderTextureFormatTableSize = 23;
constexpr int32_t kDepthBufferFormatCount = 3;

// The capability words of the renderer-kind-1 back end that the engine reads.
struct Kind1DeviceCaps {
    uint32_t vertexProgramVersion = 0;    // low 16 bits: major * 256 + minor
    uint32_t fragmentProgramVersion = 0;  // the same form
    uint32_t sourceBlendMask = 0;
    uint32_t destinationBlendMask = 0;
    uint32_t stencilMask = 0;
};

// Renderer kinds 8, 11 and 17.
struct RendererSubCaps {
    int32_t apiProfile = 0;
    int32_t acceptedProgramTypes[10] = {};
    int32_t acceptedProgramTypeCount = 0;
    bool supportsSkinningStreamOut = false;
    bool kind8FeatureA = false;
    bool kind8FeatureB = false;
    int32_t apiVersionMajor = 0;
    int32_t apiVersionMinor = 0;
};

struct GpuCaps {
    // Every field takes its default; nothing is cleared wholesale.
    GpuCaps() = default;

    // Back to the defaults (the texts emptied and their storage freed).
    void resetToDefaults();

    // Derives supportsDeferredLighting and supportsDeferredShading, then fires
    // the callback hub's capability-change list.
    void updateDerivedFlags();

    StdString deviceName;
    StdString deviceText1;
    StdString deviceText2;
    StdString deviceText3;
    StdString deviceText4;
    int32_t deviceInfo1 = 0;
    int32_t deviceInfo2 = 0;
    int32_t shaderLevel = 20;
    int32_t graphicsTier = 2;
    int32_t keptVertexChannels = 4;
    float videoMemorySize = 64.0f;
    bool textureOriginTop = false;
    bool usesReversedZ = false;
    // The device draws quads itself; without, dynamic quads become triangle lists.
    bool supportsQuads = false;
    int32_t maxVSyncCount = 0;
    int32_t reservedCount1 = 1;
    int32_t reservedCount2 = 4;
    int32_t maxTextureUnits = 8;
    int32_t maxTextureSize = 256;
    int32_t maxCubemapSize = 64;
    int32_t maxRenderTextureSize = 128;
    int32_t maxTextureArraySlices = 1;
    int32_t maxRenderTargets = 1;
    bool supportsHdrDeferredShading = false;
    int32_t maxRandomWriteTargets = 0;
    bool supportsMultisampling = false;
    bool msaaTexturesSampleable = false;
    bool backBufferMultisampled = false;
    bool supportsMsaaRenderTextures = false;
    bool needsMsaaResolveStep = false;
    bool supportsSeparateAlphaBlend = false;
    bool supportsPerTargetBlend = false;
    bool supportsBlendSubtract = false;
    bool supportsBlendMinMax = false;
    bool supportsBlendLogicOps = false;
    bool supportsAdvancedBlendOps = false;
    bool reservedFlag1 = true;
    bool supportsRenderTextureMips = false;
    bool textureFormatSupported[kTextureFormatTableSize] = {};
    bool renderTextureFormatSupported[kRenderTextureFormatTableSize] = {
        false, false, false, false, false, false, false, true, false, true, false, false,
        false, false, false, false, false, false, false, false, false, false, false};
    bool renderTextureFormatRandomWrite[kRenderTextureFormatTableSize] = {
        true, true, true, true, true, true, true, true, true, true, true, true,
        true, true, true, true, true, true, true, true, true, true, true};
    int32_t renderTextureSampleMasks[kRenderTextureFormatTableSize] = {
        -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    int32_t renderTextureSampleMasksAlt[kRenderTextureFormatTableSize] = {
        -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    int32_t depthBufferSampleMasks[kDepthBufferFormatCount] = {-1, -1, -1};
    bool supportsHalfFloatFiltering = true;
    bool supportsFloatFiltering = true;
    bool supportsDepthFiltering = true;
    bool cubeShadowsInColorFormat = false;
    bool supports32BitIndices = false;
    bool supportsVolumeTextures = false;
    bool supportsTextureArrays = false;
    bool supportsCubemapArrays = false;
    int32_t npotSupport = 0;
    int32_t renderTextureSupport = 0;
    bool compressedNeedsPowerOfTwo = false;
    bool supportsLinearColorSpace = false;
    bool supportsComputeShaders = false;
    bool supportsInstancing = false;
    // Multisampled render targets can be made.
    bool supportsAntialiasedTargets = false;
    // Vertex channels the device reads as stored (half floats, signed bytes), and
    // whether it wants 4-byte vertex colours with bytes 0 and 2 exchanged.
    bool halfVertexChannels = false;
    bool signedByteVertexChannels = false;
    bool swappedColorOrder = false;
    bool supportsScreenRectBlit = true;
    bool usesPresentMaterial = false;
    bool supportsCubeRenderTextures = true;
    bool supportsVolumeRenderTextures = false;
    bool supportsShadows = true;
    bool supportsShadowsVariantB = true;
    bool supportsInstancedStereo = false;
    bool supportsDepthRenderTextures = false;
    bool canSampleDepthBuffer = false;
    bool supportsNativeShadowMaps = true;
    // Shadow maps keep their native depth comparison whatever the shader level.
    bool keepsShadowComparison = false;
    // Spot-light shadow bias is doubled on this device.
    bool doublesShadowBias = false;
    bool prefersFullClear = false;
    // The device's clear honours the viewport; without it a clear of part of a
    // target is drawn as a quad.
    bool clearsPartialTargets = true;
    // Every clear is drawn as a quad, whatever the viewport.
    bool requiresDrawnClears = false;
    bool prefersMaterialFirstSorting = false;
    bool renderPathFlagB = true;
    // The level-3 lightmapped vertex-lit passes can be drawn.
    bool supportsLevel3LightmapPasses = false;
    // Motion-vector targets can be rendered.
    bool supportsMotionVectors = false;
    bool supportsGpuSkinning = false;
    // Vertex buffers written by the processor may also be read by compute work.
    bool vertexBufferComputeAccess = false;
    bool supportsVertexFormat1 = false;
    bool supportsVertexFormat3 = false;
    bool swapsColorBytes = false;
    bool clearsBeforeFaceRender = false;
    bool supportsDeferredLighting = false;
    bool supportsDeferredShading = false;
    int32_t stereoSinglePassMode = 0;
    int32_t sparseTextureSupport = 0;
    // The device reads pixels back from any colour target, the back buffer included.
    bool readsTargetsDirectly = false;
    // The device family for target reads: one-channel alpha targets read back on 8, 11 and 16.
    int32_t targetReadKind = 0;
    int32_t deviceInfo3 = 0;
    bool disablesShadowCascadeBlend = false;
    bool noVolumeRenderTextureMips = false;
    bool forcesQuadScreenBlit = false;
    bool usesDepthBoundsPass = false;
    bool forcesDepthTargetFlag = false;
    Kind1DeviceCaps kind1DeviceCaps;
    bool kind1DepthResolveA = false;
    bool kind1DepthResolveB = false;
    int32_t apiMajorVersion = 0;
    RendererSubCaps renderer;
    // Caster passes drawn into a depth target need the device's depth-pass state.
    bool needsDepthPassState = false;
};

// The process's record; valid from static initialisation to process end.
GpuCaps* getGpuCaps();

// The static-lifetime holder: creation allocates and default-constructs the
// record once (a failed allocation leaves the pointer null), destruction runs
// the destructor, frees it with the descriptor's label and clears the pointer.
struct GpuCapsHolder {
    GpuCaps* record;
    int32_t memoryLabel;
    int32_t alignment;
    int32_t flag;
};
void createGpuCaps(GpuCapsHolder& holder);
void destroyGpuCaps(GpuCapsHolder& holder);

// Empties the five texts and frees their storage (main-device destruction).
void releaseGpuCapsTexts();

// The back end's deferred-rendering qualifier, asked by updateDerivedFlags;
// 0 (not known) while no query is installed.
using DeferredQualifierQuery = int32_t (*)();
void setDeferredQualifierQuery(DeferredQualifierQuery query);

// The refusal text for the current device: empty when the device is acceptable.
void formatGpuCapsSummary(StdString& out);

GpuCaps* setGraphicsTier(int32_t tier);

// The sample count of a render texture: the request clamped to 1..8, then
// halved until both the format's and the depth format's masks allow it; 1
// without multisampling. Out-of-range format numbers count as unsupported (1).
int32_t antialiasingSampleCount(int32_t requested, int32_t renderTextureFormat, bool colorSpaceFlag,
                                int32_t depthFormat);

}  // namespace engine
