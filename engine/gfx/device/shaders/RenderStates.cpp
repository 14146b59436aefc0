/*
 * Turns the value sources of a pass into the numbers held by the device's blend, depth, raster and
 * stencil descriptors, and hashes the current values of a list of state properties. The resolvers
 * read each source through resolveStateValue and bring the number into the field's range before it
 * is narrowed. Raster state has to be resolved before stencil state, because the resolved cull
 * mode decides which face the both-faces stencil set applies to. Nothing is kept between calls,
 * and descriptor fields that are not resolved keep what the caller put there.
 */
#include "gfx/device/shaders/RenderStates.h"

#include <cstdint>
#include <cstring>

#include "core/hash/MurmurHash.h"
#include "core/memory/Memory.h"
#include "gfx/device/shaders/ShaderPropertyLookup.h"

namespace engine {

// Expanded from the same list as the PassMode enum, so a mode is a valid index and the order
// cannot drift. findFirstPassByMode compares the mode tag of a pass with these texts.
const char* const passModeNames[kPassModeCount] = {
#define ENGINE_PASS_MODE(constant, text, category) text,
#include "gfx/device/shaders/PassModes.inc"
};

namespace {

constexpr int32_t kModeCategories[kPassModeCount] = {
#define ENGINE_PASS_MODE(constant, text, category) category,
#include "gfx/device/shaders/PassModes.inc"
};

// Values held on the stack while hashed; longer lists take the heap.
constexpr int32_t kStackHashValues = 496;

// The narrowing loses nothing: the maxima passed in this file go up to 35, well inside a byte.
uint8_t clampByte(float value, int32_t maximum) { return static_cast<uint8_t>(clampStateValue(value, maximum)); }

}  // namespace

int32_t modeToCategory(int32_t mode) {
    if (mode < 0 || mode >= kPassModeCount) return kPassCategoryNone;
    return kModeCategories[mode];
}

// A source bound to a property counts as set even while that property is 0, since its value can
// change later.
bool StencilOperationSources::isDefault() const {
    return compare.isDefault(kDefaultStencilCompare) && passOperation.isDefault(0.0f) &&
           failOperation.isDefault(0.0f) && depthFailOperation.isDefault(0.0f);
}

int32_t clampStateValue(float value, int32_t maximum) {
    // Written so that NaN and values far outside int32 never reach a conversion.
    if (!(value >= 1.0f)) return 0;
    // Comparing before converting leaves only 1 up to just below maximum for the cast. With
    // maximum 10: 0.9 and -3 give 0, 2.9 gives 2, 10.7 gives 10.
    if (value >= static_cast<float>(maximum)) return maximum;
    return static_cast<int32_t>(value);
}

void resolveBlendState(const RenderStateBlock& block, const PropertyTable* passProperties,
                       const PropertyTable* contextProperties, BlendDescriptor& descriptor) {
    // Assigned, not combined, so flags the caller had set are dropped; alpha to coverage must
    // therefore be added after this.
    descriptor.flags = block.perTarget != 0 ? kBlendPerTarget : 0u;
    // Without per-target settings only target 0 is written, and the other targets stay at the
    // caller's defaults.
    const int32_t resolved = block.perTarget != 0 ? kMaxColorTargets : 1;
    for (int32_t i = 0; i < resolved; ++i) {
        const BlendTargetSources& sources = block.targets[i];
        BlendTargetDescriptor& target = descriptor.targets[i];
        auto value = [&](const StateValueSource& source) {
            return resolveStateValue(source, passProperties, contextProperties);
        };
        target.sourceColor = clampByte(value(sources.sourceColor), kMaxBlendFactor);
        target.destinationColor = clampByte(value(sources.destinationColor), kMaxBlendFactor);
        target.sourceAlpha = clampByte(value(sources.sourceAlpha), kMaxBlendFactor);
        target.destinationAlpha = clampByte(value(sources.destinationAlpha), kMaxBlendFactor);
        target.colorOperation = clampByte(value(sources.colorOperation), kMaxBlendOperation);
        target.alphaOperation = clampByte(value(sources.alphaOperation), kMaxBlendOperation);
        target.writeMask = clampByte(value(sources.writeMask), kMaxWriteMask);
    }
    // Tested before any truncation, so 0.5 switches it on although clampStateValue would make it
    // 0.
    if (resolveStateValue(block.alphaToCoverage, passProperties, contextProperties) != 0.0f) {
        descriptor.flags |= kBlendAlphaToCoverage;
    }
}

void resolveDepthState(const DepthStateSources& depth, const PropertyTable* passProperties,
                       const PropertyTable* contextProperties, DepthDescriptor& descriptor) {
    descriptor.writeEnabled = resolveStateValue(depth.write, passProperties, contextProperties) != 0.0f ? 1 : 0;
    descriptor.compareFunction =
        clampByte(resolveStateValue(depth.compare, passProperties, contextProperties), kMaxCompareFunction);
}

void resolveRasterState(const RasterStateSources& raster, const PropertyTable* passProperties,
                        const PropertyTable* contextProperties, RasterDescriptor& descriptor) {
    descriptor.cullMode = clampStateValue(resolveStateValue(raster.cull, passProperties, contextProperties), kMaxCullMode);
    // The sign survives: -1.7 becomes -1, and kUnsetDepthBias becomes 0. The slope bias below
    // stays a float and is neither truncated nor clamped.
    descriptor.depthBias = truncateStateValue(resolveStateValue(raster.depthBias, passProperties, contextProperties));
    descriptor.slopeBias = resolveStateValue(raster.slopeBias, passProperties, contextProperties);
}

void resolveStencilState(const StencilStateSources& stencil, const PropertyTable* passProperties,
                         const PropertyTable* contextProperties, int32_t cullMode, StencilDescriptor& descriptor) {
    auto value = [&](const StateValueSource& source) {
        return resolveStateValue(source, passProperties, contextProperties);
    };
    // The masks wrap to their low 8 bits instead of clamping: 255 gives 0xFF, 256 gives 0 and -1
    // gives 0xFF.
    descriptor.readMask = static_cast<uint8_t>(truncateStateValue(value(stencil.readMask)) & 0xFF);
    descriptor.writeMask = static_cast<uint8_t>(truncateStateValue(value(stencil.writeMask)) & 0xFF);

    const StencilOperationSources* front = &stencil.frontFaces;
    const StencilOperationSources* back = &stencil.backFaces;
    // A both-faces set that is in use replaces the set of the face that is still drawn: culling
    // front faces replaces the back set, culling back faces the front set, and no culling both.
    // The culled face keeps its own set.
    if (!stencil.bothFaces.isDefault()) {
        if (cullMode == kCullFront) {
            back = &stencil.bothFaces;
        } else if (cullMode == kCullBack) {
            front = &stencil.bothFaces;
        } else if (cullMode == kCullOff) {
            front = &stencil.bothFaces;
            back = &stencil.bothFaces;
        }
    }
    auto resolveFace = [&](const StencilOperationSources& set, StencilFaceDescriptor& face) {
        // An unused set leaves the face at the caller's defaults and does not enable the stencil
        // test; one used set is enough to enable it for the whole descriptor.
        if (set.isDefault()) return;
        face.compare = clampByte(value(set.compare), kMaxCompareFunction);
        face.passOperation = clampByte(value(set.passOperation), kMaxStencilOperation);
        face.failOperation = clampByte(value(set.failOperation), kMaxStencilOperation);
        face.depthFailOperation = clampByte(value(set.depthFailOperation), kMaxStencilOperation);
        descriptor.enabled = 1;
    };
    resolveFace(*front, descriptor.front);
    resolveFace(*back, descriptor.back);
}

// Only the values are hashed, in list order, not the ids. Two hashes are therefore comparable only
// when they come from the same id list. The raw float bytes count, so 0.0 and -0.0 hash
// differently.
uint32_t hashStatePropertyValues(const DynamicArray<PropertyNameId>& ids, const PropertyTable* passProperties,
                                 const PropertyTable* contextProperties) {
    const int32_t count = ids.size();
    if (count == 0) return 0;
    float stackValues[kStackHashValues] = {};
    float* values = stackValues;
    // 496 values (1984 bytes) still fit on the stack; the 497th moves the whole list to the heap,
    // which the matching free below returns under the same label.
    if (count > kStackHashValues) {
        values = static_cast<float*>(
            memAllocate(sizeof(float) * static_cast<size_t>(count), alignof(float), kMemSmallArray, 0, ENGINE_MEM_SITE));
    }
    for (int32_t i = 0; i < count; ++i) {
        PropertyLookupResult result;
        values[i] = *static_cast<const float*>(
            lookupFloatProperty(passProperties, contextProperties, ids[i], &result).value);
    }
    const uint32_t hash = murmurHash2A(values, sizeof(float) * static_cast<size_t>(count), kStateHashSeed);
    if (values != stackValues) memFree(values, kMemSmallArray);
    return hash;
}

}  // namespace engine
