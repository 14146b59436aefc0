// GameEntity's stored form in the streamed and remap kinds: the component
// list (unless kArchiveMemoryCopy: a u32 count and one 12-byte reference per
// component; class indices are not stored but taken from the resolved
// components), the layer (i32), the name (u32 length, characters, zero pad to
// 4), the tag (u16) and the active flag (one byte), with nothing after it.

#include "core/log/Report.h"
#include "core/text/Format.h"
#include "objects/entities/EntityComponent.h"
#include "objects/entities/GameEntity.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/serialize/ContainerTransfers.h"
#include "objects/serialize/ConvertingTransfers.h"
#include "objects/serialize/SchemaTransfers.h"
#include "objects/serialize/TypedReference.h"

namespace engine {

namespace {

constexpr uint32_t kComponentsMetaFlags = 0x41;
constexpr int32_t kEntityVersion = 5;
constexpr const char* kComponentsField = "components";
constexpr const char* kLayerField = "layer";
constexpr const char* kTagField = "tag";
constexpr const char* kActiveField = "active";

// One entry of the stored list since version 5: a record around the reference.
struct StoredComponentEntry {
    static constexpr const char* kTypeName = "ComponentEntry";
    ObjectReference component;
    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("component", component);
    }
};

// One entry of the list as version 4 and older stored it.
struct StoredComponentPair {
    static constexpr const char* kTypeName = kSchemaPairType;
    int32_t first = 0;
    ObjectReference second;
    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field(kSchemaFirstName, first);
        kind.field(kSchemaSecondName, second);
    }
};

EntityComponent* resolveComponent(InstanceId id, bool loadDirectly) {
    return resolveReferenceAs<EntityComponent>(id, loadDirectly, "component");
}

int32_t classIndexOf(const EntityComponent* component) {
    return component != nullptr ? static_cast<int32_t>(component->getClassIndex()) : 0;
}

template <bool Swapped>
void readComponentList(ArchiveReader& transfer, DynamicArray<ComponentEntry>& entries) {
    const uint32_t count = readStoredCount<Swapped>(transfer);
    if (!acceptStoredCount(transfer, count, kStreamedReferenceSize, "component list")) {
        entries.clear();
        return;
    }
    entries.resizeZeroed(static_cast<int32_t>(count), transfer.memoryLabel);
    const bool loadDirectly = (transfer.flags & kArchiveReaderMode) != 0;
    for (ComponentEntry& entry : entries) {
        ObjectReference reference;
        readField<Swapped>(transfer, reference);
        entry.component = resolveComponent(reference.instanceId, loadDirectly);
        entry.classIndex = classIndexOf(entry.component);
    }
}

template <bool Swapped, typename T>
void readSmall(ArchiveReader& transfer, T* value) {
    if constexpr (Swapped) {
        transfer.readValueSwapped(value);
    } else {
        transfer.readValue(value);
    }
}

template <bool Swapped>
void readEntityFields(ArchiveReader& transfer, DynamicArray<ComponentEntry>& components, int32_t& layer,
                      InternedString& name, uint16_t& tag, uint8_t& active) {
    if (!(transfer.flags & kArchiveMemoryCopy)) readComponentList<Swapped>(transfer, components);
    readSmall<Swapped>(transfer, &layer);
    readField<Swapped>(transfer, name);
    readSmall<Swapped>(transfer, &tag);
    readSmall<Swapped>(transfer, &active);
}

void convertComponentList(ConvertingReader& transfer, DynamicArray<ComponentEntry>& entries) {
    const bool loadDirectly = (transfer.flags & kArchiveReaderMode) != 0;
    uint32_t count = 0;
    if (!transfer.versionAtLeast(4)) {
        if (transfer.flags & kArchiveMemoryCopy) return;
        if (!convertBeginContainer(transfer, kComponentsField, kSchemaVectorType, &count)) return;
        entries.resizeZeroed(static_cast<int32_t>(count), transfer.memoryLabel);
        for (ComponentEntry& entry : entries) {
            StoredComponentEntry stored;
            convertField(transfer, kSchemaElementName, stored);
            entry.component = resolveComponent(stored.component.instanceId, loadDirectly);
            entry.classIndex = classIndexOf(entry.component);
        }
        convertEndContainer(transfer);
        return;
    }
    // The older pair list: entries whose reference resolves to nothing are dropped.
    if (!convertBeginContainer(transfer, kComponentsField, kSchemaVectorType, &count)) return;
    DynamicArray<StoredComponentPair> pairs(kMemSerialization);
    pairs.resize(static_cast<int32_t>(count));
    for (StoredComponentPair& pair : pairs) convertField(transfer, kSchemaElementName, pair);
    convertEndContainer(transfer);
    entries.reserve(static_cast<uint32_t>(entries.size()) + count);
    for (const StoredComponentPair& pair : pairs) {
        if (EntityComponent* component = resolveComponent(pair.second.instanceId, loadDirectly)) {
            entries.push_back(ComponentEntry{classIndexOf(component), component});
        }
    }
}

}  // namespace

void GameEntity::transferSafeRead(ConvertingReader& transfer) {
    ContentObject::transferSafeRead(transfer);
    transfer.setVersion(kEntityVersion);
    convertComponentList(transfer, components_);
    convertField(transfer, kLayerField, layer_);
    convertField(transfer, kSchemaNameField, name_);
    transfer.readNamedField(kTagField, primitiveSchemaType<uint16_t>(), &tag_);
    convertField(transfer, kActiveField, active_);
    if (transfer.versionAtLeast(3) && isPersistent()) active_ = 1;
}

void GameEntity::transferSchema(SchemaTreeBuilder& transfer) {
    ContentObject::transferSchema(transfer);
    transfer.setVersion(kEntityVersion);
    if (!(transfer.flags & kArchiveMemoryCopy)) {
        schemaBeginContainer(transfer, kComponentsField, kSchemaVectorType, &components_, kComponentsMetaFlags);
        schemaField(transfer, kSchemaElementName, StoredComponentEntry{}, 0);
        schemaEndContainer(transfer);
    }
    schemaField(transfer, kLayerField, layer_, 0);
    schemaField(transfer, kSchemaNameField, name_, 0);
    transfer.beginNode(kTagField, primitiveSchemaType<uint16_t>(), &tag_, 0);
    transfer.setByteSize(2);
    transfer.endNode();
    schemaField(transfer, kActiveField, active_, 0);
}

void GameEntity::transferReadSwapped(ArchiveReader& transfer) {
    ContentObject::transferReadSwapped(transfer);
    readEntityFields<true>(transfer, components_, layer_, name_, tag_, active_);
}

void GameEntity::transferRead(ArchiveReader& transfer) {
    ContentObject::transferRead(transfer);
    readEntityFields<false>(transfer, components_, layer_, name_, tag_, active_);
}

void GameEntity::transferWrite(ArchiveWriter& transfer) {
    ContentObject::transferWrite(transfer);
    if (!(transfer.flags & kArchiveMemoryCopy)) {
        transfer.writeValue(static_cast<uint32_t>(components_.size()));
        for (const ComponentEntry& entry : components_) {
            writeField(transfer, ObjectReference{ReflectedObject::readInstanceId(entry.component)});
        }
    }
    transfer.writeValue(layer_);
    writeField(transfer, name_);
    transfer.writeValue(tag_);
    transfer.writeValue(active_);
}

void GameEntity::transferRemap(ReferenceRemapper& transfer) {
    ContentObject::transferRemap(transfer);
    if (transfer.flags & kArchiveMemoryCopy) return;
    transfer.pushFlags(kComponentsMetaFlags);
    for (ComponentEntry& entry : components_) {
        InstanceId id = ReflectedObject::readInstanceId(entry.component);
        transfer.remap(&id, 0);
        if (transfer.writeBack) {
            entry.component = resolveComponent(id, false);
            entry.classIndex = classIndexOf(entry.component);
        }
    }
    transfer.popFlags();
}

}  // namespace engine
