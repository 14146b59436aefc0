#pragma once
// The converting-read transfers of the values and containers that fields hold:
// each finds its stored node by name in the reader's stored tree and reads it,
// converting primitives through the registered converters. A missing field
// keeps its value.
//
//     convertField(reader, name, value)
//
// Containers: resized to the stored count (new elements zeroed) after the
// reader checked the count against the bytes left; the element node is opened
// once, and when its stored elements are one block each of the wanted type
// they are read in place one after another; otherwise each element is asked
// for by name with its own converter.

#include <cstdint>

#include "objects/serialize/ContainerTransfers.h"
#include "objects/serialize/ConvertingReader.h"
#include "objects/serialize/SchemaNames.h"

namespace engine {

struct ConvertingReadKind {
    ConvertingReader& reader;
    template <typename T>
    void field(const char* name, T& value, uint32_t = 0) {
        convertField(reader, name, value);
    }
    // The reader derives alignment from the stored flags.
    void align() {}
    void setVersion(int32_t version) { reader.setVersion(version); }
    bool versionEquals(int32_t version) const { return reader.versionEquals(version); }
};

// Records that read their fields whatever type name their stored node has.
template <typename R>
constexpr bool waivesTypeMismatch() {
    if constexpr (requires { R::kWaivesTypeMismatch; }) {
        return R::kWaivesTypeMismatch;
    } else {
        return false;
    }
}

// ---- Primitives ----

template <StreamedPrimitive T>
void convertField(ConvertingReader& reader, const char* name, T& value) {
    reader.readNamedField(name, primitiveSchemaType<T>(), &value);
}

// `count` elements of the array opened with beginArray, into `elements`.
template <typename T>
void convertPrimitiveElements(ConvertingReader& reader, uint32_t count, T* elements) {
    if (count == 0) return;
    const char* type = primitiveSchemaType<T>();
    FieldConverter converter = nullptr;
    const int32_t first = reader.beginField(kSchemaElementName, type, &converter, false);
    if (first == kFieldAbsent) return;
    if (first == kFieldPresentAsBlock) {
        const uint32_t start = reader.currentField->dataPos;
        const uint32_t size = static_cast<uint32_t>(reader.currentNode().node().byteSize);
        if (sizeof(T) == 1 && size == 1 && !std::is_same_v<T, bool>) {
            reader.readBytesAtField(elements, count);
        } else {
            for (uint32_t i = 0; i < count; ++i) {
                reader.moveToElement(start, size, i);
                reader.readCurrentValue(&elements[i]);
            }
        }
        reader.endField();
        return;
    }
    reader.readOpenField(first, converter, &elements[0]);
    reader.endField();
    for (uint32_t i = 1; i < count; ++i) reader.readNamedField(kSchemaElementName, type, &elements[i]);
}

// ---- Strings ----

// The characters of the string field open now; false when it holds no array.
bool convertCharacters(ConvertingReader& reader, EngineString* text);

void convertField(ConvertingReader& reader, const char* name, EngineString& text);
void convertField(ConvertingReader& reader, const char* name, StdString& text);
void convertField(ConvertingReader& reader, const char* name, InternedString& text);

// ---- Arrays ----

void convertField(ConvertingReader& reader, const char* name, DynamicArray<uint8_t>& bytes);

// Opens the field's node and its array; false (nothing open) when absent.
bool convertBeginContainer(ConvertingReader& reader, const char* name, const char* typeName, uint32_t* count);
void convertEndContainer(ConvertingReader& reader);

template <StreamedArrayElement T>
    requires(!std::is_same_v<T, ObjectReference>)
void convertField(ConvertingReader& reader, const char* name, DynamicArray<T>& array) {
    uint32_t count = 0;
    if (!convertBeginContainer(reader, name, kSchemaVectorType, &count)) return;
    array.resizeZeroed(static_cast<int32_t>(count), reader.memoryLabel);
    convertPrimitiveElements(reader, count, array.data());
    convertEndContainer(reader);
}

void convertField(ConvertingReader& reader, const char* name, DynamicArray<ObjectReference>& references);

// ---- References, math values and identifiers ----

// The file id and path id, resolved as the streamed read resolves them; type
// names are not compared (typed references carry their class's name).
void convertField(ConvertingReader& reader, const char* name, ObjectReference& reference);
void convertField(ConvertingReader& reader, const char* name, Vector2& v);
void convertField(ConvertingReader& reader, const char* name, Vector3& v);
void convertField(ConvertingReader& reader, const char* name, Vector4& v);
// Every colour field of every class reads through this one routine: the colour
// record when the stored type is the colour's, else the converter registered for
// the stored type (nothing without one). convertField of a colour calls it.
void readColorField(ConvertingReader& reader, const char* name, ColorRGBAf& c);
void convertField(ConvertingReader& reader, const char* name, ColorRGBAf& c);
void convertField(ConvertingReader& reader, const char* name, Matrix4x4& m);
void convertField(ConvertingReader& reader, const char* name, Hash128& id);

// ---- Records ----

template <TransferRecord R>
void convertField(ConvertingReader& reader, const char* name, R& record) {
    const int32_t result = reader.beginField(name, R::kTypeName, nullptr, waivesTypeMismatch<R>());
    if (result == kFieldAbsent) return;
    if (result != kFieldOtherType) {
        ConvertingReadKind kind{reader};
        record.transferFields(kind);
    }
    reader.endField();
}

// Each member by name, converting one stored as another number type; an
// absent member keeps its value.
inline void convertField(ConvertingReader& reader, const char* name, Quaternion& q) {
    QuaternionFields record{q};
    convertField(reader, name, record);
}

template <typename V>
void convertField(ConvertingReader& reader, const char* name, std::pair<StdString, V>& pair) {
    const int32_t result = reader.beginField(name, kSchemaPairType, nullptr, false);
    if (result == kFieldAbsent) return;
    if (result != kFieldOtherType) {
        convertField(reader, kSchemaFirstName, pair.first);
        convertField(reader, kSchemaSecondName, pair.second);
    }
    reader.endField();
}

template <typename Map>
    requires(std::is_same_v<Map, StringToReferenceMap> || std::is_same_v<Map, StringToEntryMultimap>)
void convertField(ConvertingReader& reader, const char* name, Map& map) {
    uint32_t count = 0;
    if (!convertBeginContainer(reader, name, kSchemaMapType, &count)) return;
    map.clear();
    for (uint32_t i = 0; i < count; ++i) {
        std::pair<StdString, typename Map::mapped_type> pair;
        convertField(reader, kSchemaElementName, pair);
        map.insert(std::move(pair));
    }
    convertEndContainer(reader);
}

void convertField(ConvertingReader& reader, const char* name, InternedStringVector& strings);

}  // namespace engine
