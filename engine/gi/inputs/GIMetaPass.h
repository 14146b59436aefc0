#pragma once
// The GI meta pass: the objects of one GI system drawn with their materials'
// meta pass (the pass of mode kPassModeBakeInput) into an offscreen target, each object's
// atlas UVs mapped onto the target, then read back, reordered to RGBA and
// dilated and downsampled into the caller's texels. The albedo pass draws
// every material; the emission pass only materials whose GI emission word
// asks for it (bit 0 real-time, bit 1 baked, bit 2 black overrides both).
//
// Main thread only (the device and the global property table). Failures are
// false results: no device (or the null kind for albedo, reported), a target
// size above the device's largest render target (reported), no temporary
// target. A pair whose material and the default material have no meta pass is
// logged and skipped.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "gi/inputs/GITexelDilation.h"

namespace engine {
class MaterialAsset;
}

namespace engine::gi {

struct GIMetaEntry {
    int32_t instanceId = 0;
    float atlasScaleOffset[4] = {1.0f, 1.0f, 0.0f, 0.0f};  // scale u, scale v, offset u, offset v
    float textureScale[2] = {1.0f, 1.0f};                  // render-extension objects only
    float textureOffset[2] = {0.0f, 0.0f};
};
static_assert(sizeof(GIMetaEntry) == 36);

enum GIMetaFlags : int32_t {
    kGIMetaAlbedo = 1,
    kGIMetaRealtimeEmission = 2,
    kGIMetaBakedEmission = 4,
    kGIMetaControlFirst = 8,
};

enum class GIMetaPassKind : int32_t { Albedo = 0, Emission = 1 };

// The material's GI emission word.
inline constexpr int32_t kGIEmissionRealtime = 1;
inline constexpr int32_t kGIEmissionBaked = 2;
inline constexpr int32_t kGIEmissionBlack = 4;
bool materialHasRealtimeEmission(const MaterialAsset& material);
bool materialHasBakedEmission(const MaterialAsset& material);

// The names of the global properties the meta pass shaders read.
inline constexpr const char* kGIMetaControlName = "_GIMetaControl";
inline constexpr const char* kGIMetaOutputName = "_GIMetaOutput";
inline constexpr const char* kGIMetaDivisorName = "_GIMetaInverseDivisor";
inline constexpr const char* kGIMetaConstantName = "_GIMetaConstant";
inline constexpr const char* kGIMetaLinearName = "_GIMetaLinearSpace";

// Index of the material's meta pass (its pass of mode kPassModeBakeInput) in
// its shader's (or the fallback's) active subshader, searched from the last
// pass; -1 without one.
int32_t findMetaPassIndex(const MaterialAsset* material);

// One object's material slot: its material (null for an empty slot) and submesh.
struct GIMetaDrawPair {
    MaterialAsset* material = nullptr;
    int32_t submesh = 0;
};
// A draw the pass makes: the material whose meta pass `pass` draws the submesh.
struct GIMetaDraw {
    MaterialAsset* material = nullptr;
    int32_t pass = -1;
    int32_t submesh = 0;
};
// The draws of one object's pairs, in order: a pair whose material has no
// meta pass (or no material) is drawn with the default material's, a pair
// neither has one for is logged and skipped, and the emission pass keeps only
// materials whose emission word matches the flags (real-time with flag 2,
// baked with flag 4).
void chooseMetaDraws(const DynamicArray<GIMetaDrawPair>& pairs, int32_t flags, GIMetaPassKind kind,
                     int32_t objectId, DynamicArray<GIMetaDraw>& out);

// Draws the entries (the device's target and matrices as set up by the caller).
void renderGIMetaPass(int32_t flags, const DynamicArray<GIMetaEntry>& entries, GIMetaPassKind kind);

// Renders the entries into a temporary target of the image's size and reads
// it back into the image (format 5, then reordered to RGBA).
bool renderGIMetaTarget(GIMetaPassKind kind, const DynamicArray<GIMetaEntry>& entries, int32_t flags,
                        const ImageRef& image);

// Render at width x height, then post-process into `outTexels` (see
// postProcessGIInput). `charts` may be null.
bool renderGIAlbedo(int32_t width, int32_t height, const DynamicArray<GIMetaEntry>& entries, uint8_t* outTexels,
                    int32_t downsampleSteps, int32_t dilationPasses, int32_t flags, bool postProcess,
                    const GIChartIds* charts);
bool renderGIEmission(int32_t width, int32_t height, const DynamicArray<GIMetaEntry>& entries, uint8_t* outTexels,
                      int32_t downsampleSteps, int32_t dilationPasses, int32_t flags, bool postProcess,
                      const GIChartIds* charts);

}  // namespace engine::gi
