/*
 * Turns lists of types, objects and externals into the bytes of an object file, in a chosen format
 * version and byte order. build() takes the block from metadata(), gives its size to layout() to
 * place the parts, then fills one zeroed buffer with header, block, objects and, last, the raw
 * patches. The free functions supply the object bytes: writeObjectBytes() serializes a live object
 * while a temporary object file manager answers its references from a table, and the two entity
 * functions call it for pairs of entity and transform. A type has to be added before the objects
 * that name its index, and sorting by path id is a separate call that build() does not make.
 */
#include "objectfiles/ObjectFileWriter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "objects/entities/EntityOperations.h"
#include "objects/entities/GameEntity.h"
#include "objects/files/ObjectFileFormat.h"
#include "objects/model/ClassIds.h"
#include "objects/model/ReflectedObject.h"
#include "objects/serialize/ArchiveWriter.h"
#include "objects/serialize/ByteArrayPageSink.h"
#include "objects/serialize/SchemaTreeBuilder.h"
#include "objects/transform/TransformComponent.h"
#include "schema/SchemaBlobWriter.h"

namespace engine::tools {

namespace {

// Metadata bytes in the file's byte order.
class MetaOut {
public:
    explicit MetaOut(bool bigEndian) : big_(bigEndian) {}

    void u8(uint8_t v) { bytes.push_back(v); }
    void u16(uint16_t v) { put(v, 2); }
    void u32(uint32_t v) { put(v, 4); }
    void i32(int32_t v) { put(static_cast<uint32_t>(v), 4); }
    void u64(uint64_t v) { put(v, 8); }
    void words(const uint32_t w[4]) {
        for (int i = 0; i < 4; ++i) u32(w[i]);
    }
    // The closing zero is the only mark of the string's length, so a zero byte inside the text
    // would end it early for a reader.
    void text(const std::string& s) {
        bytes.insert(bytes.end(), s.begin(), s.end());
        bytes.push_back(0);
    }
    void raw(const Bytes& b) { bytes.insert(bytes.end(), b.begin(), b.end()); }
    // Padding counts from the start of these bytes, not of the file: at size 13 three zeros are
    // added, at size 16 none.
    void align4() {
        while (bytes.size() % 4) bytes.push_back(0);
    }
    // Wide ids take 8 bytes after padding to 4. Narrow ones are written unpadded and keep only the
    // low 32 bits, so an older version can hold just ids that fit an int32_t.
    void pathId(uint32_t version, int64_t id) {
        if (version >= kVersionWidePathIds) {
            align4();
            u64(static_cast<uint64_t>(id));
        } else {
            i32(static_cast<int32_t>(id));
        }
    }

    Bytes bytes;

private:
    // Shifting the bytes out one by one makes the result independent of the host's byte order:
    // 0x1234 with n = 2 gives 12 34 when big-endian and 34 12 otherwise.
    void put(uint64_t v, int n) {
        for (int i = 0; i < n; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * (big_ ? n - 1 - i : i))));
    }
    bool big_;
};

// The four header words go through here and stay big-endian even when bigEndian is false; that
// setting governs the metadata. The caller makes sure that four bytes exist at the offset.
void putBigEndian(Bytes& out, uint32_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * (3 - i)));
}

// Rounds up to a multiple of 8: 41 becomes 48, and 48 stays 48.
uint32_t align8(uint32_t v) { return (v + 7u) & ~7u; }

// Answers the writer's references from a table; installed only while one object is written.
class ReferenceTable final : public ObjectFileManager {
public:
    // Keeps a reference to the caller's map, not a copy, so the map has to outlive the table.
    explicit ReferenceTable(const std::map<InstanceId, StoredObjectReference>& table) : table_(table) {}
    void forgetInstance(InstanceId, int32_t) override {}
    bool hasStoredData(InstanceId) override { return false; }
    ReflectedObject* takePendingOrLoad(InstanceId) override { return nullptr; }
    ReflectedObject* loadObjectById(InstanceId) override { return nullptr; }
    ReflectedObject* pendingObjectIfReady(InstanceId) override { return nullptr; }
    InstanceId instanceIdForFileObject(const char*, int64_t) override { return 0; }
    // An id that is not in the table gets a default reference and no error, so a caller has to
    // list each object whose link should survive in the file.
    StoredObjectReference referenceForInstance(InstanceId id) override {
        auto found = table_.find(id);
        return found != table_.end() ? found->second : StoredObjectReference{};
    }

private:
    const std::map<InstanceId, StoredObjectReference>& table_;
};

}  // namespace

// Appends without looking for an equal entry: adding the same class twice gives two types with
// different indices.
int32_t ObjectFileWriter::addType(int32_t classId, uint8_t variantFlag, int16_t scriptTypeIndex) {
    WrittenType type;
    type.classId = classId;
    type.typeId = classId;
    type.variantFlag = variantFlag;
    type.scriptTypeIndex = scriptTypeIndex;
    types.push_back(type);
    return static_cast<int32_t>(types.size() - 1);
}

// Copies what it needs from the type now, so later edits of that type do not reach the object. The
// version has to be set before this call, because it decides whether the type's index or its type
// id is stored. An index outside the list makes at() throw.
void ObjectFileWriter::addObject(int64_t pathId, int32_t typeIndex, Bytes bytes) {
    WrittenObject object;
    object.pathId = pathId;
    const WrittenType& type = types.at(static_cast<size_t>(typeIndex));
    object.type = version >= kVersionTypeClassIds ? typeIndex : type.typeId;
    object.classId = static_cast<int16_t>(type.classId);
    object.scriptTypeIndex = type.scriptTypeIndex;
    object.variantFlag = type.variantFlag;
    object.bytes = std::move(bytes);
    objects.push_back(std::move(object));
}

// Objects with equal path ids keep the order in which they were added. Indices handed to
// objectOffset() mean the order after the sort.
void ObjectFileWriter::sortObjectsByPathId() {
    std::stable_sort(objects.begin(), objects.end(),
                     [](const WrittenObject& a, const WrittenObject& b) { return a.pathId < b.pathId; });
}

// Computes each position from the metadata size alone. With the first object at 48 and sizes 10
// and 16, the starts are 48 and 64 and the objects end at 80; the padding after the last one
// counts too.
ObjectFileWriter::Layout ObjectFileWriter::layout(uint32_t metadataBytes) const {
    Layout out;
    uint32_t at;
    if (version >= kVersionLeadingMetadata) {
        out.metadataStart = kObjectFileHeaderSize;
        at = align8(kObjectFileHeaderSize + metadataBytes);
        out.dataStart = at;
    } else {
        at = align8(kObjectFileHeaderSize);
        // In these versions the stored object starts count from the beginning of the file, so the
        // data offset is zero.
        out.dataStart = 0;
    }
    for (const WrittenObject& object : objects) {
        // An empty object takes no room, so it shares its start with the object after it.
        out.objectStarts.push_back(at);
        at = align8(at + static_cast<uint32_t>(object.bytes.size()));
    }
    if (version < kVersionLeadingMetadata) {
        out.metadataStart = at + 1;  // after the endian flag
        at += 1 + metadataBytes;
    }
    out.fileSize = at;
    return out;
}

// The order of the writes is the format, and each version test adds or drops one field. An
// overridden count changes only the number written; the loops still write the entries that are
// really in the lists.
Bytes ObjectFileWriter::metadata() const {
    // The block's size is not known until it is written, yet the entries need the object starts.
    // Laying out with size 0 breaks that circle.
    const Layout places = layout(0);  // object starts relative to the data start do not depend on the metadata size
    MetaOut out(bigEndian);
    const bool trees = version < kVersionTreesFlag || schemaTreesPresent;
    if (version >= kVersionProducerText) out.text(producerText);
    if (version >= kVersionTargetPlatform) out.i32(targetPlatform);
    if (version >= kVersionTreesFlag) out.u8(schemaTreesPresent ? 1 : 0);
    out.i32(typeCount.value_or(static_cast<int32_t>(types.size())));
    for (const WrittenType& type : types) {
        int32_t classId = type.classId;
        if (version >= kVersionTypeClassIds) {
            out.i32(type.classId);
            out.u8(type.variantFlag);
        } else {
            out.i32(type.typeId);
            // With only a type id stored, a negative one stands for class -1. Type id -3 therefore
            // gets a script hash below, in the versions that store hashes.
            classId = type.typeId < 0 ? -1 : type.typeId;
        }
        if (version >= kVersionTypeScriptIndex) out.u16(static_cast<uint16_t>(type.scriptTypeIndex));
        if (version >= kVersionTreesFlag) {
            if (classId == kScriptComponentClassId || classId == -1) out.words(type.scriptHash);
            out.words(type.typeHash);
        }
        if (trees) out.raw(type.schemaTree);
    }
    if (version >= kVersionProducerText && version <= kVersionTreesFlag) out.u32(skippedWord);
    out.i32(objectCount.value_or(static_cast<int32_t>(objects.size())));
    for (size_t i = 0; i < objects.size(); ++i) {
        const WrittenObject& object = objects[i];
        out.pathId(version, object.pathId);
        // From the leading-metadata versions on, starts are relative to the data: objects of 10
        // and 16 bytes are stored as starting at 0 and 16, wherever the data begins.
        const uint32_t start = version >= kVersionLeadingMetadata ? places.objectStarts[i] - places.dataStart
                                                                 : places.objectStarts[i];
        out.u32(object.byteStart.value_or(start));
        out.u32(object.byteSize.value_or(static_cast<uint32_t>(object.bytes.size())));
        out.i32(object.type);
        if (version < kVersionTypeClassIds) out.u16(static_cast<uint16_t>(object.classId));
        // Older versions have a zero 16-bit word here, and version 17 has nothing, since its index
        // sits in the type entry. An index of -1 is stored as 0xFFFF.
        if (version < kVersionObjectScriptIndex) {
            out.u16(0);
        } else if (version <= 16) {
            out.u16(static_cast<uint16_t>(object.scriptTypeIndex));
        }
        if (version == 15 || version == 16) out.u8(object.variantFlag);
    }
    if (version >= kVersionObjectScriptIndex) {
        out.i32(scriptReferenceCount.value_or(static_cast<int32_t>(scriptReferences.size())));
        for (const WrittenScriptReference& reference : scriptReferences) {
            out.i32(reference.fileId);
            out.pathId(version, reference.pathId);
        }
    }
    out.i32(externalCount.value_or(static_cast<int32_t>(externals.size())));
    for (const WrittenExternal& external : externals) {
        if (version >= kVersionExternalSkippedText) out.text(external.skippedText);
        if (version >= kVersionExternalIdentifier) {
            out.words(external.identifier);
            out.i32(external.kind);
        }
        out.text(external.path);
    }
    if (version >= kVersionExternalIdentifier) out.text(trailingText);
    // The cut comes before build() measures the block, so the sizes derived there describe the
    // shortened one. A length beyond the block leaves it whole.
    if (metadataLength && *metadataLength < out.bytes.size()) out.bytes.resize(*metadataLength);
    return out.bytes;
}

// Rebuilds the metadata on each call, so the answer fits the writer's present contents. Adding
// objects or changing fields afterwards can make an earlier answer stale.
uint32_t ObjectFileWriter::metadataOffset() const {
    return layout(static_cast<uint32_t>(metadata().size())).metadataStart;
}

uint32_t ObjectFileWriter::objectOffset(size_t index) const {
    return layout(static_cast<uint32_t>(metadata().size())).objectStarts.at(index);
}

// Leaves the writer unchanged, so one writer can be built several times with different edits in
// between.
Bytes ObjectFileWriter::build() const {
    const Bytes meta = metadata();
    const Layout places = layout(static_cast<uint32_t>(meta.size()));
    Bytes file(places.fileSize, 0);
    const bool leading = version >= kVersionLeadingMetadata;
    // When the metadata trails, its stored size includes the endian flag in front of it: a block
    // of 200 bytes is stored as 201.
    const uint32_t storedMetadataSize = leading ? static_cast<uint32_t>(meta.size())
                                                : static_cast<uint32_t>(meta.size()) + 1;
    putBigEndian(file, 0, headerMetadataSize.value_or(storedMetadataSize));
    putBigEndian(file, 4, headerFileSize.value_or(places.fileSize));
    putBigEndian(file, 8, headerVersion.value_or(version));
    putBigEndian(file, 12, headerDataOffset.value_or(places.dataStart));
    const uint8_t flag = endianFlag.value_or(bigEndian ? 1 : 0);
    if (leading) {
        // Byte 16 is the first one after the four header words.
        file[16] = flag;
    } else {
        file[places.metadataStart - 1] = flag;
    }
    if (!meta.empty()) std::memcpy(file.data() + places.metadataStart, meta.data(), meta.size());
    for (size_t i = 0; i < objects.size(); ++i) {
        if (!objects[i].bytes.empty()) {
            std::memcpy(file.data() + places.objectStarts[i], objects[i].bytes.data(), objects[i].bytes.size());
        }
    }
    // Patches come last and in list order, so they win over everything before them and a later one
    // wins over an earlier one. One that reaches past the end grows the file, while the header
    // keeps the size computed without it.
    for (const auto& patch : patches) {
        if (patch.first + patch.second.size() > file.size()) file.resize(patch.first + patch.second.size(), 0);
        std::memcpy(file.data() + patch.first, patch.second.data(), patch.second.size());
    }
    return file;
}

// The object file manager is a global setting, so the previous one is put back once the object is
// written. Both the object and the references stay the caller's.
Bytes writeObjectBytes(ReflectedObject* object, const std::map<InstanceId, StoredObjectReference>& references) {
    ReferenceTable table(references);
    ObjectFileManager* previous = getObjectFileManager();
    installObjectFileManager(&table);
    DynamicArray<uint8_t> array(kMemDefault);
    {
        // The inner block ends the lives of the writer and its sink before the table is taken out
        // and the array is copied.
        ByteArrayPageSink sink(&array);
        ArchiveWriter writer(kArchiveFileReferences);
        writer.stream.attach(&sink);
        object->transferWrite(writer);
        writer.stream.finish();
    }
    installObjectFileManager(previous);
    return Bytes(array.begin(), array.end());
}

// metadata() copies WrittenType::schemaTree as it stands, so a blob meant for it has to be made
// with the writer's own version and byte order.
Bytes schemaBlobFor(ReflectedObject* object, uint32_t formatVersion, bool bigEndian) {
    SchemaTree tree(kMemSchema);
    // The flags the reader generates its comparison tree with.
    generateSchemaForObject(object, &tree, kReaderFlagsAlwaysSet | kArchiveLoadingSchema);
    DynamicArray<uint8_t> blob(kMemDefault);
    writeSchemaBlob(tree, static_cast<int32_t>(formatVersion), bigEndian, &blob);
    return Bytes(blob.begin(), blob.end());
}

// Widths {4, 2} turn 01 02 03 04 05 06 07 into 04 03 02 01 06 05 07. The first width that no
// longer fits ends the work, and a second run with the same widths restores the input.
Bytes swapValues(const Bytes& bytes, const std::vector<uint8_t>& widths) {
    Bytes out = bytes;
    size_t at = 0;
    for (uint8_t width : widths) {
        if (at + width > out.size()) break;
        for (size_t i = 0; i < width / 2u; ++i) std::swap(out[at + i], out[at + width - 1 - i]);
        at += width;
    }
    return out;
}

bool writeBytesToFile(const Bytes& bytes, const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Closing comes first in the expression so that it happens even after a failed write. Its
    // result counts as well, because buffered bytes may reach the disk only then.
    return std::fclose(file) == 0 && written;
}

// Writes one live entity and its transform over and over under new ids, so the stored entities
// differ only in their references. A count of 0 still adds the two types.
void addRootEntities(ObjectFileWriter& writer, int32_t entities) {
    const int32_t entityType = writer.addType(kClassIdGameEntity);
    const int32_t transformType = writer.addType(kClassIdTransformComponent);
    GameEntity* entity = createEntityWithComponents("stored", "TransformComponent", nullptr);
    TransformComponent* transform = entity->getTransform();
    for (int32_t i = 0; i < entities; ++i) {
        // Rebuilt on each pass, since the same two instances stand for another pair of ids: at i =
        // 3 they are 7 and 8.
        const std::map<InstanceId, StoredObjectReference> references{
            {entity->getInstanceId(), StoredObjectReference{0, 2 * i + 1}},
            {transform->getInstanceId(), StoredObjectReference{0, 2 * i + 2}}};
        writer.addObject(2 * i + 1, entityType, writeObjectBytes(entity, references));
        writer.addObject(2 * i + 2, transformType, writeObjectBytes(transform, references));
    }
    destroyObjectChecked(entity, true);
}

void addEntities(ObjectFileWriter& writer, const std::vector<GameEntity*>& entities) {
    const int32_t entityType = writer.addType(kClassIdGameEntity);
    const int32_t transformType = writer.addType(kClassIdTransformComponent);
    std::map<InstanceId, StoredObjectReference> references;
    // The table is complete before the first object is written, so a parent can refer to a child
    // that comes later in the list. The third entity gets id 5 and its transform 6.
    for (size_t i = 0; i < entities.size(); ++i) {
        const int64_t localId = 2 * static_cast<int64_t>(i) + 1;
        references[entities[i]->getInstanceId()] = StoredObjectReference{0, localId};
        references[entities[i]->getTransform()->getInstanceId()] = StoredObjectReference{0, localId + 1};
    }
    for (size_t i = 0; i < entities.size(); ++i) {
        const int64_t localId = 2 * static_cast<int64_t>(i) + 1;
        writer.addObject(localId, entityType, writeObjectBytes(entities[i], references));
        writer.addObject(localId + 1, transformType, writeObjectBytes(entities[i]->getTransform(), references));
    }
}

}  // namespace engine::tools
