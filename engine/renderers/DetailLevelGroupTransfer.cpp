// The detail-level group's stored fields (class version 2): the component's
// owner, reference point, size, fade mode, the animation flag, the levels
// (height, width, renderers) and the enabled flag. Version 1 stored a fade
// mode per level; the first level's decides the group's, with the two
// non-zero modes swapped.

#include "objects/serialize/ContainerTransfers.h"
#include "objects/serialize/ConvertingTransfers.h"
#include "objects/serialize/SchemaTransfers.h"
#include "renderers/DetailLevelGroup.h"

namespace engine {

namespace {

// Moves a detail-level group to and from storage. Plain reading, swapped reading, writing, schema
// building and reference remapping all run one shared field list, each through its own kind
// object. transferSafeRead instead converts field by field by name and repeats the list by hand,
// because it must also accept levels in the older layout. A field added to one list therefore has
// to be added to the other. Each entry point runs the base component's transfer before the group's
// own fields.
constexpr const char* kLevelsField = "levels";

// A level as version 1 stored it.
struct LegacyLodLevel {
    static constexpr const char* kTypeName = "LodLevel";
    static constexpr bool kWaivesTypeMismatch = true;
    float relativeHeight = 0.0f;
    int32_t fadeMode = 0;
    float fadeTransitionWidth = 0.0f;
    DynamicArray<ObjectReference> renderers = DynamicArray<ObjectReference>(kMemSmallArray);

    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("relativeHeight", relativeHeight, 0);
        kind.field("fadeMode", fadeMode, 0);
        kind.field("fadeTransitionWidth", fadeTransitionWidth, 0);
        kind.field("renderers", renderers, 0);
    }
};

// Two floats and a count: the least a stored level takes.
constexpr uint32_t kMinimumStoredLevelSize = 12;

}  // namespace

// ---- The level array, for each kind ----

template <bool Swapped>
void readField(ArchiveReader& reader, DynamicArray<LodLevel>& levels) {
    // The count comes from the archive, so it is checked against the 12-byte minimum before it can
    // size the array. A refused count leaves the group with no levels, and no element is read.
    const uint32_t count = readStoredCount<Swapped>(reader);
    if (!acceptStoredCount(reader, count, kMinimumStoredLevelSize, "level array")) {
        levels.clear();
        return;
    }
    levels.clear();
    levels.resize(static_cast<int32_t>(count));
    for (LodLevel& level : levels) {
        StreamReadKind<Swapped> kind{reader};
        level.transferFields(kind);
    }
}

// The count goes first, as 32 bits, because readField needs it before the first element.
void writeField(ArchiveWriter& writer, const DynamicArray<LodLevel>& levels) {
    writer.writeValue(static_cast<uint32_t>(levels.size()));
    for (const LodLevel& level : levels) writeField(writer, level);
}

// Visits the existing levels in place; the array's length never changes here.
void remapField(ReferenceRemapper& remapper, DynamicArray<LodLevel>& levels, uint32_t metaFlags) {
    for (LodLevel& level : levels) remapField(remapper, level, metaFlags);
}

void schemaField(SchemaTreeBuilder& builder, const char* name, const DynamicArray<LodLevel>& levels,
                 uint32_t metaFlags) {
    schemaBeginContainer(builder, name, kSchemaVectorType, &levels, metaFlags);
    // One default level stands for the element type, so the schema comes out the same for an empty
    // array as for a full one.
    const LodLevel element;
    schemaField(builder, kSchemaElementName, element, 0);
    schemaEndContainer(builder);
}

namespace {

// Record is either the current level or the legacy one. If the container cannot be opened, the
// array keeps its contents and convertEndContainer is not called.
template <typename Record>
void convertLevels(ConvertingReader& reader, DynamicArray<Record>& levels) {
    uint32_t count = 0;
    if (!convertBeginContainer(reader, kLevelsField, kSchemaVectorType, &count)) return;
    levels.clear();
    levels.resize(static_cast<int32_t>(count));
    for (Record& level : levels) convertField(reader, kSchemaElementName, level);
    convertEndContainer(reader);
}

}  // namespace

// The order of these calls is the stored order, and reading and writing share it, so moving a
// field or an align changes the format.
template <typename Kind>
void DetailLevelGroup::transferFields(Kind& kind) {
    kind.setVersion(kClassVersion);
    kind.field("localReferencePoint", localReferencePoint_, 0);
    kind.field("size", size_, 0);
    kind.field("fadeMode", fadeMode_, 0);
    kind.field("animateCrossFading", animateCrossFading_, 0);
    kind.align();
    kind.field(kLevelsField, levels_, 0);
    kind.field("enabled", enabled_, 1);
    kind.align();
}

void DetailLevelGroup::transferSafeRead(ConvertingReader& transfer) {
    EntityComponent::transferSafeRead(transfer);
    transfer.setVersion(kClassVersion);
    convertField(transfer, "localReferencePoint", localReferencePoint_);
    convertField(transfer, "size", size_);
    convertField(transfer, "fadeMode", fadeMode_);
    convertField(transfer, "animateCrossFading", animateCrossFading_);
    if (transfer.versionAtLeast(1)) {
        // Legacy levels land in a temporary array, since their fade mode has no counterpart in the
        // copy below.
        DynamicArray<LegacyLodLevel> legacy(kMemSmallArray);
        convertLevels(transfer, legacy);
        if (!legacy.empty()) {
            levels_.clear();
            levels_.resize(legacy.size());
            for (int32_t i = 0; i < legacy.size(); ++i) {
                levels_[i].relativeHeight = legacy[i].relativeHeight;
                levels_[i].fadeTransitionWidth = legacy[i].fadeTransitionWidth;
                levels_[i].renderers = legacy[i].renderers;
            }
            // This runs after the group's own fadeMode was converted, so it overrides that value.
            // Levels storing 2, 1, 1 give cross-fade, as only the first counts; a first value of 0
            // leaves fadeMode_ alone.
            if (legacy[0].fadeMode == 2) {
                fadeMode_ = kLodFadeCrossFade;
            } else if (legacy[0].fadeMode == 1) {
                fadeMode_ = kLodFadeProgressive;
            }
        }
    } else {
        convertLevels(transfer, levels_);
    }
    convertField(transfer, "enabled", enabled_);
}

void DetailLevelGroup::transferReadSwapped(ArchiveReader& transfer) {
    EntityComponent::transferReadSwapped(transfer);
    // The true argument is the only difference from transferRead; readField passes it on to the
    // count and to each level's fields.
    StreamReadKind<true> kind{transfer};
    transferFields(kind);
}

void DetailLevelGroup::transferSchema(SchemaTreeBuilder& transfer) {
    EntityComponent::transferSchema(transfer);
    SchemaKind kind{transfer};
    transferFields(kind);
}

void DetailLevelGroup::transferRemap(ReferenceRemapper& transfer) {
    EntityComponent::transferRemap(transfer);
    RemapKind kind{transfer};
    transferFields(kind);
}

void DetailLevelGroup::transferRead(ArchiveReader& transfer) {
    EntityComponent::transferRead(transfer);
    StreamReadKind<false> kind{transfer};
    transferFields(kind);
}

void DetailLevelGroup::transferWrite(ArchiveWriter& transfer) {
    EntityComponent::transferWrite(transfer);
    StreamWriteKind kind{transfer};
    transferFields(kind);
}

}  // namespace engine
