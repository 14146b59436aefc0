#pragma once
// The schema transfers of the values and containers that fields hold: each
// records the node shape of the member's streamed form (ContainerTransfers.h),
// visiting the same parts in the same order.
//
//     schemaField(builder, name, value, meta)
//
// Shapes: a primitive is one node of its size; a record a node holding its
// fields; a container the field's node holding an array node (field and type
// name the array word) with the count and one element; a byte vector one
// array node of bytes, aligned; strings arrays of characters (interned strings
// aligned inside, the others aligned by their caller); a reference a node with
// the file id and path id, both kMetaReferencePart.

#include <cstdint>

#include "objects/serialize/ContainerTransfers.h"
#include "objects/serialize/SchemaNames.h"
#include "objects/serialize/SchemaTreeBuilder.h"

namespace engine {

struct SchemaKind {
    SchemaTreeBuilder& builder;
    template <typename T>
    void field(const char* name, T& value, uint32_t metaFlags = 0) {
        schemaField(builder, name, value, metaFlags);
    }
    void align() { builder.align(); }
    void setVersion(int32_t version) { builder.setVersion(version); }
    bool versionEquals(int32_t) const { return false; }
};

// ---- Primitives ----

template <StreamedPrimitive T>
void schemaField(SchemaTreeBuilder& builder, const char* name, const T& value, uint32_t metaFlags) {
    builder.beginNode(name, primitiveSchemaType<T>(), &value, metaFlags);
    builder.setByteSize(static_cast<int32_t>(sizeof(T)));
    builder.endNode();
}

// ---- Strings ----

// The array node of 1-byte characters inside a string's node.
void schemaCharacterArray(SchemaTreeBuilder& builder, uint32_t metaFlags);

// The content of an EngineString field's node whose streamed form aligns
// after the characters: the character array, then the alignment mark.
inline void transferStringSchema(SchemaTreeBuilder& builder) {
    schemaCharacterArray(builder, 0);
    builder.align();
}

inline void schemaStringNode(SchemaTreeBuilder& builder, const char* name, const void* address, uint32_t metaFlags) {
    builder.beginNode(name, kSchemaStringType, address, metaFlags);
    schemaCharacterArray(builder, metaFlags);
    builder.endNode();
}

inline void schemaField(SchemaTreeBuilder& builder, const char* name, const StdString& text, uint32_t metaFlags) {
    schemaStringNode(builder, name, &text, metaFlags);
}
inline void schemaField(SchemaTreeBuilder& builder, const char* name, const EngineString& text, uint32_t metaFlags) {
    schemaStringNode(builder, name, &text, metaFlags);
}
// Aligned inside, as its streamed read is.
void schemaField(SchemaTreeBuilder& builder, const char* name, const InternedString& text, uint32_t metaFlags);

// ---- Arrays ----

// A byte vector: one array node of bytes, then align.
inline void schemaField(SchemaTreeBuilder& builder, const char* name, const DynamicArray<uint8_t>&,
                        uint32_t metaFlags) {
    builder.vectorNode(name, metaFlags);
}

// The field's node and its array node with the count; the caller adds the
// element and closes both with schemaEndContainer.
void schemaBeginContainer(SchemaTreeBuilder& builder, const char* name, const char* typeName, const void* address,
                          uint32_t metaFlags);
void schemaEndContainer(SchemaTreeBuilder& builder);

template <StreamedArrayElement T>
void schemaField(SchemaTreeBuilder& builder, const char* name, const DynamicArray<T>& array, uint32_t metaFlags) {
    schemaBeginContainer(builder, name, kSchemaVectorType, &array, metaFlags);
    const T element{};
    schemaField(builder, kSchemaElementName, element, 0);
    schemaEndContainer(builder);
}

// ---- References, math values and identifiers ----

void schemaField(SchemaTreeBuilder& builder, const char* name, const ObjectReference& reference, uint32_t metaFlags);
void schemaField(SchemaTreeBuilder& builder, const char* name, const Vector2& v, uint32_t metaFlags);
void schemaField(SchemaTreeBuilder& builder, const char* name, const Vector3& v, uint32_t metaFlags);
void schemaField(SchemaTreeBuilder& builder, const char* name, const Vector4& v, uint32_t metaFlags);
void schemaField(SchemaTreeBuilder& builder, const char* name, const ColorRGBAf& c, uint32_t metaFlags);
// Sixteen floats in the stream's row order, named e<row><column>.
void schemaField(SchemaTreeBuilder& builder, const char* name, const Matrix4x4& m, uint32_t metaFlags);
void schemaField(SchemaTreeBuilder& builder, const char* name, const Hash128& id, uint32_t metaFlags);

// ---- Records ----

template <TransferRecord R>
void schemaField(SchemaTreeBuilder& builder, const char* name, const R& record, uint32_t metaFlags) {
    builder.beginNode(name, R::kTypeName, &record, metaFlags);
    SchemaKind kind{builder};
    const_cast<R&>(record).transferFields(kind);
    builder.endNode();
}

// The four named floats of QuaternionFields.
inline void schemaField(SchemaTreeBuilder& builder, const char* name, const Quaternion& q, uint32_t metaFlags) {
    const QuaternionFields record{const_cast<Quaternion&>(q)};
    schemaField(builder, name, record, metaFlags);
}

template <typename V>
void schemaField(SchemaTreeBuilder& builder, const char* name, const std::pair<StdString, V>& pair,
                 uint32_t metaFlags) {
    builder.beginNode(name, kSchemaPairType, &pair, metaFlags);
    schemaField(builder, kSchemaFirstName, pair.first, 0);
    builder.align();
    schemaField(builder, kSchemaSecondName, pair.second, 0);
    builder.endNode();
}

template <typename Map>
    requires(std::is_same_v<Map, StringToReferenceMap> || std::is_same_v<Map, StringToEntryMultimap>)
void schemaField(SchemaTreeBuilder& builder, const char* name, const Map& map, uint32_t metaFlags) {
    schemaBeginContainer(builder, name, kSchemaMapType, &map, metaFlags);
    const std::pair<StdString, typename Map::mapped_type> element;
    schemaField(builder, kSchemaElementName, element, 0);
    schemaEndContainer(builder);
}

void schemaField(SchemaTreeBuilder& builder, const char* name, const InternedStringVector& strings,
                 uint32_t metaFlags);

}  // namespace engine
