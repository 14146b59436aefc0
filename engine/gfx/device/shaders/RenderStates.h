#pragma once
// The render state of a shader pass as value sources, and its resolution into
// the device's state descriptions. Every value is a constant or the current
// float of a shader property; resolved numbers are truncated toward zero and
// clamped per field. Also the pass modes and categories the passes are sorted by.
//
// Threads: resolution only reads the tables it is handed (and the current
// device's built-in values for built-in ids).

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "gfx/device/DeviceTypes.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/device/shaders/ShaderPropertyLookup.h"

namespace engine {

enum PassCategory : int32_t {
    kPassCategoryForward = 0,
    kPassCategoryShadow = 1,
    kPassCategoryVertex = 2,
    kPassCategoryDeferred = 3,
    kPassCategoryDepth = 4,
    kPassCategoryBake = 5,
    kPassCategoryNone = 6,
};
constexpr int32_t kPassCategoryCount = 6;

enum PassMode : int32_t {
#define ENGINE_PASS_MODE(constant, text, category) constant,
#include "gfx/device/shaders/PassModes.inc"
    kPassModeCount
};
static_assert(kPassModeCount == 13 && kPassModeShadowCaster == 8, "thirteen pass modes; 8 casts shadows");

extern const char* const passModeNames[kPassModeCount];
// kPassCategoryNone for mode 0 and for modes outside the table.
int32_t modeToCategory(int32_t mode);

// The constant of a source, or the current value of its property (id not -1).
struct StateValueSource {
    float value = 0.0f;
    PropertyNameId propertyId = kNoPropertyId;

    bool isDefault(float constant) const { return propertyId == kNoPropertyId && value == constant; }
};

// A stencil set whose compare and operations are all 0 is unused, as stored
// passes hold it when they set no stencil; the masks default to every bit.
constexpr float kDefaultStencilCompare = 0.0f;
constexpr float kDefaultStencilMask = 255.0f;
// What the stored form holds for a depth bias nobody set. Depth-only passes
// treat it as 0; elsewhere it resolves to no bias (its integer is 0 and its
// slope negligible).
constexpr float kUnsetDepthBias = 1.0e-30f;

constexpr int32_t kMaxBlendFactor = 10;
constexpr int32_t kMaxBlendOperation = 35;
constexpr int32_t kMaxWriteMask = 15;
constexpr int32_t kMaxCompareFunction = 8;
constexpr int32_t kMaxCullMode = 2;
constexpr int32_t kMaxStencilOperation = 7;
constexpr int32_t kCullBack = 2;
constexpr int32_t kCullFront = 1;
constexpr int32_t kCullOff = 0;

struct BlendTargetSources {
    StateValueSource sourceColor;
    StateValueSource destinationColor;
    StateValueSource sourceAlpha;
    StateValueSource destinationAlpha;
    StateValueSource colorOperation;
    StateValueSource alphaOperation;
    StateValueSource writeMask;
};

// 8 targets of 7 sources, alpha to coverage, then the per-target flag
// (1: every target has its own settings; 0: only target 0 is resolved).
struct RenderStateBlock {
    BlendTargetSources targets[kMaxColorTargets];
    StateValueSource alphaToCoverage;
    uint8_t perTarget = 0;
};

struct DepthStateSources {
    StateValueSource write;
    StateValueSource compare;
};

struct RasterStateSources {
    StateValueSource cull;
    StateValueSource depthBias;
    StateValueSource slopeBias;
};

struct StencilOperationSources {
    StateValueSource compare{kDefaultStencilCompare, kNoPropertyId};
    StateValueSource passOperation;
    StateValueSource failOperation;
    StateValueSource depthFailOperation;

    bool isDefault() const;
};

struct StencilStateSources {
    StateValueSource readMask{kDefaultStencilMask, kNoPropertyId};
    StateValueSource writeMask{kDefaultStencilMask, kNoPropertyId};
    StencilOperationSources bothFaces;
    StencilOperationSources frontFaces;
    StencilOperationSources backFaces;
};

// The source's number: its constant, else the float lookup of its property
// (built-in values, the pass table, the context table, the default).
// Inline: every pass application resolves its stencil reference.
inline float resolveStateValue(const StateValueSource& source, const PropertyTable* passProperties,
                               const PropertyTable* contextProperties) {
    if (source.propertyId == kNoPropertyId) return source.value;
    PropertyLookupResult result;
    return *static_cast<const float*>(
        lookupFloatProperty(passProperties, contextProperties, source.propertyId, &result).value);
}
// Truncated toward zero, then clamped to 0..maximum (NaN gives 0).
int32_t clampStateValue(float value, int32_t maximum);
// Truncated toward zero, saturated to the int32 range (NaN gives 0).
inline int32_t truncateStateValue(float value) {
    // Written so that NaN and values outside int32 never reach a conversion.
    if (value >= -2147483648.0f && value < 2147483648.0f) return static_cast<int32_t>(value);
    if (value >= 2147483648.0f) return INT32_MAX;
    return value <= -2147483648.0f ? INT32_MIN : 0;
}

// Each fills only what it resolves; the caller starts from the descriptor defaults.
void resolveBlendState(const RenderStateBlock& block, const PropertyTable* passProperties,
                       const PropertyTable* contextProperties, BlendDescriptor& descriptor);
void resolveDepthState(const DepthStateSources& depth, const PropertyTable* passProperties,
                       const PropertyTable* contextProperties, DepthDescriptor& descriptor);
void resolveRasterState(const RasterStateSources& raster, const PropertyTable* passProperties,
                        const PropertyTable* contextProperties, RasterDescriptor& descriptor);
// cullMode: the resolved raster cull mode, which decides where the both-faces set goes.
void resolveStencilState(const StencilStateSources& stencil, const PropertyTable* passProperties,
                         const PropertyTable* contextProperties, int32_t cullMode, StencilDescriptor& descriptor);

constexpr uint32_t kStateHashSeed = 0x9747B28Cu;
// MurmurHash2A of the current floats of the ids (0 for an empty list): the key
// materials prepare and apply passes with.
uint32_t hashStatePropertyValues(const DynamicArray<PropertyNameId>& ids, const PropertyTable* passProperties,
                                 const PropertyTable* contextProperties);

}  // namespace engine
