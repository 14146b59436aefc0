#pragma once
// The streamed and remap transfers of the values and containers that fields
// hold: one function per archive kind for each member, all visiting the same
// parts in the same order.
//
//     readField<swapped>(reader, value)    streamed read, native or byte-swapped
//     writeField(writer, value)            streamed write
//     remapField(remapper, value, meta)    reference remap: references go to the functor
//
// Streamed forms: a count is a u32 before the elements, elements follow each
// other with no gap; a string is a u32 length and the characters, and its
// caller aligns after it; a record writes its fields in order, aligning where
// the record does.
//
// Counts: before a container is resized, a stored count that the bytes left in
// the window cannot hold (each element's fixed size, at least 1) is refused
// with one error report; the container reads empty and the stream is marked
// failed, so the fields after it read zeros.

#include <cstdint>
#include <cstring>
#include <map>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/containers/DynamicArray.h"
#include "core/containers/EngineString.h"
#include "core/hash/Hash128.h"
#include "core/memory/LabelAllocator.h"
#include "core/text/InternedString.h"
#include "math/Color.h"
#include "math/Matrix4x4.h"
#include "math/Vector2.h"
#include "math/Vector3.h"
#include "math/Vector4.h"
#include "objects/serialize/ArchiveReader.h"
#include "objects/serialize/ArchiveWriter.h"
#include "objects/serialize/ObjectReference.h"
#include "objects/serialize/ReferenceRemapper.h"
#include "objects/serialize/ValueRecords.h"

namespace engine {

template <typename T>
concept TransferRecord = requires(T& record) { &T::template transferFields<int>; };

template <typename T>
concept StreamedPrimitive = std::is_arithmetic_v<T> && (sizeof(T) == 1 || sizeof(T) == 4 || sizeof(T) == 8);

// Refuses (false, with a report, the stream marked failed) a count the rest of
// the window cannot hold at `minimumElementSize` bytes per element.
bool acceptStoredCountPastPage(ArchiveReader& reader, uint32_t count, uint32_t minimumElementSize, const char* what);
// A count whose bytes lie inside the mapped page is accepted here: every
// mapped page ends inside the window and the source.
inline bool acceptStoredCount(ArchiveReader& reader, uint32_t count, uint32_t minimumElementSize, const char* what) {
    const PagedStream& stream = reader.stream;
    const uint64_t needed = uint64_t(count) * (minimumElementSize ? minimumElementSize : 1);
    if (!stream.errorFlag && stream.cursor <= stream.pageEnd &&
        needed <= static_cast<uint64_t>(stream.pageEnd - stream.cursor)) [[likely]] {
        return true;
    }
    return acceptStoredCountPastPage(reader, count, minimumElementSize, what);
}

using StringToReferenceMap =
    std::map<StdString, ObjectReference, std::less<StdString>,
             LabelAllocator<std::pair<const StdString, ObjectReference>, kMemSerialization>>;
using StringToEntryMultimap =
    std::multimap<StdString, AssetCollectionEntry, std::less<StdString>,
                  LabelAllocator<std::pair<const StdString, AssetCollectionEntry>, kMemSerialization>>;
using InternedStringVector = std::vector<InternedString, LabelAllocator<InternedString, kMemSerialization>>;

// ---- Kind adapters: what a record's transferFields calls ----
//
// A transfer names each field (kind.field(name, value, metaFlags)); the
// streamed and remap kinds ignore the names, the schema kind records them and
// the converting read looks fields up by them (SchemaTransfers.h,
// ConvertingTransfers.h). Fields given without a name serve the streamed and
// remap kinds only. setVersion and versionEquals matter to the schema and
// converting kinds; here they do nothing and answer false.

template <typename T>
concept UnnamedField = !std::is_array_v<T> && !std::is_pointer_v<std::remove_cvref_t<T>>;

template <bool Swapped>
struct StreamReadKind {
    ArchiveReader& reader;
    template <typename T>
    void field(const char*, T& value, uint32_t = 0) {
        readField<Swapped>(reader, value);
    }
    template <UnnamedField T>
    void field(T& value, uint32_t = 0) {
        readField<Swapped>(reader, value);
    }
    void align() { reader.align4(); }
    void setVersion(int32_t) {}
    bool versionEquals(int32_t) const { return false; }
};

struct StreamWriteKind {
    ArchiveWriter& writer;
    template <typename T>
    void field(const char*, const T& value, uint32_t = 0) {
        writeField(writer, value);
    }
    template <UnnamedField T>
    void field(const T& value, uint32_t = 0) {
        writeField(writer, value);
    }
    void align() { writer.align4(); }
    void setVersion(int32_t) {}
    bool versionEquals(int32_t) const { return false; }
};

struct RemapKind {
    ReferenceRemapper& remapper;
    template <typename T>
    void field(const char*, T& value, uint32_t metaFlags = 0) {
        remapField(remapper, value, metaFlags);
    }
    template <UnnamedField T>
    void field(T& value, uint32_t metaFlags = 0) {
        remapField(remapper, value, metaFlags);
    }
    void align() {}
    void setVersion(int32_t) {}
    bool versionEquals(int32_t) const { return false; }
};

// ---- Primitives: 1, 4 or 8 bytes, swapped as a whole ----

template <bool Swapped, StreamedPrimitive T>
void readField(ArchiveReader& reader, T& value) {
    if constexpr (std::is_same_v<T, bool>) {
        // A stored byte other than 0 and 1 must not land in a bool as it is.
        uint8_t byte = 0;
        reader.readValue(&byte);
        value = byte != 0;
    } else if constexpr (Swapped) {
        reader.readValueSwapped(&value);
    } else {
        reader.readValue(&value);
    }
}

template <StreamedPrimitive T>
void writeField(ArchiveWriter& writer, const T& value) {
    writer.writeValue(value);
}

// ---- Strings: u32 length and the characters; the caller aligns ----

template <bool Swapped>
uint32_t readStoredCount(ArchiveReader& reader) {
    uint32_t count = 0;
    readField<Swapped>(reader, count);
    return count;
}

template <bool Swapped>
void readField(ArchiveReader& reader, StdString& text) {
    const uint32_t length = readStoredCount<Swapped>(reader);
    if (!acceptStoredCount(reader, length, 1, "string")) {
        text.clear();
        return;
    }
    text.resize(length);
    if (length) reader.readRaw(text.data(), length);
}

template <bool Swapped>
void readField(ArchiveReader& reader, EngineString& text) {
    const uint32_t length = readStoredCount<Swapped>(reader);
    if (!acceptStoredCount(reader, length, 1, "string")) {
        text.assign("", 0);
        return;
    }
    text.resize(length);
    if (length) reader.readRaw(text.mutableData(), length);
}

// The length, then the bytes, inline like the reads of the other values.
inline void writeStringBytes(ArchiveWriter& writer, const char* text, uint32_t length) {
    writer.writeValue(length);
    if (length) writer.writeBytes(length, text);
}
inline void writeField(ArchiveWriter& writer, const StdString& text) {
    writeStringBytes(writer, text.data(), static_cast<uint32_t>(text.size()));
}
inline void writeField(ArchiveWriter& writer, const EngineString& text) {
    writeStringBytes(writer, text.data(), text.length());
}

// Interned strings: read as a string, aligned, then assigned under the label
// of standard strings. A short text (most names) is read into a buffer on the
// stack, a longer one into a temporary on the thread's scratch label; a stored
// length that does not fit what is left reads as the empty text.
constexpr uint32_t kInternedReadBufferBytes = 64;

template <bool Swapped>
void readField(ArchiveReader& reader, InternedString& text) {
    const uint32_t length = readStoredCount<Swapped>(reader);
    if (!acceptStoredCount(reader, length, 1, "string")) {
        reader.align4();
        text.assignText("", kMemString);
        return;
    }
    if (length < kInternedReadBufferBytes) {
        char buffer[kInternedReadBufferBytes] = {};
        reader.readRaw(buffer, length);
        reader.align4();
        text.assignText(buffer, kMemString);
        return;
    }
    EngineString temporary(kMemScratch);
    temporary.resize(length);
    reader.readRaw(temporary.mutableData(), length);
    reader.align4();
    text.assignText(temporary.c_str(), kMemString);
}

inline void writeField(ArchiveWriter& writer, const InternedString& text) {
    // No text writes a length of 0 and no bytes.
    const char* characters = text.text();
    writeStringBytes(writer, characters, characters ? static_cast<uint32_t>(std::strlen(characters)) : 0u);
    writer.align4();
}

// ---- Arrays: u32 count, then the elements ----

// Byte arrays: the raw bytes in one bulk read; the caller aligns.
template <bool Swapped>
void readField(ArchiveReader& reader, DynamicArray<uint8_t>& bytes) {
    const uint32_t count = readStoredCount<Swapped>(reader);
    if (!acceptStoredCount(reader, count, 1, "byte array")) {
        bytes.clear();
        return;
    }
    bytes.resizeZeroed(static_cast<int32_t>(count), reader.memoryLabel);
    if (count) reader.readRaw(bytes.data(), count);
}

inline void writeField(ArchiveWriter& writer, const DynamicArray<uint8_t>& bytes) {
    const uint32_t count = static_cast<uint32_t>(bytes.size());
    writer.writeValue(count);
    if (count) writer.writeBytes(count, bytes.data());
}

// Words, floats and references: each element in turn (swapped one by one).
template <typename T>
concept StreamedArrayElement = (StreamedPrimitive<T> && sizeof(T) != 1) || std::is_same_v<T, ObjectReference>;

template <bool Swapped, StreamedArrayElement T>
void readField(ArchiveReader& reader, DynamicArray<T>& array) {
    const uint32_t count = readStoredCount<Swapped>(reader);
    const uint32_t elementSize = std::is_same_v<T, ObjectReference> ? kStreamedReferenceSize : sizeof(T);
    if (!acceptStoredCount(reader, count, elementSize, "array")) {
        array.clear();
        return;
    }
    array.resizeZeroed(static_cast<int32_t>(count), reader.memoryLabel);
    for (T& element : array) readField<Swapped>(reader, element);
}

template <StreamedArrayElement T>
void writeField(ArchiveWriter& writer, const DynamicArray<T>& array) {
    writer.writeValue(static_cast<uint32_t>(array.size()));
    for (const T& element : array) writeField(writer, element);
}

// ---- Object references ----

template <bool Swapped>
void readField(ArchiveReader& reader, ObjectReference& reference) {
    if (reader.flags & kArchiveFileReferences) {
        StoredObjectReference stored;
        readField<Swapped>(reader, stored.fileId);
        readField<Swapped>(reader, stored.pathId);
        ObjectFileManager* manager = getObjectFileManager();
        reference.instanceId = manager ? manager->resolveReferenceFromCurrentFile(stored) : 0;
        return;
    }
    readField<Swapped>(reader, reference.instanceId);
    reader.stream.skip(8);
}

void writeField(ArchiveWriter& writer, const ObjectReference& reference);

// ---- Math values and identifiers ----

template <bool Swapped>
void readField(ArchiveReader& reader, Vector2& v) {
    readField<Swapped>(reader, v.x);
    readField<Swapped>(reader, v.y);
}
template <bool Swapped>
void readField(ArchiveReader& reader, Vector3& v) {
    readField<Swapped>(reader, v.x);
    readField<Swapped>(reader, v.y);
    readField<Swapped>(reader, v.z);
}
template <bool Swapped>
void readField(ArchiveReader& reader, Vector4& v) {
    readField<Swapped>(reader, v.x);
    readField<Swapped>(reader, v.y);
    readField<Swapped>(reader, v.z);
    readField<Swapped>(reader, v.w);
}
template <bool Swapped>
void readField(ArchiveReader& reader, ColorRGBAf& c) {
    if constexpr (Swapped) {
        reader.readFourWordsSwapped(reinterpret_cast<uint32_t*>(&c.r));
    } else {
        reader.readValue(reinterpret_cast<float(*)[4]>(&c.r));
    }
}
template <bool Swapped>
void readField(ArchiveReader& reader, Quaternion& q) {
    if constexpr (Swapped) {
        reader.readFourWordsSwapped(reinterpret_cast<uint32_t*>(&q.x));
    } else {
        reader.readFourWords(reinterpret_cast<uint32_t*>(&q.x));
    }
}
// Sixteen floats in row order: the stream holds elements 0, 4, 8, 12, 1, 5, ...
// of the column-major matrix.
template <bool Swapped>
void readField(ArchiveReader& reader, Matrix4x4& m) {
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) readField<Swapped>(reader, m.get(row, column));
    }
}
template <bool Swapped>
void readField(ArchiveReader& reader, Hash128& id) {
    if constexpr (Swapped) {
        reader.readFourWordsSwapped(id.words);
    } else {
        reader.readValue(&id.words);
    }
}

void writeField(ArchiveWriter& writer, const Vector2& v);
void writeField(ArchiveWriter& writer, const Vector3& v);
void writeField(ArchiveWriter& writer, const Vector4& v);
void writeField(ArchiveWriter& writer, const ColorRGBAf& c);
void writeField(ArchiveWriter& writer, const Quaternion& q);
void writeField(ArchiveWriter& writer, const Matrix4x4& m);
void writeField(ArchiveWriter& writer, const Hash128& id);

// ---- Records ----

template <bool Swapped, TransferRecord R>
void readField(ArchiveReader& reader, R& record) {
    StreamReadKind<Swapped> kind{reader};
    record.transferFields(kind);
}

template <TransferRecord R>
void writeField(ArchiveWriter& writer, const R& record) {
    StreamWriteKind kind{writer};
    const_cast<R&>(record).transferFields(kind);
}

// A pair of a string and a value: string, alignment, value.
template <bool Swapped, typename V>
void readField(ArchiveReader& reader, std::pair<StdString, V>& pair) {
    readField<Swapped>(reader, pair.first);
    reader.align4();
    readField<Swapped>(reader, pair.second);
}

template <typename K, typename V>
    requires std::is_same_v<std::remove_const_t<K>, StdString>
void writeField(ArchiveWriter& writer, const std::pair<K, V>& pair) {
    writeField(writer, pair.first);
    writer.align4();
    writeField(writer, pair.second);
}

// ---- Ordered maps: u32 count, then each pair; a read clears, then inserts ----

template <bool Swapped, typename Map>
    requires(std::is_same_v<Map, StringToReferenceMap> || std::is_same_v<Map, StringToEntryMultimap>)
void readField(ArchiveReader& reader, Map& map) {
    map.clear();
    const uint32_t count = readStoredCount<Swapped>(reader);
    // A pair holds at least a string length and its value.
    const uint32_t pairSize = 4 + (std::is_same_v<Map, StringToReferenceMap> ? kStreamedReferenceSize : 8 + kStreamedReferenceSize);
    if (!acceptStoredCount(reader, count, pairSize, "map")) return;
    for (uint32_t i = 0; i < count; ++i) {
        std::pair<StdString, typename Map::mapped_type> pair;
        readField<Swapped>(reader, pair);
        map.insert(std::move(pair));
    }
}

template <typename Map>
    requires(std::is_same_v<Map, StringToReferenceMap> || std::is_same_v<Map, StringToEntryMultimap>)
void writeField(ArchiveWriter& writer, const Map& map) {
    writer.writeValue(static_cast<uint32_t>(map.size()));
    for (const auto& pair : map) writeField(writer, pair);
}

// ---- Vectors of interned strings: u32 count, then each string and alignment ----

template <bool Swapped>
void readField(ArchiveReader& reader, InternedStringVector& strings) {
    const uint32_t count = readStoredCount<Swapped>(reader);
    if (!acceptStoredCount(reader, count, 4, "string list")) {
        strings.clear();
        return;
    }
    strings.resize(count);
    for (InternedString& text : strings) readField<Swapped>(reader, text);
}

inline void writeField(ArchiveWriter& writer, const InternedStringVector& strings) {
    writer.writeValue(static_cast<uint32_t>(strings.size()));
    for (const InternedString& text : strings) writeField(writer, text);
}

// ---- Reference remap: only references are visited ----

template <typename T>
void remapField(ReferenceRemapper&, T&, uint32_t) {}

inline void remapField(ReferenceRemapper& remapper, ObjectReference& reference, uint32_t metaFlags) {
    remapper.remap(&reference.instanceId, metaFlags);
}

template <TransferRecord R>
void remapField(ReferenceRemapper& remapper, R& record, uint32_t metaFlags) {
    if (metaFlags) remapper.pushFlags(metaFlags);
    RemapKind kind{remapper};
    record.transferFields(kind);
    if (metaFlags) remapper.popFlags();
}

// Containers push their meta flags once around all their elements.
void remapField(ReferenceRemapper& remapper, DynamicArray<ObjectReference>& references, uint32_t metaFlags);
void remapField(ReferenceRemapper& remapper, StringToReferenceMap& map, uint32_t metaFlags);
void remapField(ReferenceRemapper& remapper, StringToEntryMultimap& map, uint32_t metaFlags);

template <typename V>
void remapField(ReferenceRemapper& remapper, std::pair<StdString, V>& pair, uint32_t metaFlags) {
    remapField(remapper, pair.second, metaFlags);
}

}  // namespace engine
