// TagLayerManager's stored form in the streamed kinds: the project's tag names
// (element i is tag 20000 + i), all 32 layer names and the draw groups
// {name, id}. Strings are a u32 length and the characters, aligned to 4; so is
// each draw group's id.

#include "objects/entities/TagLayerManager.h"
#include <cstdio>

#include "objects/serialize/ContainerTransfers.h"
#include "objects/serialize/ConvertingTransfers.h"
#include "objects/serialize/SchemaTransfers.h"

namespace engine {

namespace {

constexpr int32_t kTagManagerVersion = 2;
constexpr int32_t kLayerCount = 32;
constexpr const char* kTagsField = "tags";
constexpr const char* kLayersField = "layers";
constexpr const char* kDrawGroupsField = "drawGroups";
constexpr const char* kDrawGroupType = "DrawGroup";
constexpr const char* kGroupNameField = "name";
constexpr const char* kGroupIdField = "id";

// Version 1 stored each layer name as a field of its own.
void formatOldLayerField(char (&out)[64], int32_t index) {
    // The number in the field name is the layer index itself, not counted anew for the project's
    // layers: 3 gives "builtinLayer3" and 8 gives "userLayer8".
    if (index < kFirstProjectLayer) {
        std::snprintf(out, sizeof(out), "builtinLayer%d", index);
    } else {
        std::snprintf(out, sizeof(out), "userLayer%d", index);
    }
}

void schemaStringElement(SchemaTreeBuilder& builder, const char* name, const void* address) {
    builder.beginNode(name, kSchemaStringType, address, 0);
    transferStringSchema(builder);
    builder.endNode();
}

void schemaStringList(SchemaTreeBuilder& builder, const char* name, const void* address) {
    schemaBeginContainer(builder, name, kSchemaVectorType, address, 0);
    // One element node describes the whole list; it has no address because it stands for no
    // particular element.
    schemaStringElement(builder, kSchemaElementName, nullptr);
    schemaEndContainer(builder);
}

// One stored draw group as the converting reader sees it.
struct StoredDrawGroup {
    // Shares its constant with the node that transferSchema writes, so that the type name is the
    // same on both sides.
    static constexpr const char* kTypeName = kDrawGroupType;
    EngineString name{kMemString};
    int32_t id = 0;
    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field(kGroupNameField, name);
        kind.field(kGroupIdField, id);
    }
};

void convertStringList(ConvertingReader& transfer, const char* name, DynamicArray<EngineString>& out) {
    uint32_t count = 0;
    // Without the container the list stays empty, and convertEndContainer is not called because
    // nothing was begun.
    if (!convertBeginContainer(transfer, name, kSchemaVectorType, &count)) return;
    out.reserve(count);
    for (uint32_t i = 0; i < count; ++i) convertField(transfer, kSchemaElementName, out.emplace_back(kMemString));
    convertEndContainer(transfer);
}

template <bool Swapped>
void readStringList(ArchiveReader& transfer, DynamicArray<EngineString>& out, const char* what) {
    const uint32_t count = readStoredCount<Swapped>(transfer);
    // Each element holds at least its length word.
    if (!acceptStoredCount(transfer, count, 4, what)) return;
    out.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        EngineString& text = out.emplace_back(kMemString);
        readField<Swapped>(transfer, text);
        // Mirrors writeString: a name of 5 characters takes 4 + 5 = 9 bytes and is padded to 12.
        // Leaving this out would misread the next length word.
        transfer.align4();
    }
}

void writeString(ArchiveWriter& transfer, const EngineString& text) {
    writeField(transfer, text);
    transfer.align4();
}

}  // namespace

template <bool Swapped>
void TagLayerManager::readStored(ArchiveReader& transfer) {
    // The add methods keep the first registration, so names left from an earlier load would win
    // over the stored ones without this reset.
    resetDefaults();

    // Both name lists wait in scratch memory until the draw groups, which come last in the stream,
    // have been read; applyStoredNames needs the groups in place.
    DynamicArray<EngineString> tags(kMemScratch);
    readStringList<Swapped>(transfer, tags, "tag name");
    DynamicArray<EngineString> layers(kMemScratch);
    readStringList<Swapped>(transfer, layers, "layer name");

    // Drops the default group that the reset added, as the stored list normally brings its own. If
    // the count is refused, the list stays empty and ensureDefaultDrawGroup puts the default back.
    drawGroups_.clear();
    const uint32_t groupCount = readStoredCount<Swapped>(transfer);
    // A group holds at least its name's length word and its id.
    if (acceptStoredCount(transfer, groupCount, 8, "draw group")) {
        drawGroups_.reserve(groupCount);
        for (uint32_t i = 0; i < groupCount; ++i) {
            DrawGroup& group = drawGroups_.emplace_back();
            readField<Swapped>(transfer, group.name);
            transfer.align4();
            readField<Swapped>(transfer, group.id);
            // The id already ends on a multiple of 4, so this skips nothing in practice; it keeps
            // the reader in step with transferWrite.
            transfer.align4();
        }
    }
    applyStoredNames(tags, layers);
}

void TagLayerManager::applyStoredNames(const DynamicArray<EngineString>& tags,
                                       const DynamicArray<EngineString>& layers) {
    // The position alone decides the id: element 0 is 20000 and element 3 is 20003. Empty elements
    // are registered too, so they keep their place when the list is written again.
    for (int32_t i = 0; i < tags.size(); ++i) addNameEntry(kFirstProjectTagId + i, tags[i]);
    const int32_t applied = layers.size() < kLayerCount ? layers.size() : kLayerCount;
    // Starts at 8, so stored names for layers 0 to 7 are ignored and the built-in ones stay. A
    // list of 10 names sets layers 8 and 9; anything past 32 is dropped.
    for (int32_t i = kFirstProjectLayer; i < applied; ++i) addLayerName(i, layers[i]);
    ensureDefaultDrawGroup();
    // ensureDefaultDrawGroup sets the index only when it inserts, so a default group that was
    // loaded needs this search: stored ids {4, 0} give 1. After the call above the group exists,
    // so the result is not -1.
    defaultDrawGroupIndex_ = positionOfGroup(0);
}

void TagLayerManager::transferSafeRead(ConvertingReader& transfer) {
    GlobalManagerBase::transferSafeRead(transfer);
    transfer.setVersion(kTagManagerVersion);
    resetDefaults();

    DynamicArray<EngineString> tags(kMemScratch);
    convertStringList(transfer, kTagsField, tags);
    DynamicArray<EngineString> layers(kMemScratch);
    if (transfer.versionEquals(1)) {
        char field[64];
        for (int32_t i = 0; i < kLayerCount; ++i) {
            formatOldLayerField(field, i);
            // An element is added for each index, so the list position is the layer index and
            // applyStoredNames can treat both versions alike.
            convertField(transfer, field, layers.emplace_back(kMemString));
        }
    } else {
        convertStringList(transfer, kLayersField, layers);
    }

    uint32_t groupCount = 0;
    if (convertBeginContainer(transfer, kDrawGroupsField, kSchemaVectorType, &groupCount)) {
        // Cleared only once the container is found; otherwise the default group from the reset
        // remains.
        drawGroups_.clear();
        drawGroups_.reserve(groupCount);
        for (uint32_t i = 0; i < groupCount; ++i) {
            // A fresh object for each element, so no value carries over from the group before.
            StoredDrawGroup stored;
            convertField(transfer, kSchemaElementName, stored);
            DrawGroup& group = drawGroups_.emplace_back();
            group.name = stored.name;
            group.id = stored.id;
        }
        convertEndContainer(transfer);
    }
    applyStoredNames(tags, layers);
}

void TagLayerManager::transferSchema(SchemaTreeBuilder& transfer) {
    GlobalManagerBase::transferSchema(transfer);
    transfer.setVersion(kTagManagerVersion);
    // Held as a map but described as a list of strings, because that is what transferWrite puts in
    // the stream.
    schemaStringList(transfer, kTagsField, tagNamesById_);
    schemaStringList(transfer, kLayersField, layerNames_);
    schemaBeginContainer(transfer, kDrawGroupsField, kSchemaVectorType, &drawGroups_, 0);
    transfer.beginNode(kSchemaElementName, kDrawGroupType, nullptr, 0);
    // Name, id and alignment follow the order in which transferWrite writes them; a change to one
    // needs the same change to the other.
    schemaStringElement(transfer, kGroupNameField, nullptr);
    // No particular group is at hand, so schemaField gets a local of the id's type.
    const int32_t id = 0;
    schemaField(transfer, kGroupIdField, id, 0);
    transfer.align();
    transfer.endNode();
    schemaEndContainer(transfer);
}

void TagLayerManager::transferReadSwapped(ArchiveReader& transfer) {
    GlobalManagerBase::transferReadSwapped(transfer);
    readStored<true>(transfer);
}

void TagLayerManager::transferRead(ArchiveReader& transfer) {
    GlobalManagerBase::transferRead(transfer);
    readStored<false>(transfer);
}

void TagLayerManager::transferWrite(ArchiveWriter& transfer) {
    GlobalManagerBase::transferWrite(transfer);
    // Element i is read back as tag 20000 + i, so under kArchiveFileReferences
    // only empty names at the end may go: an empty name before a kept one is
    // written as the empty string, or the tags after it would change ids.
    DynamicArray<const EngineString*> tags(kMemScratch);
    // The map is ordered by id, so this skips the built-in tags and walks the project's in
    // ascending order, 30000 included. No ids are written, so names return to their own ids only
    // if these run from 20000 without a gap.
    for (auto it = tagNamesById_->lower_bound(kFirstProjectTagId);
         it != tagNamesById_->end() && it->first <= kLastProjectTagId; ++it) {
        // The pointers lead into the map's nodes, so the map must not change before the names are
        // written.
        tags.push_back(&it->second);
    }
    if (transfer.flags & kArchiveFileReferences) {
        while (!tags.empty() && tags.back()->empty()) tags.pop_back();
    }
    // Taken after the trimming above, so the count matches the strings that follow.
    transfer.writeValue(static_cast<uint32_t>(tags.size()));
    for (const EngineString* name : tags) writeString(transfer, *name);

    // Built-in layer names are written as well, which keeps list position and layer index equal;
    // reading skips the first 8.
    transfer.writeValue(uint32_t(32));
    for (const EngineString& name : layerNames_) writeString(transfer, name);

    transfer.writeValue(static_cast<uint32_t>(drawGroups_.size()));
    for (const DrawGroup& group : drawGroups_) {
        writeString(transfer, group.name);
        transfer.writeValue(group.id);
        transfer.align4();
    }
}

}  // namespace engine
