/*
 * Holds the out-of-line part of the streamed and remap transfers: the slow path of the count
 * check, the writes of references and math values, and the remap of reference containers. The
 * writes emit their parts in the order in which the header's readField templates take them back,
 * so an order changed here must change there too. The remaps hand instance ids to the remapper in
 * place.
 */
#include "objects/serialize/ContainerTransfers.h"

#include "core/log/Report.h"
#include "core/text/Format.h"

namespace engine {

// Reached when the inline check does not accept the count; the stream then decides. The product is
// taken in 64 bits: 0x20000000 elements of 12 bytes need 0x180000000 bytes, which 32 bits would
// cut to 0x80000000.
bool acceptStoredCountPastPage(ArchiveReader& reader, uint32_t count, uint32_t minimumElementSize, const char* what) {
    const uint64_t needed = uint64_t(count) * (minimumElementSize ? minimumElementSize : 1);
    return reader.stream.acceptStoredCount(count, needed, reader.stream.position(), what);
}

void writeField(ArchiveWriter& writer, const ObjectReference& reference) {
    if (writer.flags & kArchiveFileReferences) {
        ObjectFileManager* manager = getObjectFileManager();
        const StoredObjectReference stored = manager ? manager->referenceForInstance(reference.instanceId)
                                                     : StoredObjectReference{};
        writer.writeValue(stored.fileId);
        writer.writeValue(stored.pathId);
        return;
    }
    writer.writeValue(reference.instanceId);
    // Eight bytes of padding, which readField passes over with skip(8); without them the fields
    // that follow would be read at the wrong place.
    writer.writeValue(uint64_t(0));
}

void writeField(ArchiveWriter& writer, const Vector2& v) {
    writer.writeValue(v.x);
    writer.writeValue(v.y);
}

void writeField(ArchiveWriter& writer, const Vector3& v) {
    writer.writeValue(v.x);
    writer.writeValue(v.y);
    writer.writeValue(v.z);
}

void writeField(ArchiveWriter& writer, const Vector4& v) {
    writer.writeValue(v.x);
    writer.writeValue(v.y);
    writer.writeValue(v.z);
    writer.writeValue(v.w);
}

void writeField(ArchiveWriter& writer, const Quaternion& q) {
    writer.writeValue(q.x);
    writer.writeValue(q.y);
    writer.writeValue(q.z);
    writer.writeValue(q.w);
}

void writeField(ArchiveWriter& writer, const ColorRGBAf& c) {
    const float channels[4] = {c.r, c.g, c.b, c.a};
    writer.writeValue(channels);
}

void writeField(ArchiveWriter& writer, const Matrix4x4& m) {
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) writer.writeValue(m.get(row, column));
    }
}

void writeField(ArchiveWriter& writer, const Hash128& id) { writer.writeValue(id.words); }

void remapField(ReferenceRemapper& remapper, DynamicArray<ObjectReference>& references, uint32_t metaFlags) {
    if (metaFlags) remapper.pushFlags(metaFlags);
    for (ObjectReference& reference : references) remapper.remap(&reference.instanceId, 0);
    if (metaFlags) remapper.popFlags();
}

void remapField(ReferenceRemapper& remapper, StringToReferenceMap& map, uint32_t metaFlags) {
    if (metaFlags) remapper.pushFlags(metaFlags);
    // Only the mapped values change; the keys that order the map stay as they are.
    for (auto& pair : map) remapper.remap(&pair.second.instanceId, 0);
    if (metaFlags) remapper.popFlags();
}

void remapField(ReferenceRemapper& remapper, StringToEntryMultimap& map, uint32_t metaFlags) {
    if (metaFlags) remapper.pushFlags(metaFlags);
    for (auto& pair : map) remapper.remap(&pair.second.asset.instanceId, 0);
    if (metaFlags) remapper.popFlags();
}

}  // namespace engine
