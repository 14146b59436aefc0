#pragma once
// The project-wide table of the shaders that the built-in render passes use
// (global manager slot 6), loaded from the settings file with the first group
// of managers: one entry per built-in pass (its shader and whether the pass is
// on), the shaders always included, the variant sets warmed up at start-up,
// the sprites' default material and the per-tier graphics defaults.
//
// The table holds no GPU objects: a pass keeps the material made from its
// entry in a slot of its own (getOrCreateMaterial), and follows the entry when
// the shader changes.
//
// Main thread only. The lists use kMemRenderRecords.

#include "core/containers/DynamicArray.h"
#include "objects/entities/ManagerBase.h"
#include "objects/serialize/ObjectReference.h"

namespace engine {

class MaterialAsset;

// Graphics defaults of one GPU tier. Stored {int, byte, align 4}.
struct GraphicsTierSettings {
    static constexpr const char* kTypeName = "GraphicsTierSettings";
    // The rendering path of cameras whose own setting is -1.
    int32_t defaultRenderingPath = 0;
    // Directional-light shadows use the quality level's cascades; else one.
    uint8_t cascadedShadowsAllowed = 0;

    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("defaultRenderingPath", defaultRenderingPath);
        kind.field("cascadedShadowsAllowed", cascadedShadowsAllowed);
        kind.align();
    }
};

// The shader of one built-in pass. Mode 0 switches off the passes that test it.
struct BuiltinShaderEntry {
    static constexpr const char* kTypeName = "BuiltinShaderEntry";
    int32_t mode = 1;
    ObjectReference shader;

    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("mode", mode);
        kind.field("shader", shader);
    }
};

// Selects an entry; values outside 1..7 select kDeferredShadingLights.
enum BuiltinShaderKind : int32_t {
    kDeferredShadingLights = 0,
    kDeferredShadingReflections = 1,
    kPrepassLights = 2,
    kShadowCollection = 3,
    kDepthNormalsTexture = 4,
    kMotionVectorTexture = 5,
    kGlowSprites = 6,
    kFlareSprites = 7,
};

constexpr int32_t kGraphicsTierCount = 3;
constexpr int32_t kBuiltinShaderEntryCount = 8;
constexpr int32_t kDefaultShaderTableVersion = 9;

class DefaultShaderTable : public GlobalManagerBase {
public:
    DefaultShaderTable(MemoryLabel label, int32_t mode) : GlobalManagerBase(label, mode) {}
    // Leaves its settings slot.
    ~DefaultShaderTable() override;

    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;

    // Never null: kinds outside 1..7 give the entry of kind 0.
    BuiltinShaderEntry* entryForKind(int32_t kind);
    // The slot's material for the entry's shader, made on first use (flags 61)
    // and given the entry's shader again when it changed. Null without a
    // shader; null with an error report naming the count (every call, the slot
    // kept) when the shader's active subshader has fewer passes than required.
    MaterialAsset* getOrCreateMaterial(const BuiltinShaderEntry& entry, MaterialAsset** slot,
                                       int32_t requiredPassCount);
    // As getOrCreateMaterial, with the material kept by instance id: one
    // destroyed since (the engine shut down and started again, a torn-down
    // fixture) is made afresh instead of being used after it was freed.
    MaterialAsset* getOrCreateKeptMaterial(const BuiltinShaderEntry& entry, InstanceId* keptId,
                                           int32_t requiredPassCount);
    // defaultSpriteMaterial, or an empty reference when `none` is set.
    void getDefaultMaterial(ObjectReference* out, bool none) const;
    // Each preloaded variant set, found or loaded, warms up; null and
    // unresolvable references are skipped.
    void warmUpPreloadedVariantSets();
    // Every mode 1 and the tier records zero; references and lists stay.
    void resetToDefaults() override;

    template <typename Kind>
    void transferFields(Kind& kind);
    void transferSafeRead(ConvertingReader& transfer) override;
    void transferSchema(SchemaTreeBuilder& transfer) override;
    void transferReadSwapped(ArchiveReader& transfer) override;
    void transferRead(ArchiveReader& transfer) override;
    void transferWrite(ArchiveWriter& transfer) override;
    void transferRemap(ReferenceRemapper& transfer) override;

    // In stored position order: position 2 holds kind 3 and position 3 kind 2.
    BuiltinShaderEntry builtinShaders[kBuiltinShaderEntryCount] = {};
    DynamicArray<ObjectReference> includedShaders = DynamicArray<ObjectReference>(kMemRenderRecords);
    DynamicArray<ObjectReference> preloadedVariantSets = DynamicArray<ObjectReference>(kMemRenderRecords);
    ObjectReference defaultSpriteMaterial;
    // Indexed by the device's GPU tier (0, 1 or 2).
    GraphicsTierSettings tierSettings[kGraphicsTierCount] = {};
};

// The settings of the device's tier (GpuCaps::graphicsTier, clamped to 0..2);
// zeroed settings while the table is not loaded.
GraphicsTierSettings getGraphicsTierSettings(int32_t tier);

// The live material of `id`, or null when it is gone or no material; never loads.
MaterialAsset* findLiveMaterial(InstanceId id);

// Slot 6; null until the settings are loaded.
DefaultShaderTable* getDefaultShaderTable();
void registerDefaultShaderTableClass();

}  // namespace engine
