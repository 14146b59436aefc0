#pragma once
// The converting reader: reads an object whose stored layout (its stored
// schema tree) may differ from the one its class writes today. The class's
// converting-read transfer asks for its fields by name and type; each request
// finds the field among the stored nodes, skipping fields no longer read,
// following former names, and hands back a converter when the stored type
// differs. Missing fields keep their values. Asking in stored order is the
// fast case: each search starts after the field found last.
//
//     ConvertingReader reader;
//     PagedStream& stream = reader.prepare(tree.root(), start, size, flags, label);
//     stream.attach(source, start, size);
//     transferSafeReadAsRoot(object, reader);
//     const uint32_t reached = stream.detach();
//
// Bad data: every read goes through the stream's window checks (reported once,
// then zeros); a stored count the bytes left cannot hold is refused with one
// report and fails the stream, so later fields read zeros.
//
// Lives for the read of one object on one thread.

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "core/containers/DynamicArray.h"
#include "core/memory/MemoryLabel.h"
#include "objects/serialize/ArchiveFlags.h"
#include "objects/serialize/ByteSwap.h"
#include "objects/serialize/FieldConverterRegistry.h"
#include "objects/serialize/PagedStream.h"
#include "objects/serialize/SchemaTree.h"

namespace engine {

class FieldRenameRegistry;
class ReflectedObject;

// Results of beginField.
constexpr int32_t kFieldAbsent = 0;
constexpr int32_t kFieldPresent = 1;
constexpr int32_t kFieldPresentAsBlock = 2;  // fixed size with no alignment inside: one block
constexpr int32_t kFieldOtherType = -1;

struct FieldCursor {
    SchemaTreeIterator node;
    const char* wantedType;  // for a record also the key of its children's former names
    uint32_t dataPos;
    int32_t expectedVersion;
    uint32_t nextPos;  // where the data of nextChild begins
    SchemaTreeIterator nextChild;
};

struct ArrayCursor {
    int32_t elementIndex;
    uint32_t cachedPos;
    int32_t cachedIndex;  // 0x7FFFFFFF when none
    int32_t fieldDepth;   // the field-stack entry of the array node it belongs to
};

class ConvertingReader {
public:
    uint32_t flags = 0;
    uint32_t reserved = 0;
    MemoryLabel memoryLabel = 0;
    PagedStream stream;
    uint32_t dataStart = 0;
    uint32_t dataSize = 0;
    SchemaTreeIterator root;
    FieldCursor* currentField = nullptr;
    ArrayCursor* currentArray = nullptr;
    DynamicArray<FieldCursor> fieldStack;
    DynamicArray<ArrayCursor> arrayStack;
    uint8_t lastFieldFound = 0;
    FieldRenameRegistry* renames = nullptr;  // not owned
    // Stored nodes passed over by skipping (searches and element look-ups).
    uint32_t nodesSkipped = 0;

    ConvertingReader();
    ConvertingReader(const ConvertingReader&) = delete;
    ConvertingReader& operator=(const ConvertingReader&) = delete;

    // The caller attaches the returned stream with the window (start, size).
    PagedStream& prepare(SchemaTreeIterator storedRoot, uint32_t start, uint32_t size, uint32_t archiveFlags,
                         MemoryLabel label);

    // kFieldAbsent, kFieldPresent, kFieldPresentAsBlock or kFieldOtherType (with
    // the converter registered for the pair, or none). Every present result
    // needs its endField (or endArray after beginArray).
    int32_t beginField(const char* name, const char* wantedType, FieldConverter* converter, bool ignoreTypeMismatch);
    void endField();
    // False when the field is absent. The count is 0 when the array has no
    // count child or its count was refused. Elements are then requested by the
    // element field name; endArray closes.
    bool beginArray(const char* name, const char* wantedType, uint32_t* count);
    void endArray();
    // An array field's count with the stream left at its first element, for a
    // raw read of the elements; 0 when absent.
    void beginArrayField(uint32_t* count, const char* name);

    void setVersion(int32_t value) {
        if (currentField) currentField->expectedVersion = value;
    }
    bool versionEquals(int32_t value) const { return currentField && currentField->node.node().version == value; }
    // True when value >= the stored version: data of version `value` and older.
    bool versionAtLeast(int32_t value) const { return currentField && value >= currentField->node.node().version; }
    void setExpectedTypeName(const char* name) {
        if (currentField) currentField->wantedType = name;
    }
    // The stored node of the field open now (end when none).
    SchemaTreeIterator currentNode() const { return currentField ? currentField->node : SchemaTreeIterator{}; }

    // Typed reads of the current field, byte-swapped under kArchiveSwapped.
    uint8_t readByte() { return readAt<uint8_t>(); }
    uint16_t readUInt16() { return readAt<uint16_t>(); }
    uint32_t readUInt32() { return readAt<uint32_t>(); }
    uint64_t readUInt64() { return readAt<uint64_t>(); }
    float readFloat();
    // `count` bytes of the current field as they are.
    void readBytesAtField(void* destination, uint32_t count);

    // A named primitive: the value when present, its converter when stored as
    // another type, nothing when absent.
    template <typename T>
    void readNamedField(const char* name, const char* typeName, T* value);
    // The same for the field beginField opened with `result` and `converter`.
    template <typename T>
    void readOpenField(int32_t result, FieldConverter converter, T* value);
    // The typed read of the open field that matches T (bool: any non-zero byte is true).
    template <typename T>
    void readCurrentValue(T* value);

    // The fast element loop: moves the open element cursor to element `index`
    // of an array whose elements are one fixed-size block each.
    void moveToElement(uint32_t elementStart, uint32_t elementSize, uint32_t index);

    // Advances `position` over one stored node. False (with one report, the
    // stream failed) when a stored count cannot fit in the rest of the object.
    bool skipNode(SchemaTreeIterator node, uint32_t* position);

    uint32_t windowEnd() const;

private:
    template <typename T>
    T readAt();
    bool locateElement(int32_t parentDepth, SchemaTreeIterator element, uint32_t* position);
    // The container rule: `count` elements of `elementNode` must fit between
    // `firstElement` and the end of the window; otherwise one report and a failed stream.
    bool acceptCount(SchemaTreeIterator elementNode, uint32_t count, uint32_t firstElement);
    void pushField(SchemaTreeIterator node, const char* wantedType, uint32_t position);
    void refreshTops();
};

template <typename T>
T ConvertingReader::readAt() {
    T value{};
    if (currentField == nullptr) return value;
    const uint32_t at = currentField->dataPos;
    // In place when the value lies in the mapped page and the window; the slow
    // path maps its page and checks the range.
    const uint64_t pageBegin = uint64_t(stream.pageIndex) * stream.pageSize;
    if (stream.pageIndex != PagedStream::kNoPage && at >= pageBegin && at >= stream.base &&
        uint64_t(at) - pageBegin + sizeof(T) <= static_cast<uint64_t>(stream.pageEnd - stream.pageStart)) {
        stream.cursor = stream.pageStart + (at - pageBegin);
        std::memcpy(&value, stream.cursor, sizeof(T));
        stream.cursor += sizeof(T);
    } else {
        stream.seekPage(at);
        stream.read(&value, sizeof(T));
    }
    if (flags & kArchiveSwapped) {
        if constexpr (sizeof(T) == 2) {
            value = swapBytes16(value);
        } else if constexpr (sizeof(T) == 4) {
            value = swapBytes32(value);
        } else if constexpr (sizeof(T) == 8) {
            value = swapBytes64(value);
        }
    }
    return value;
}

template <typename T>
void ConvertingReader::readCurrentValue(T* value) {
    if constexpr (std::is_same_v<T, bool>) {
        *value = readByte() != 0;
    } else if constexpr (sizeof(T) == 1) {
        const uint8_t byte = readByte();
        std::memcpy(value, &byte, 1);
    } else if constexpr (std::is_same_v<T, float>) {
        *value = readFloat();
    } else if constexpr (std::is_same_v<T, double>) {
        const uint64_t bits = readUInt64();
        std::memcpy(value, &bits, 8);
    } else if constexpr (sizeof(T) == 2) {
        *value = static_cast<T>(readUInt16());
    } else if constexpr (sizeof(T) == 4) {
        *value = static_cast<T>(readUInt32());
    } else {
        static_assert(sizeof(T) == 8, "primitives are 1, 2, 4 or 8 bytes");
        *value = static_cast<T>(readUInt64());
    }
}

template <typename T>
void ConvertingReader::readOpenField(int32_t result, FieldConverter converter, T* value) {
    if (result == kFieldOtherType) {
        if (converter) converter(value, *this);
    } else if (result != kFieldAbsent) {
        readCurrentValue(value);
    }
}

template <typename T>
void ConvertingReader::readNamedField(const char* name, const char* typeName, T* value) {
    FieldConverter converter = nullptr;
    const int32_t result = beginField(name, typeName, &converter, false);
    if (result == kFieldAbsent) return;
    readOpenField(result, converter, value);
    endField();
}

// The converting-read slot as a top-level record: the root field (the root
// field name and the class's name, type mismatches waived) around the class's
// transfer. A stored root of another name is reported and read all the same.
void transferSafeReadAsRoot(ReflectedObject* object, ConvertingReader& reader);

}  // namespace engine
