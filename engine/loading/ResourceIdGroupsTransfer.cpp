// ResourceIdGroups' stored form, after the manager base: the resource paths
// (u32 count; each key as u32 length, characters and padding to 4, then its
// 12-byte reference), then the groups (u32 count; each object's reference,
// the dependencies' u32 count and references). The groups are sorted by
// instance id after every read.

#include "loading/RecordArrayTransfers.h"
#include "loading/ResourceIdGroups.h"

namespace engine {

namespace {

constexpr const char* kPathsField = "resourcePaths";
constexpr const char* kGroupsField = "dependencyGroups";

using PathEntry = std::pair<StdString, ObjectReference>;

}  // namespace

template <bool Swapped>
void ResourceIdGroups::readStored(ArchiveReader& transfer) {
    resourcePaths_.clear();
    const uint32_t count = readStoredCount<Swapped>(transfer);
    // A key's length and the reference at least.
    if (acceptStoredCount(transfer, count, 4 + kStreamedReferenceSize, "resource path")) {
        for (uint32_t i = 0; i < count; ++i) {
            PathEntry entry;
            readField<Swapped>(transfer, entry);
            resourcePaths_.insert(std::move(entry));
        }
    }
    readField<Swapped>(transfer, dependencyGroups_);
    sortGroups();
}

void ResourceIdGroups::transferSafeRead(ConvertingReader& transfer) {
    GlobalManagerBase::transferSafeRead(transfer);
    uint32_t count = 0;
    if (convertBeginContainer(transfer, kPathsField, kSchemaMapType, &count)) {
        resourcePaths_.clear();
        for (uint32_t i = 0; i < count; ++i) {
            PathEntry entry;
            convertField(transfer, kSchemaElementName, entry);
            resourcePaths_.insert(std::move(entry));
        }
        convertEndContainer(transfer);
    }
    convertField(transfer, kGroupsField, dependencyGroups_);
    sortGroups();
}

void ResourceIdGroups::transferSchema(SchemaTreeBuilder& transfer) {
    GlobalManagerBase::transferSchema(transfer);
    schemaBeginContainer(transfer, kPathsField, kSchemaMapType, &resourcePaths_, 0);
    const PathEntry element;
    schemaField(transfer, kSchemaElementName, element, 0);
    schemaEndContainer(transfer);
    schemaField(transfer, kGroupsField, dependencyGroups_, 0);
}

void ResourceIdGroups::transferRemap(ReferenceRemapper& transfer) {
    GlobalManagerBase::transferRemap(transfer);
    for (auto& entry : resourcePaths_) remapField(transfer, entry.second, 0);
    remapField(transfer, dependencyGroups_, 0);
}

void ResourceIdGroups::transferReadSwapped(ArchiveReader& transfer) {
    GlobalManagerBase::transferReadSwapped(transfer);
    readStored<true>(transfer);
}

void ResourceIdGroups::transferRead(ArchiveReader& transfer) {
    GlobalManagerBase::transferRead(transfer);
    readStored<false>(transfer);
}

void ResourceIdGroups::transferWrite(ArchiveWriter& transfer) {
    GlobalManagerBase::transferWrite(transfer);
    transfer.writeValue(static_cast<uint32_t>(resourcePaths_.size()));
    for (const auto& entry : resourcePaths_) writeField(transfer, entry);
    writeField(transfer, dependencyGroups_);
}

}  // namespace engine
