/*
 * Describes the streamed shape of strings, references, math values, hashes and containers as
 * nested nodes in a SchemaTreeBuilder. Each schemaField overload opens a node, adds its parts in
 * stream order and closes it again; composite values reach their parts through further schemaField
 * calls. The builder's open node is the shared state, so begins and ends must pair up, including
 * across schemaBeginContainer and schemaEndContainer.
 */
#include "objects/serialize/SchemaTransfers.h"

namespace engine {

// One 1-byte element node stands for every character, so the shape is the same for an empty string
// and a long one. The array node stays open around it and is closed by endNodeVariable.
void schemaCharacterArray(SchemaTreeBuilder& builder, uint32_t metaFlags) {
    builder.arrayNode(kSchemaArrayName, kSchemaArrayName, nullptr, metaFlags);
    builder.beginNode(kSchemaElementName, kSchemaCharType, nullptr, 0);
    builder.setByteSize(1);
    builder.endNode();
    builder.endNodeVariable();
}

void schemaField(SchemaTreeBuilder& builder, const char* name, const InternedString& text, uint32_t metaFlags) {
    builder.beginNode(name, kSchemaStringType, &text, metaFlags);
    schemaCharacterArray(builder, metaFlags | kMetaReferencePart);
    // Marked after the array is closed but before the string's node is, so the alignment belongs
    // to the string itself and callers add none.
    builder.align();
    builder.endNode();
}

// Returns with two nodes open, the array innermost, so the element the caller adds next lands
// inside the array.
void schemaBeginContainer(SchemaTreeBuilder& builder, const char* name, const char* typeName, const void* address,
                          uint32_t metaFlags) {
    builder.beginNode(name, typeName, address, metaFlags);
    builder.arrayNode(kSchemaArrayName, kSchemaArrayName, nullptr, metaFlags);
}

void schemaEndContainer(SchemaTreeBuilder& builder) {
    // Innermost first: this closes the array node, the next call the field's own node.
    builder.endNodeVariable();
    builder.endNode();
}

void schemaField(SchemaTreeBuilder& builder, const char* name, const ObjectReference& reference,
                 uint32_t metaFlags) {
    builder.beginNode(name, kSchemaReferenceType, &reference, metaFlags);
    // Placeholders that supply only the types: a 4-byte file id, then an 8-byte path id. The parts
    // carry kMetaReferencePart alone; the field's own flags stay on the outer node.
    const int32_t fileId = 0;
    const int64_t pathId = 0;
    schemaField(builder, kSchemaFileIdName, fileId, kMetaReferencePart);
    schemaField(builder, kSchemaPathIdName, pathId, kMetaReferencePart);
    builder.endNode();
}

void schemaField(SchemaTreeBuilder& builder, const char* name, const Vector2& v, uint32_t metaFlags) {
    // The record flag goes on this node only; the components get 0.
    builder.beginNode(name, builtinStringText(BuiltinString::Vector2), &v, metaFlags | kMetaFloatRecord);
    schemaField(builder, builtinStringText(BuiltinString::X), v.x, 0);
    schemaField(builder, builtinStringText(BuiltinString::Y), v.y, 0);
    builder.endNode();
}

void schemaField(SchemaTreeBuilder& builder, const char* name, const Vector3& v, uint32_t metaFlags) {
    builder.beginNode(name, builtinStringText(BuiltinString::Vector3), &v, metaFlags | kMetaFloatRecord);
    schemaField(builder, builtinStringText(BuiltinString::X), v.x, 0);
    schemaField(builder, builtinStringText(BuiltinString::Y), v.y, 0);
    schemaField(builder, builtinStringText(BuiltinString::Z), v.z, 0);
    builder.endNode();
}

void schemaField(SchemaTreeBuilder& builder, const char* name, const Vector4& v, uint32_t metaFlags) {
    builder.beginNode(name, builtinStringText(BuiltinString::Vector4), &v, metaFlags | kMetaFloatRecord);
    schemaField(builder, builtinStringText(BuiltinString::X), v.x, 0);
    schemaField(builder, builtinStringText(BuiltinString::Y), v.y, 0);
    schemaField(builder, builtinStringText(BuiltinString::Z), v.z, 0);
    schemaField(builder, builtinStringText(BuiltinString::W), v.w, 0);
    builder.endNode();
}

void schemaField(SchemaTreeBuilder& builder, const char* name, const ColorRGBAf& c, uint32_t metaFlags) {
    builder.beginNode(name, builtinStringText(BuiltinString::Color), &c, metaFlags | kMetaFloatRecord);
    schemaField(builder, builtinStringText(BuiltinString::R), c.r, 0);
    schemaField(builder, builtinStringText(BuiltinString::G), c.g, 0);
    schemaField(builder, builtinStringText(BuiltinString::B), c.b, 0);
    schemaField(builder, builtinStringText(BuiltinString::A), c.a, 0);
    builder.endNode();
}

void schemaField(SchemaTreeBuilder& builder, const char* name, const Matrix4x4& m, uint32_t metaFlags) {
    builder.beginNode(name, builtinStringText(BuiltinString::Matrix4x4), &m, metaFlags);
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            // Names run by row while the storage runs by column: row 1, column 2 takes name index
            // 6, "e12", and element m[9].
            schemaField(builder, kMatrixElementNames[row * 4 + column], m.m[4 * column + row], 0);
        }
    }
    builder.endNode();
}

void schemaField(SchemaTreeBuilder& builder, const char* name, const Hash128& id, uint32_t metaFlags) {
    builder.beginNode(name, builtinStringText(BuiltinString::Hash128), &id, metaFlags);
    for (int i = 0; i < 4; ++i) schemaField(builder, kHashWordNames[i], id.words[i], 0);
    builder.endNode();
}

void schemaField(SchemaTreeBuilder& builder, const char* name, const InternedStringVector& strings,
                 uint32_t metaFlags) {
    schemaBeginContainer(builder, name, kSchemaVectorType, &strings, metaFlags);
    // A default element gives the shape, so an empty vector yields the same tree as a full one. It
    // takes the InternedString overload, hence each element is aligned inside.
    const InternedString element;
    schemaField(builder, kSchemaElementName, element, 0);
    schemaEndContainer(builder);
}

}  // namespace engine
