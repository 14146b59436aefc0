// QualityLevelManager's stored form (version 5): currentLevel, the level list
// (u32 count, then each QualityLevel record, version 2) and lodLevelFloor.
// A record is its name (u32 length, characters, aligned), five int32, three
// floats, the four cascade-split floats... (three: x, y, z), four int32, the
// four flag bytes, alignment, vSyncCount, lodBias and four int32.
//
// Older data through the converting read: records of version 1 kept a
// vertical-sync flag byte instead of vSyncCount; managers of version 4 and
// older kept four per-platform default indices after the list (the first is
// the current level; six levels then take the default names); managers of
// version 3 and older kept six named records instead of a list, and those of
// version 2 and older had no projection choice (projection 0).

#include <type_traits>

#include "app/settings/QualitySettings.h"
#include "objects/serialize/ContainerTransfers.h"
#include "objects/serialize/ConvertingTransfers.h"
#include "objects/serialize/SchemaTransfers.h"

namespace engine {

namespace {

constexpr int32_t kManagerVersion = 5;
constexpr int32_t kLevelVersion = 2;
constexpr uint32_t kMarkedPassesMetaFlags = 1;
// The fixed part of a stored record (an empty name): what each counted element needs at least.
constexpr uint32_t kStoredLevelMinimumSize = 92;
constexpr const char* kCurrentLevelField = "currentLevel";
constexpr const char* kLevelsField = "levels";
constexpr const char* kLodLevelFloorField = "lodLevelFloor";
constexpr const char* kOldVSyncField = "syncToVerticalBlank";
constexpr const char* kOldDefaultIndexFields[4] = {"desktopDefaultLevel", "webDefaultLevel", "handheldDefaultLevel",
                                                   "consoleDefaultLevel"};

}  // namespace

template <typename Kind>
void QualityLevel::transferFields(Kind& kind) {
    kind.setVersion(kLevelVersion);
    kind.field("name", name);
    kind.align();
    kind.field("detailCount", detailCount);
    kind.field("shadowMode", shadowMode);
    kind.field("shadowResolution", shadowResolution);
    kind.field("shadowProjection", shadowProjection);
    kind.field("shadowCascadeCount", shadowCascadeCount);
    kind.field("shadowDistance", shadowDistance);
    kind.field("secondaryDistance", secondaryDistance);
    kind.field("twoCascadeSplit", twoCascadeSplit);
    kind.field("fourCascadeSplits", fourCascadeSplits);
    kind.field("skinWeightCount", skinWeightCount);
    kind.field("textureMipLimit", textureMipLimit);
    kind.field("anisotropicMode", anisotropicMode);
    kind.field("antiAliasingSamples", antiAliasingSamples);
    kind.field("depthKeywordEnabled", depthKeywordEnabled);
    kind.field("markedPassesEnabled", markedPassesEnabled, kMarkedPassesMetaFlags);
    kind.field("realtimeCaptureProbesEnabled", realtimeCaptureProbesEnabled);
    kind.field("billboardOrientationMode", billboardOrientationMode);
    kind.align();
    if constexpr (std::is_same_v<Kind, ConvertingReadKind>) {
        if (kind.reader.versionAtLeast(1)) {
            uint8_t syncToVerticalBlank = 0;
            kind.field(kOldVSyncField, syncToVerticalBlank);
            vSyncCount = syncToVerticalBlank != 0 ? 1 : 0;
        } else {
            kind.field("vSyncCount", vSyncCount);
        }
    } else {
        kind.field("vSyncCount", vSyncCount);
    }
    kind.field("lodBias", lodBias);
    kind.field("maximumLodLevel", maximumLodLevel);
    kind.field("budgetCount", budgetCount);
    kind.field("uploadTimeSlice", uploadTimeSlice);
    kind.field("uploadBufferSize", uploadBufferSize);
    kind.align();
}

template <bool Swapped>
void QualityLevelManager::readStored(ArchiveReader& transfer) {
    readField<Swapped>(transfer, currentLevel_);
    const uint32_t count = readStoredCount<Swapped>(transfer);
    levels_.clear();
    if (acceptStoredCount(transfer, count, kStoredLevelMinimumSize, "quality level")) {
        levels_.resize(count);
        for (QualityLevel& level : levels_) readField<Swapped>(transfer, level);
    }
    readField<Swapped>(transfer, lodLevelFloor_);
}

void QualityLevelManager::transferRead(ArchiveReader& transfer) {
    GlobalManagerBase::transferRead(transfer);
    readStored<false>(transfer);
}

void QualityLevelManager::transferReadSwapped(ArchiveReader& transfer) {
    GlobalManagerBase::transferReadSwapped(transfer);
    readStored<true>(transfer);
}

void QualityLevelManager::transferWrite(ArchiveWriter& transfer) {
    GlobalManagerBase::transferWrite(transfer);
    writeField(transfer, currentLevel_);
    transfer.writeValue(static_cast<uint32_t>(levels_.size()));
    for (const QualityLevel& level : levels_) writeField(transfer, level);
    writeField(transfer, lodLevelFloor_);
}

void QualityLevelManager::transferSchema(SchemaTreeBuilder& transfer) {
    GlobalManagerBase::transferSchema(transfer);
    transfer.setVersion(kManagerVersion);
    schemaField(transfer, kCurrentLevelField, currentLevel_, 0);
    schemaBeginContainer(transfer, kLevelsField, kSchemaVectorType, &levels_, 0);
    const QualityLevel element;
    schemaField(transfer, kSchemaElementName, element, 0);
    schemaEndContainer(transfer);
    schemaField(transfer, kLodLevelFloorField, lodLevelFloor_, 0);
}

void QualityLevelManager::transferSafeRead(ConvertingReader& transfer) {
    GlobalManagerBase::transferSafeRead(transfer);
    transfer.setVersion(kManagerVersion);
    convertField(transfer, kCurrentLevelField, currentLevel_);

    if (transfer.versionAtLeast(3)) {
        QualityLevelList named = makeDefaultQualityLevels();
        for (int32_t i = 0; i < kDefaultQualityLevelCount; ++i) {
            convertField(transfer, defaultQualityLevelName(i), named[i]);
            if (transfer.versionAtLeast(2)) named[i].shadowProjection = 0;
        }
        levels_ = std::move(named);
    } else {
        uint32_t count = 0;
        if (convertBeginContainer(transfer, kLevelsField, kSchemaVectorType, &count)) {
            levels_.clear();
            levels_.resize(count);
            for (QualityLevel& level : levels_) convertField(transfer, kSchemaElementName, level);
            convertEndContainer(transfer);
        }
    }

    if (transfer.versionAtLeast(4)) {
        int32_t defaults[4] = {3, 3, 2, currentLevel_};
        for (int32_t i = 0; i < 4; ++i) convertField(transfer, kOldDefaultIndexFields[i], defaults[i]);
        currentLevel_ = defaults[0];
        if (levelCount() == kDefaultQualityLevelCount) {
            for (int32_t i = 0; i < kDefaultQualityLevelCount; ++i) levels_[i].name = defaultQualityLevelName(i);
        }
    }
    convertField(transfer, kLodLevelFloorField, lodLevelFloor_);
}

}  // namespace engine
