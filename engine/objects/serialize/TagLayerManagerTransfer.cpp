// TagLayerManager's stored form in the streamed kinds: the project's tag names
// (element i is tag 20000 + i), all 32 layer names and the draw groups
// {name, id}. Strings are a u32 length and the characters, aligned to 4; so is
// each draw group's id.

#include "objects/model/TagLayerManager.h"
#include "objects/serialize/ContainerTransfers.h"

namespace engine {

namespace {

template <bool Swapped>
void readStringList(ArchiveReader& transfer, DynamicArray<EngineString>& out, const char* what) {
    const uint32_t count = readStoredCount<Swapped>(transfer);
    // Each element holds at least its length word.
    if (!acceptStoredCount(transfer, count, 4, what)) return;
    out.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        EngineString& text = out.emplace_back(kMemString);
        readField<Swapped>(transfer, text);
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
    resetDefaults();

    DynamicArray<EngineString> tags(kMemScratch);
    readStringList<Swapped>(transfer, tags, "tag name");
    for (int32_t i = 0; i < tags.size(); ++i) addNameEntry(kFirstProjectTagId + i, tags[i]);

    DynamicArray<EngineString> layers(kMemScratch);
    readStringList<Swapped>(transfer, layers, "layer name");
    const int32_t applied = layers.size() < 32 ? layers.size() : 32;
    for (int32_t i = kFirstProjectLayer; i < applied; ++i) addLayerName(i, layers[i]);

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
            transfer.align4();
        }
    }
    ensureDefaultDrawGroup();
    defaultDrawGroupIndex_ = positionOfGroup(0);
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
    for (auto it = tagNamesById_->lower_bound(kFirstProjectTagId);
         it != tagNamesById_->end() && it->first <= kLastProjectTagId; ++it) {
        tags.push_back(&it->second);
    }
    if (transfer.flags & kArchiveFileReferences) {
        while (!tags.empty() && tags.back()->empty()) tags.pop_back();
    }
    transfer.writeValue(static_cast<uint32_t>(tags.size()));
    for (const EngineString* name : tags) writeString(transfer, *name);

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
