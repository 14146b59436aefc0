/*
 * Stores which shader each built-in render pass uses and turns those entries into materials on
 * request. Callers pick an entry by kind, then pass it back with their own material slot or kept
 * instance id; the table checks the shader and creates or updates the material there. Loading,
 * saving and the schema share one field list, while reference remapping has its own shorter one.
 * Registering the class also attaches the render loop's start and stop to this class's hooks.
 */
#include "lighting/DefaultShaderTable.h"

#include "core/log/Report.h"
#include "core/text/Format.h"
#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/device/shaders/ShaderAsset.h"
#include "gfx/device/shaders/ShaderRuntime.h"
#include "gfx/device/shaders/ShaderVariantSet.h"
#include "lighting/RenderLoopModule.h"
#include "objects/model/ClassIds.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypedResolve.h"
#include "objects/serialize/ContainerTransfers.h"
#include "objects/serialize/ConvertingTransfers.h"
#include "objects/serialize/SchemaTransfers.h"

namespace engine {

namespace {

ClassDescriptor gDefaultShaderTableDescriptor;
constexpr int32_t kDefaultShaderTableSlot = 6;

// The stored position of each kind: kinds 2 and 3 trade places.
constexpr int32_t kPositionOfKind[kBuiltinShaderEntryCount] = {0, 1, 3, 2, 4, 5, 6, 7};

// Field names of the entries, in position order.
constexpr const char* kEntryFieldNames[kBuiltinShaderEntryCount] = {
    "deferredShadingLights", "deferredShadingReflections", "shadowCollection", "prepassLights",
    "depthNormalsTexture",   "motionVectorTexture",        "glowSprites",      "flareSprites"};
constexpr const char* kTierFieldNames[kGraphicsTierCount] = {"tierSettings0", "tierSettings1", "tierSettings2"};

}  // namespace

DefaultShaderTable::~DefaultShaderTable() { unregisterGlobalManager(this); }

ClassDescriptor* DefaultShaderTable::staticDescriptor() { return &gDefaultShaderTableDescriptor; }
const ClassDescriptor* DefaultShaderTable::classDescriptor() const { return &gDefaultShaderTableDescriptor; }

// Kinds have to go through the position map, as the array is in stored order. Kind 2 gives
// position 3, the entry stored as "prepassLights"; kind 3 gives position 2, "shadowCollection";
// kinds -1 and 8 fall back to position 0.
BuiltinShaderEntry* DefaultShaderTable::entryForKind(int32_t kind) {
    const int32_t index = kind >= 1 && kind < kBuiltinShaderEntryCount ? kind : 0;
    return &builtinShaders[kPositionOfKind[index]];
}

MaterialAsset* DefaultShaderTable::getOrCreateMaterial(const BuiltinShaderEntry& entry, MaterialAsset** slot,
                                                       int32_t requiredPassCount) {
    // Resolved again on each call, so a changed entry is noticed without any notification.
    ShaderAsset* shader = resolveInstanceIdAs<ShaderAsset>(entry.shader.instanceId);
    if (shader == nullptr) return nullptr;
    const ShaderRuntime* runtime = shader->runtimeData();
    const SubShaderRuntime* active = runtime != nullptr ? runtime->activeSubShaderRuntime() : nullptr;
    // A shader without runtime data or without an active subshader is handled like one with too
    // few passes. Requiring 5 passes from a subshader with 3 reports the error and returns null
    // before the slot is touched.
    if (active == nullptr || active->passCount < requiredPassCount) {
        const StdString text = formatString(
            "The built-in shader '%s' cannot be used: its active subshader needs at least %d passes",
            shader->getName(), requiredPassCount);
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, shader->getInstanceId());
        return nullptr;
    }
    if (*slot == nullptr) {
        *slot = MaterialAsset::createForShader(shader, kEngineMaterialFlags);
        return *slot;
    }
    // The material is given the shader only when it differs, so repeated calls with an unchanged
    // entry leave it alone.
    if ((*slot)->shaderOrFallback() != shader) (*slot)->setShader(shader);
    return *slot;
}

MaterialAsset* DefaultShaderTable::getOrCreateKeptMaterial(const BuiltinShaderEntry& entry, InstanceId* keptId,
                                                           int32_t requiredPassCount) {
    // The local pointer plays the part of the caller's slot. When the kept material is gone it
    // starts as null, which makes getOrCreateMaterial create a new one.
    MaterialAsset* material = findLiveMaterial(*keptId);
    MaterialAsset* made = getOrCreateMaterial(entry, &material, requiredPassCount);
    // On failure the old id is kept, so a material that is still live is used again once the
    // entry's shader is usable.
    if (made != nullptr) *keptId = made->getInstanceId();
    return made;
}

// Id 0 means no object and skips the lookup. The class check matters because the cast is unchecked
// and the id may belong to another kind of object.
MaterialAsset* findLiveMaterial(InstanceId id) {
    ReflectedObject* kept = id != 0 ? findLiveObject(id) : nullptr;
    return kept != nullptr && kept->isDerivedFrom(*MaterialAsset::staticDescriptor()) ? static_cast<MaterialAsset*>(kept)
                                                                                       : nullptr;
}

void DefaultShaderTable::getDefaultMaterial(ObjectReference* out, bool none) const {
    *out = none ? ObjectReference{} : defaultSpriteMaterial;
}

void DefaultShaderTable::warmUpPreloadedVariantSets() {
    // Indices, not references into the list: a load may run other code.
    for (int32_t i = 0; i < preloadedVariantSets.size(); ++i) {
        // The id is copied out before resolving, and the loop reads the list's size again each
        // round, so a list changed by a load is not read through a stale reference.
        const InstanceId id = preloadedVariantSets[i].instanceId;
        if (id == 0) continue;
        if (ShaderVariantSet* set = resolveInstanceIdAs<ShaderVariantSet>(id)) set->warmUp();
    }
}

void DefaultShaderTable::resetToDefaults() {
    GlobalManagerBase::resetToDefaults();
    // Only the mode is written; assigning a whole default entry would also clear the shader
    // reference.
    for (BuiltinShaderEntry& entry : builtinShaders) entry.mode = 1;
    for (GraphicsTierSettings& tier : tierSettings) tier = GraphicsTierSettings{};
}

// The single field list for the schema, the writer and the three reads, which keeps their names
// and order the same. A field added here reaches all five, but a field holding a reference must
// also be added to transferRemap.
template <typename Kind>
void DefaultShaderTable::transferFields(Kind& kind) {
    kind.setVersion(kDefaultShaderTableVersion);
    // Walks positions, not kinds: i = 2 pairs "shadowCollection" with builtinShaders[2], the entry
    // that entryForKind returns for kind 3. The name table and kPositionOfKind must therefore
    // change together.
    for (int32_t i = 0; i < kBuiltinShaderEntryCount; ++i) kind.field(kEntryFieldNames[i], builtinShaders[i]);
    kind.field("includedShaders", includedShaders);
    kind.field("preloadedVariantSets", preloadedVariantSets);
    kind.field("defaultSpriteMaterial", defaultSpriteMaterial);
    for (int32_t i = 0; i < kGraphicsTierCount; ++i) kind.field(kTierFieldNames[i], tierSettings[i]);
}

// As in each transfer below, the base class goes first, so its data comes before this class's
// fields in all of them.
void DefaultShaderTable::transferSafeRead(ConvertingReader& transfer) {
    GlobalManagerBase::transferSafeRead(transfer);
    ConvertingReadKind kind{transfer};
    transferFields(kind);
}

void DefaultShaderTable::transferSchema(SchemaTreeBuilder& transfer) {
    GlobalManagerBase::transferSchema(transfer);
    SchemaKind kind{transfer};
    transferFields(kind);
}

// Differs from transferRead only in the template argument, which selects byte swapping for the
// same fields.
void DefaultShaderTable::transferReadSwapped(ArchiveReader& transfer) {
    GlobalManagerBase::transferReadSwapped(transfer);
    StreamReadKind<true> kind{transfer};
    transferFields(kind);
}

void DefaultShaderTable::transferRead(ArchiveReader& transfer) {
    GlobalManagerBase::transferRead(transfer);
    StreamReadKind<false> kind{transfer};
    transferFields(kind);
}

void DefaultShaderTable::transferWrite(ArchiveWriter& transfer) {
    GlobalManagerBase::transferWrite(transfer);
    StreamWriteKind kind{transfer};
    transferFields(kind);
}

// Visits object references only. Modes and tier settings hold none, so they are left out, and each
// entry's shader is passed directly instead of through the entry's own field list.
void DefaultShaderTable::transferRemap(ReferenceRemapper& transfer) {
    GlobalManagerBase::transferRemap(transfer);
    RemapKind kind{transfer};
    for (BuiltinShaderEntry& entry : builtinShaders) kind.field("shader", entry.shader);
    kind.field("includedShaders", includedShaders);
    kind.field("preloadedVariantSets", preloadedVariantSets);
    kind.field("defaultSpriteMaterial", defaultSpriteMaterial);
}

DefaultShaderTable* getDefaultShaderTable() {
    // The lookup is given the class descriptor as well as the slot, which is what the unchecked
    // cast relies on.
    return static_cast<DefaultShaderTable*>(
        getGlobalManagerOfClass(kDefaultShaderTableSlot, gDefaultShaderTableDescriptor));
}

GraphicsTierSettings getGraphicsTierSettings(int32_t tier) {
    const DefaultShaderTable* table = getDefaultShaderTable();
    if (table == nullptr) return GraphicsTierSettings{};
    // Out-of-range tiers go to the nearest end: -1 reads tier 0 and 5 reads tier 2. The result is
    // a copy, so callers hold no pointer into the table.
    const int32_t index = tier < 0 ? 0 : (tier >= kGraphicsTierCount ? kGraphicsTierCount - 1 : tier);
    return table->tierSettings[index];
}

void registerDefaultShaderTableClass() {
    ClassRegistration record =
        makeClassRegistration(&gDefaultShaderTableDescriptor, GlobalManagerBase::staticDescriptor(),
                              &createObjectFactory<DefaultShaderTable>, kClassNameDefaultShaderTable,
                              kClassIdDefaultShaderTable, sizeof(DefaultShaderTable), false);
    // The table's class carries the render loop's module state: the camera
    // manager and the glow manager start with the first class hooks and stop
    // at shut-down.
    record.startupHook = &callRenderLoopModuleStart;
    // Both hooks are wrappers that look up the renderer's entries when they run, so this class can
    // be registered before the renderer has installed them.
    record.shutdownHook = &callRenderLoopModuleStop;
    registerClassRecord(record);
}

}  // namespace engine
