#pragma once
// Transfers of values and arrays that several stored classes share (meshes,
// script fields, generated materials): 4x4 matrices by named element, boxes,
// packed 32-bit colours, arrays of vectors and byte vectors.
//
//   PackedColour   a record (version 2) of one 32-bit field whose bytes are
//                  red, green, blue, alpha in memory order: in a byte-swapped
//                  stream the bytes keep their stored order
//   AABB           centre and extent, two 3-float vectors (24 bytes streamed)

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "math/Bounds.h"
#include "math/Color.h"
#include "math/Matrix4x4.h"
#include "math/Vector2.h"
#include "math/Vector3.h"
#include "math/Vector4.h"

namespace engine {

class ArchiveReader;
class ArchiveWriter;
class ConvertingReader;
class SchemaTreeBuilder;

inline constexpr const char* kPackedColourTypeName = "PackedColour";
inline constexpr const char* kAABBTypeName = "AABB";

// ---- Matrices and boxes ----

// A box as a field of a record: transferFields visits centre, then extent.
struct AABBRecord {
    static constexpr const char* kTypeName = kAABBTypeName;
    static constexpr uint32_t kMinimumStoredSize = 24;
    AABB& box;
    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("center", box.center);
        kind.field("extent", box.extent);
    }
};

// Sixteen named floats, row by row, into column-major storage; an absent
// element keeps its value, a field of another type goes through its converter.
void safeReadMatrix4x4(ConvertingReader& reader, const char* name, Matrix4x4& matrix);

void schemaTreeAABB(SchemaTreeBuilder& builder, const char* name, const AABB& box, uint32_t metaFlags);
void safeReadAABB(ConvertingReader& reader, const char* name, AABB& box);
void readAABB(ArchiveReader& reader, AABB& box, bool swapped);
void writeAABB(ArchiveWriter& writer, const AABB& box);

// ---- Arrays of words and floats (element byte size 4) ----

void schemaTreeUInt32Array(SchemaTreeBuilder& builder, const char* name, const DynamicArray<uint32_t>& array,
                           uint32_t metaFlags);
void schemaTreeFloatArray(SchemaTreeBuilder& builder, const char* name, const DynamicArray<float>& array,
                          uint32_t metaFlags);

// ---- Packed colours ----

// One record by name: the word's bytes end in stored order.
void transferBitMask(ConvertingReader& reader, const char* name, ColorRGBA32& colour);
// The node of one packed colour record.
void schemaTreePackedColour(SchemaTreeBuilder& builder, const char* name, const ColorRGBA32& colour, uint32_t metaFlags);
void schemaTreePackedColourArray(SchemaTreeBuilder& builder, const char* name,
                                 const DynamicArray<ColorRGBA32>& array, uint32_t metaFlags);
// A count, then the raw 4-byte elements (the count refused above the bytes left).
void readPackedColourArray(ArchiveReader& reader, DynamicArray<ColorRGBA32>& array);
void readPackedColourArraySwapped(ArchiveReader& reader, DynamicArray<ColorRGBA32>& array);
void writePackedColourArray(ArchiveWriter& writer, const DynamicArray<ColorRGBA32>& array);
// Element by element, or one copy when the stored elements are one 32-bit block each.
void safeReadPackedColourArray(ConvertingReader& reader, const char* name, DynamicArray<ColorRGBA32>& array);

// A packed colour field of its own (transferPackedColor): the record (version
// 2) of one 32-bit member, hidden from the editor (meta 1). Unlike the
// PackedColour arrays above, the word counts as a number: a byte-swapped
// stream reads it raw and swaps its bytes, and the converting read asks for
// the member by name.
struct PackedColorField {
    static constexpr const char* kTypeName = kPackedColourTypeName;
    static constexpr uint32_t kMinimumStoredSize = 4;
    ColorRGBA32& color;
    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.setVersion(2);
        uint32_t word = color.toWord();
        kind.field("rgba", word, 1);
        color = ColorRGBA32::fromWord(word);
    }
};

// The field `name` holding `color`, for any archive kind.
template <typename Kind>
void transferPackedColor(Kind& kind, const char* name, ColorRGBA32& color) {
    PackedColorField record{color};
    kind.field(name, record);
}

// ---- Arrays of vectors, converting reads ----
// The named array reads of CurveTransfers.h: resized with new elements zero,
// read in place when the stored elements are exactly the record's layout.

void safeReadVector2Array(ConvertingReader& reader, const char* name, DynamicArray<Vector2>& array);
void safeReadVector3Array(ConvertingReader& reader, const char* name, DynamicArray<Vector3>& array);
void safeReadVector4Array(ConvertingReader& reader, const char* name, DynamicArray<Vector4>& array);

// ---- Byte vectors ----

// Resized to exactly n bytes of capacity, new bytes zero.
void resizeByteVectorExact(DynamicArray<uint8_t>& bytes, uint32_t n, MemoryLabel label);
// The count swapped, the bytes as stored; the caller aligns.
void readByteVectorSwapped(ArchiveReader& reader, DynamicArray<uint8_t>& bytes);
// Absent keeps the bytes.
void safeReadByteVector(ConvertingReader& reader, const char* name, DynamicArray<uint8_t>& bytes);

}  // namespace engine
