// SceneTextureSettings' stored form (version 7), after the per-scene manager
// part: the real-time GI data (renderer placements, systems, data hashes,
// real-time texture entries, system links; each a u32 count and its records),
// the probe set reference, the texture pairs (count; two references each),
// textureMode (int32, kept in the shared block), alignment, the GI settings
// (version 2: four floats, environmentSource, the two enable bytes, alignment)
// and giWorkPercentage. The ranges and the renderer lookup are never stored.
// The byte-swapped read swaps every 4-byte value, never the 16-byte hashes.
//
// Older data through the converting read: version 3 and older had no texture
// mode (1); version 1 and older kept the legacy mode, which turns real-time GI
// off; GI settings of version 1 and older kept a one-byte switch instead of
// environmentSource.

#include "app/settings/SceneTextureSettings.h"
#include "loading/RecordArrayTransfers.h"
#include "objects/serialize/ContainerTransfers.h"
#include "objects/serialize/ConvertingReader.h"
#include "objects/serialize/ConvertingTransfers.h"
#include "objects/serialize/ReferenceRemapper.h"
#include "objects/serialize/SchemaTransfers.h"

namespace engine {

namespace {

// The manager's version. The GI settings carry their own, so either form can change alone; the
// converting reader is given each through setVersion before it is asked about older data.
constexpr int32_t kSceneTextureSettingsVersion = 7;
constexpr int32_t kGISettingsVersion = 2;
// The one legacyMode value that applyLegacyMode acts on; it leaves 1 in its place.
constexpr int32_t kLegacyModeOff = 2;
constexpr const char* kGIDataField = "realtimeGIData";
constexpr const char* kGIDataType = "RealtimeGISceneData";
constexpr const char* kProbeSetField = "probeSet";
constexpr const char* kPairsField = "texturePairs";
constexpr const char* kTextureModeField = "textureMode";
constexpr const char* kGISettingsField = "giSettings";
constexpr const char* kWorkPercentageField = "giWorkPercentage";
constexpr const char* kOldEnvironmentField = "environmentFromBakedData";

// The GI data as one record, so every kind visits its arrays in one order.
struct GIDataRecord {
    static constexpr const char* kTypeName = kGIDataType;
    // Refers to the live data, so a read through this record fills the manager's arrays directly.
    // The record must not outlive them.
    RealtimeGISceneData& data;

    template <typename Kind>
    void transferFields(Kind& kind) {
        // The binary form is only counts and records in sequence, so the order of these calls is
        // the stored layout. Swapping two of them would read existing data into the wrong arrays.
        kind.field("rendererPlacements", data.rendererPlacements);
        kind.field("systems", data.systems);
        kind.field("dataHashes", data.dataHashes);
        kind.field("realtimeTextureEntries", data.realtimeTextureEntries);
        kind.field("systemLinks", data.systemLinks);
    }
};

struct GISettingsRecord {
    static constexpr const char* kTypeName = SceneGISettings::kTypeName;
    // May refer to a copy instead of the manager's settings: transferWrite uses this to store a
    // changed value without touching the live one.
    SceneGISettings& settings;

    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.setVersion(kGISettingsVersion);
        kind.field("giFactor0", settings.giFactor0);
        kind.field("giFactor1", settings.giFactor1);
        kind.field("giFactor2", settings.giFactor2);
        kind.field("giFactor3", settings.giFactor3);
        kind.field("environmentSource", settings.environmentSource);
        kind.field("bakedGIEnabled", settings.bakedGIEnabled);
        kind.field("realtimeGIEnabled", settings.realtimeGIEnabled);
        // Pads after the two enable bytes so that giWorkPercentage, the next value stored, starts
        // aligned.
        kind.align();
    }
};

// Version 1 and older kept a byte (true when missing) in place of environmentSource.
void convertGISettings(ConvertingReader& reader, SceneGISettings& settings) {
    const int32_t result = reader.beginField(kGISettingsField, SceneGISettings::kTypeName, nullptr, false);
    // No field was entered, so there is no endField to pair with, and the settings keep the values
    // they had.
    if (result == kFieldAbsent) return;
    // A field of another type has been entered all the same: nothing is taken from it, but
    // endField below must still run to leave it.
    if (result != kFieldOtherType) {
        reader.setVersion(kGISettingsVersion);
        // Here a true answer means data of version 1 or older, whatever the method's name
        // suggests. It concerns the GI settings' version, not the manager's.
        const bool old = reader.versionAtLeast(1);
        convertField(reader, "giFactor0", settings.giFactor0);
        convertField(reader, "giFactor1", settings.giFactor1);
        convertField(reader, "giFactor2", settings.giFactor2);
        convertField(reader, "giFactor3", settings.giFactor3);
        if (old) {
            // Stays true when the old byte is missing, which gives source 0. A stored 0 gives
            // source 1, and any stored true value gives source 0.
            bool fromBakedData = true;
            convertField(reader, kOldEnvironmentField, fromBakedData);
            settings.environmentSource = fromBakedData ? 0 : 1;
        } else {
            convertField(reader, "environmentSource", settings.environmentSource);
        }
        convertField(reader, "bakedGIEnabled", settings.bakedGIEnabled);
        convertField(reader, "realtimeGIEnabled", settings.realtimeGIEnabled);
    }
    reader.endField();
}

}  // namespace

template <typename Kind>
void RendererPlacement::transferFields(Kind& kind) {
    // The only reference in the GI data that transferRemap visits. A reference added to any of
    // these four records needs a remapField call there too.
    kind.field("renderer", renderer);
    kind.field("atlasScaleOffset", atlasScaleOffset);
    kind.field("systemIndex", systemIndex);
    kind.field("placementHash", placementHash);
}

template <typename Kind>
void RealtimeGISystem::transferFields(Kind& kind) {
    kind.field("firstPlacement", firstPlacement);
    kind.field("placementCount", placementCount);
    kind.field("realtimeEntryIndex", realtimeEntryIndex);
    kind.field("extra0", extra0);
    kind.field("extra1", extra1);
    kind.field("sourceHash", sourceHash);
    kind.field("systemHash", systemHash);
}

template <typename Kind>
void RealtimeTextureEntry::transferFields(Kind& kind) {
    kind.field("value", value);
    kind.field("entryHash", entryHash);
    kind.field("systemIndex", systemIndex);
}

template <typename Kind>
void RealtimeGISystemLink::transferFields(Kind& kind) {
    kind.field("systemIndex", systemIndex);
    kind.field("value0", value0);
    kind.field("value1", value1);
}

// Turns the legacy mode into the two enable flags. The public transfers each end with it, so a
// mode that arrived with the resolved textures takes effect whichever archive kind ran.
void SceneTextureSettings::applyLegacyMode() {
    ResolvedSceneTextures* block = resolvedTexturesBlock();
    if (block == nullptr || block->legacyMode != kLegacyModeOff) return;
    // Marks the mode as handled. Later calls return at the test above, so they do not overwrite
    // flags that were changed since.
    block->legacyMode = 1;
    giSettings_.bakedGIEnabled = true;
    giSettings_.realtimeGIEnabled = false;
}

// The body shared by the plain and the byte-swapped read; the caller has already read the base
// part. Fields are found by position alone, so each step must match transferWrite, alignment
// included.
template <bool Swapped>
void SceneTextureSettings::readStored(ArchiveReader& transfer) {
    GIDataRecord data{realtimeGIData_};
    readField<Swapped>(transfer, data);
    // The lookup is not stored, so it has to be rebuilt from the placements just read; otherwise
    // it would still describe the old ones.
    realtimeGIData_.rebuildLookup();
    readField<Swapped>(transfer, probeSet_);
    readField<Swapped>(transfer, texturePairs_);
    // textureMode lives in the shared block. Without its own copy, this object would change the
    // mode for every other holder of that block.
    unshareResolvedTextures();
    int32_t mode = 1;
    readField<Swapped>(transfer, mode);
    // The mode is read into a local first, so the archive position moves on even when there is no
    // block to keep the value.
    if (ResolvedSceneTextures* block = resolvedTexturesBlock()) block->textureMode = mode;
    transfer.align4();
    GISettingsRecord settings{giSettings_};
    readField<Swapped>(transfer, settings);
    readField<Swapped>(transfer, giWorkPercentage_);
    // Must follow the GI settings, whose read would otherwise overwrite the flags it sets.
    applyLegacyMode();
}

void SceneTextureSettings::transferRead(ArchiveReader& transfer) {
    PerSceneManagerBase::transferRead(transfer);
    readStored<false>(transfer);
}

void SceneTextureSettings::transferReadSwapped(ArchiveReader& transfer) {
    PerSceneManagerBase::transferReadSwapped(transfer);
    readStored<true>(transfer);
}

void SceneTextureSettings::transferWrite(ArchiveWriter& transfer) {
    PerSceneManagerBase::transferWrite(transfer);
    GIDataRecord data{realtimeGIData_};
    writeField(transfer, data);
    writeField(transfer, probeSet_);
    writeField(transfer, texturePairs_);
    // Taken through the accessor because the value is kept in the resolved textures' block and not
    // in a member of its own.
    writeField(transfer, textureMode());
    transfer.align4();
    // A baked-only scene that names the baked data as its environment source stores 0.
    SceneGISettings stored = giSettings_;
    // Works on the copy, so a save leaves the live settings alone. With bakedGIEnabled false,
    // source 1 is written as 0; any other source is written unchanged.
    if (!stored.bakedGIEnabled && stored.environmentSource == 1) stored.environmentSource = 0;
    GISettingsRecord settings{stored};
    writeField(transfer, settings);
    writeField(transfer, giWorkPercentage_);
    applyLegacyMode();
}

// Describes the layout that transferWrite produces, so its fields and alignment must keep the same
// order. The names given here are the ones transferSafeRead looks up.
void SceneTextureSettings::transferSchema(SchemaTreeBuilder& transfer) {
    PerSceneManagerBase::transferSchema(transfer);
    transfer.setVersion(kSceneTextureSettingsVersion);
    GIDataRecord data{realtimeGIData_};
    schemaField(transfer, kGIDataField, data, 0);
    schemaField(transfer, kProbeSetField, probeSet_, 0);
    schemaField(transfer, kPairsField, texturePairs_, 0);
    const int32_t mode = textureMode();
    schemaField(transfer, kTextureModeField, mode, 0);
    transfer.align();
    GISettingsRecord settings{giSettings_};
    schemaField(transfer, kGISettingsField, settings, 0);
    schemaField(transfer, kWorkPercentageField, giWorkPercentage_, 0);
    applyLegacyMode();
}

void SceneTextureSettings::transferSafeRead(ConvertingReader& transfer) {
    PerSceneManagerBase::transferSafeRead(transfer);
    transfer.setVersion(kSceneTextureSettingsVersion);
    // True for data of version 3 or older. Both answers are taken here, while the reader is at the
    // manager's own level, and used further down.
    const bool noTextureMode = transfer.versionAtLeast(3);
    const bool legacy = transfer.versionAtLeast(1);
    GIDataRecord data{realtimeGIData_};
    convertField(transfer, kGIDataField, data);
    realtimeGIData_.rebuildLookup();
    convertField(transfer, kProbeSetField, probeSet_);
    convertField(transfer, kPairsField, texturePairs_);
    unshareResolvedTextures();
    // Starts from the present mode, so a newer file that lacks the field leaves it unchanged.
    int32_t mode = textureMode();
    convertField(transfer, kTextureModeField, mode);
    // Overrides that starting value: data from before the field existed means mode 1, not whatever
    // this object held.
    if (noTextureMode) mode = 1;
    if (ResolvedSceneTextures* block = resolvedTexturesBlock()) block->textureMode = mode;
    convertGISettings(transfer, giSettings_);
    convertField(transfer, kWorkPercentageField, giWorkPercentage_);
    // Comes after convertGISettings so that it wins over the stored flags: version 1 data with
    // real-time GI switched on still ends with it off and baked GI on.
    if (legacy) {
        giSettings_.bakedGIEnabled = true;
        giSettings_.realtimeGIEnabled = false;
    }
    applyLegacyMode();
}

void SceneTextureSettings::transferRemap(ReferenceRemapper& transfer) {
    PerSceneManagerBase::transferRemap(transfer);
    // Only a pass that writes references back needs its own block; one that merely visits them
    // leaves the sharing intact.
    if (transfer.writeBack) unshareResolvedTextures();
    for (RendererPlacement& placement : realtimeGIData_.rendererPlacements) remapField(transfer, placement.renderer, 0);
    remapField(transfer, probeSet_, 0);
    for (TexturePair& pair : texturePairs_) {
        remapField(transfer, pair.first, 0);
        remapField(transfer, pair.second, 0);
    }
    applyLegacyMode();
}

}  // namespace engine
