#pragma once
// One pass of a subshader at run time: the program variant sets of its six
// stages, its render state as value sources, its tags and a cache of device
// state objects keyed by a hash of the property values its state reads.
// ShaderPass::apply is how every draw puts a pass onto the device.
//
// Threads: apply runs on any thread that draws with the device it uses. The
// state cache has no lock: only prepareStateForKey appends to it (at load and
// when a material rebuilds), so a material prepares its key before it applies
// passes with it. The excluded keyword sets and the pass property-id set have
// their own spin locks. The reference count is not atomic: passes are shared
// and released only while shaders are built or destroyed.
// Memory: passes with kMemShaderRuntime, their arrays with kMemSmallArray.
// Device state objects in the cache belong to the device.

#include <atomic>
#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "core/containers/EngineString.h"
#include "core/sync/ReaderWriterSpinLock.h"
#include "gfx/device/DeviceTypes.h"
#include "gfx/device/GpuProgramStages.h"
#include "gfx/device/shaders/KeywordRegistry.h"
#include "gfx/device/shaders/PassPropertyIdSet.h"
#include "gfx/device/shaders/RenderStates.h"
#include "gfx/device/shaders/StoredPassRecords.h"

namespace engine {

class GraphicsDevice;
class GrabCache;
class GpuProgram;
class ProgramSource;
class ProgramVariantSet;
class PropertyTable;
struct ShaderPassContext;

enum ShaderPassType : int32_t {
    kShaderPassNormal = 0,
    kShaderPassUse = 1,
    kShaderPassGrab = 2,
};

// The tag flags a pass reads from its tags (parseTags).
constexpr int32_t kPassTagNeedsSceneTexture = 0x1;
constexpr int32_t kPassTagIgnoresProjectors = 0x2;
// The value texts (lower case) that set them.
extern const char* const kPassTagFlagText;
extern const char* const kPassTagSecondFlagText;

struct RenderStateEntry {
    int32_t key = 0;
    BlendStateHandle blend = nullptr;
    DepthStateHandle depth = nullptr;
    RasterStateHandle raster = nullptr;
    StencilStateHandle stencil = nullptr;
};

class ShaderPass {
public:
    // A new pass (reference count 1) allocated with kMemShaderRuntime.
    static ShaderPass* create(int32_t type);
    explicit ShaderPass(int32_t type);
    ~ShaderPass();
    ShaderPass(const ShaderPass&) = delete;
    ShaderPass& operator=(const ShaderPass&) = delete;

    void addRef() { ++referenceCount; }
    // At zero the pass is destroyed and freed.
    void release();

    // Every source at its default.
    void resetState();
    // Takes the stored state block over, inserts the stencil reference's
    // property into passPropertyIds and builds the entry of key 0 on the
    // current device from the global context's properties.
    void loadState(const StateBlockRecord& serialized, PassPropertyIdSet* passPropertyIds);
    // The mode from the mode tag and the two tag flags. An unknown mode text is
    // reported (naming the shader, for its instance) and gives mode 0.
    void parseTags(const char* shaderName = "", int32_t instanceId = 0);
    bool isSupported(const char* shaderName);
    bool isBlendSupported();
    bool hasReservedKeywordVariants() const;

    // Collects the registered properties the state reads into the pass's list
    // and (without duplicates) into shaderStateIds; a property the shader's
    // defaults hold no float of makes the state resolve at every apply.
    void collectStateProperties(const PropertyTable* shaderDefaults, DynamicArray<PropertyNameId>& shaderStateIds);
    // False when the key has an entry already; else the entry is built on the current device.
    bool prepareStateForKey(int32_t key, const PropertyTable* passProperties, const PropertyTable* contextProperties);
    void buildStateEntry(GraphicsDevice& device, const PropertyTable* passProperties,
                         const PropertyTable* contextProperties, RenderStateEntry& entry) const;
    uint32_t hashProgramParameters(const ProgramSource* shader, const KeywordSet& keywords,
                                   const PropertyTable* passProperties, const ShaderPassContext& context);

    // Puts the pass onto the current device: programs for the context's
    // keywords, then blend, depth, raster and stencil state. key: a value of
    // hashStatePropertyValues (a key without an entry uses the first entry).
    // programsOut: null or room for six programs. The stage-1 program's
    // channel mask, or null (grab and use passes, no stage-1 program).
    const uint32_t* apply(int32_t key, PropertyTable* passProperties, ShaderPassContext& context,
                          const ProgramSource* shader, GrabCache* grabCache, GpuProgram** programsOut);

    // --- Program variants (one set per stage) ----------------------------------
    // A usable set is stored with a reference and its excluded list merged; an
    // unusable one makes the pass unsupported; null changes nothing.
    void setStage(int32_t index, ProgramVariantSet* set, const ProgramSource* shader);
    void mergeExcludedKeywords(ProgramVariantSet* set);
    bool hasExcludedVariants();
    void dropExcludedVariants(const ProgramSource* shader);
    // The programs of the six stages for the context's keywords: failed
    // variants are excluded and the choice repeated (at most 10 times); with
    // nothing to draw with, the fallback shader's first-pass programs, and the
    // shader is queued for a recheck or for the fallback.
    void selectPrograms(const ProgramSource* shader, const ShaderPassContext& context, GpuProgram** programsOut);

    ProgramVariantSet* stage(int32_t index) const { return stages[index]; }
    int32_t category() const { return modeToCategory(mode); }
    // The entry of the key, or the first entry; null only for a pass without entries.
    const RenderStateEntry* findStateEntry(int32_t key) const {
        if (stateCache.empty()) return nullptr;
        for (const RenderStateEntry& entry : stateCache) {
            if (entry.key == key) return &entry;
        }
        return &stateCache[0];
    }

    DynamicArray<RenderStateEntry> stateCache = DynamicArray<RenderStateEntry>(kMemSmallArray);
    StateValueSource stencilReference;
    ProgramVariantSet* stages[kProgramStageCount] = {};
    // Set from any thread that drops a failed variant.
    std::atomic<uint8_t> unsupported{0};
    DynamicArray<PropertyNameId> statePropertyIds = DynamicArray<PropertyNameId>(kMemSmallArray);
    uint8_t resolvePerApply = 0;
    RenderStateBlock blend;
    DepthStateSources depth;
    RasterStateSources raster;
    StencilStateSources stencil;
    int32_t mode = kPassModeAlways;
    int32_t serializedValue = -1;
    DynamicArray<KeywordSet> excludedKeywords = DynamicArray<KeywordSet>(kMemSmallArray);
    ReaderWriterSpinLock excludedLock;
    // The list's size, stored under the writer hold: a pass that never had a
    // failing variant answers hasExcludedVariants without taking the lock.
    std::atomic<int32_t> excludedCount{0};
    EngineString name;
    int32_t type;
    int32_t referenceCount = 1;
    int32_t tagFlags = 0;
    TagMap tags;
    PropertyNameId grabTextureNameId = kNoPropertyId;
    PassPropertyIdSet propertyIds;
    int32_t trailingFlag = 0;

private:
    void destroy();
    const uint32_t* applyNormal(GraphicsDevice& device, int32_t key, PropertyTable* passProperties,
                                ShaderPassContext& context, const ProgramSource* shader, GpuProgram** programsOut);
    bool chooseStagePrograms(const KeywordSet& requested, GpuProgram** programs, int32_t* attempts, bool* failed);
    void excludeFailedVariant(const KeywordSet& requested, const KeywordSet& failedKeywords, GpuProgram** programs);
    static bool needsFallbackPrograms(GpuProgram* const* programs);
    void bindFallbackPrograms(const ProgramSource* shader, GpuProgram** programs, bool failed);
    void takeFallbackPrograms(GpuProgram** programs);
};

// The highest number of times one selection repeats after failed variants.
constexpr int32_t kMaxProgramSelectionAttempts = 10;

}  // namespace engine
