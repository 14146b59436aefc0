/*
 * Moves matrices, boxes, packed colours and numeric arrays between live values and the archive
 * kinds. Boxes, vectors and bytes are mostly handed on to the generic field templates, while
 * colours have their own path because their four bytes keep memory order in either byte order. The
 * converting readers share one protocol: beginField reports how the stored field matches, an
 * absent field returns at once and leaves the value alone, and a field that was opened is closed
 * by endField.
 */
#include "objects/serialize/ValueArrayTransfers.h"

#include <algorithm>
#include <cstring>

#include "objects/serialize/ArchiveFlags.h"
#include "objects/serialize/ArchiveReader.h"
#include "objects/serialize/ArchiveWriter.h"
#include "objects/serialize/ByteSwap.h"
#include "objects/serialize/ContainerTransfers.h"
#include "objects/serialize/ConvertingReader.h"
#include "objects/serialize/ConvertingTransfers.h"
#include "objects/serialize/CurveTransfers.h"
#include "objects/serialize/SchemaNames.h"
#include "objects/serialize/SchemaTransfers.h"
#include "objects/serialize/SchemaTreeBuilder.h"

namespace engine {

namespace {

constexpr const char* kColourWordField = "rgba";
constexpr int32_t kPackedColourVersion = 2;

// Gives a colour its schema shape: one 32-bit word under a versioned record. The schema functions
// below fill or default-construct it, and the converting readers look up the same type and field
// names.
struct PackedColourRecord {
    static constexpr const char* kTypeName = kPackedColourTypeName;
    uint32_t word = 0;
    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.setVersion(kPackedColourVersion);
        kind.field(kColourWordField, word);
    }
};

// Only the count depends on Swapped; the colour bytes are read raw in both cases. The array is
// cleared before the count is checked, so a rejected count leaves it empty.
template <bool Swapped>
void readColours(ArchiveReader& reader, DynamicArray<ColorRGBA32>& array) {
    const uint32_t count = readStoredCount<Swapped>(reader);
    array.clear();
    if (!acceptStoredCount(reader, count, 4, "colour array")) return;
    array.resizeZeroed(static_cast<int32_t>(count), array.label());
    if (count != 0) reader.readRaw(array.data(), count * 4);
}

}  // namespace

void safeReadMatrix4x4(ConvertingReader& reader, const char* name, Matrix4x4& matrix) {
    FieldConverter converter = nullptr;
    const int32_t result = reader.beginField(name, builtinStringText(BuiltinString::Matrix4x4), &converter, false);
    if (result == kFieldAbsent) return;
    if (result == kFieldOtherType) {
        if (converter != nullptr) converter(&matrix, reader);
    } else {
        for (int row = 0; row < 4; ++row) {
            for (int column = 0; column < 4; ++column) {
                // Names are indexed row by row: row 2, column 1 takes entry 9. Going by name lets
                // each element be matched on its own, whatever order the stored matrix has.
                reader.readNamedField(kMatrixElementNames[row * 4 + column], primitiveSchemaType<float>(),
                                      &matrix.get(row, column));
            }
        }
    }
    reader.endField();
}

void schemaTreeAABB(SchemaTreeBuilder& builder, const char* name, const AABB& box, uint32_t metaFlags) {
    // The record wraps the caller's box instead of a copy, because the builder turns field
    // addresses into byte offsets inside the object. The const_cast only satisfies the record,
    // which reading shares.
    AABBRecord record{const_cast<AABB&>(box)};
    schemaField(builder, name, record, metaFlags);
}

void safeReadAABB(ConvertingReader& reader, const char* name, AABB& box) {
    AABBRecord record{box};
    convertField(reader, name, record);
}

void readAABB(ArchiveReader& reader, AABB& box, bool swapped) {
    AABBRecord record{box};
    if (swapped) {
        readField<true>(reader, record);
    } else {
        readField<false>(reader, record);
    }
}

void writeAABB(ArchiveWriter& writer, const AABB& box) {
    AABBRecord record{const_cast<AABB&>(box)};
    writeField(writer, record);
}

void schemaTreeUInt32Array(SchemaTreeBuilder& builder, const char* name, const DynamicArray<uint32_t>& array,
                           uint32_t metaFlags) {
    schemaField(builder, name, array, metaFlags);
}

void schemaTreeFloatArray(SchemaTreeBuilder& builder, const char* name, const DynamicArray<float>& array,
                          uint32_t metaFlags) {
    schemaField(builder, name, array, metaFlags);
}

namespace {

// The word of the packed-colour record open now.
void readOpenColour(ConvertingReader& reader, ColorRGBA32& colour) {
    FieldConverter converter = nullptr;
    const int32_t word = reader.beginField(kColourWordField, primitiveSchemaType<uint32_t>(), &converter, false);
    if (word == kFieldAbsent) return;
    // The reader swaps the word as a number; the colour's bytes are stored in memory order.
    const bool swapped = (reader.flags & kArchiveSwapped) != 0;
    // Swapped on the way in and again on the way out. Stored bytes 1 2 3 4 leave the reader as 4 3
    // 2 1, and the second swap restores them. Starting from the swapped current colour means that
    // a value the reader leaves untouched also comes back unchanged.
    uint32_t value = swapped ? swapBytes32(colour.toWord()) : colour.toWord();
    reader.readOpenField(word, converter, &value);
    reader.endField();
    colour = ColorRGBA32::fromWord(swapped ? swapBytes32(value) : value);
}

}  // namespace

void transferBitMask(ConvertingReader& reader, const char* name, ColorRGBA32& colour) {
    const int32_t result = reader.beginField(name, kPackedColourTypeName, nullptr, false);
    if (result == kFieldAbsent) return;
    // A field of another type is opened and closed without being read, so the colour keeps its
    // value.
    if (result != kFieldOtherType) readOpenColour(reader, colour);
    reader.endField();
}

void schemaTreePackedColour(SchemaTreeBuilder& builder, const char* name, const ColorRGBA32& colour, uint32_t metaFlags) {
    // The word is copied into a stack temporary, so its node records no offset into the object.
    const PackedColourRecord record{colour.toWord()};
    schemaField(builder, name, record, metaFlags);
}

void schemaTreePackedColourArray(SchemaTreeBuilder& builder, const char* name,
                                 const DynamicArray<ColorRGBA32>& array, uint32_t metaFlags) {
    schemaBeginContainer(builder, name, kSchemaVectorType, &array, metaFlags);
    // One default element describes the layout for the whole array; its value is irrelevant, and
    // an empty array still gets its element node.
    const PackedColourRecord element;
    schemaField(builder, kSchemaElementName, element, 0);
    schemaEndContainer(builder);
}

void readPackedColourArray(ArchiveReader& reader, DynamicArray<ColorRGBA32>& array) { readColours<false>(reader, array); }
void readPackedColourArraySwapped(ArchiveReader& reader, DynamicArray<ColorRGBA32>& array) {
    readColours<true>(reader, array);
}

void writePackedColourArray(ArchiveWriter& writer, const DynamicArray<ColorRGBA32>& array) {
    const uint32_t count = static_cast<uint32_t>(array.size());
    writer.writeValue(count);
    // Raw bytes, matching the raw read in readColours. An empty array is stored as its count
    // alone.
    if (count != 0) writer.writeBytes(count * 4, array.data());
}

void safeReadPackedColourArray(ConvertingReader& reader, const char* name, DynamicArray<ColorRGBA32>& array) {
    uint32_t count = 0;
    if (!convertBeginContainer(reader, name, kSchemaVectorType, &count)) return;
    array.clear();
    // Zeroing matters here: an element that is absent or of another type below keeps the zero
    // colour.
    array.resizeZeroed(static_cast<int32_t>(count), array.label());
    if (count != 0) {
        // The first element is opened by hand to find out how the elements are stored, which
        // decides between one block copy and a read per element.
        const int32_t first = reader.beginField(kSchemaElementName, kPackedColourTypeName, nullptr, false);
        // The size test ensures that stored records are as wide as the live ones; 3 colours are
        // then copied as 12 bytes in one go, starting at the open first element.
        if (first == kFieldPresentAsBlock && reader.currentNode().node().byteSize == 4) {
            // One 4-byte record per element: the bytes as stored.
            reader.readBytesAtField(array.data(), count * 4);
            reader.endField();
        } else {
            // Element 0 is still open from the probe above, so it is read and closed here, and the
            // loop starts at 1.
            if (first != kFieldAbsent) {
                if (first != kFieldOtherType) readOpenColour(reader, array[0]);
                reader.endField();
            }
            for (uint32_t i = 1; i < count; ++i) transferBitMask(reader, kSchemaElementName, array[static_cast<int32_t>(i)]);
        }
    }
    convertEndContainer(reader);
}

void safeReadVector2Array(ConvertingReader& reader, const char* name, DynamicArray<Vector2>& array) {
    convertField(reader, name, array);
}
void safeReadVector3Array(ConvertingReader& reader, const char* name, DynamicArray<Vector3>& array) {
    convertField(reader, name, array);
}
void safeReadVector4Array(ConvertingReader& reader, const char* name, DynamicArray<Vector4>& array) {
    convertField(reader, name, array);
}

// Leaves the array with n bytes in storage reserved for n, keeping the old content up to n and
// zeroing the rest. With 10 bytes in a capacity of 16 and n = 12, a new buffer receives the 10
// bytes and 2 zeros. Pointers into the old storage must not be used afterwards.
void resizeByteVectorExact(DynamicArray<uint8_t>& bytes, uint32_t n, MemoryLabel label) {
    // Storage is reused only when its capacity is exactly n and the array owns it; borrowed
    // storage is replaced by a copy even when the size fits.
    if (bytes.capacity() == n && bytes.ownsStorage()) {
        const uint32_t old = static_cast<uint32_t>(bytes.size());
        bytes.resize(static_cast<int32_t>(n));
        if (n > old) std::memset(bytes.data() + old, 0, n - old);
        return;
    }
    DynamicArray<uint8_t> exact(label);
    exact.reserve(n);
    exact.resizeZeroed(static_cast<int32_t>(n), label);
    const uint32_t kept = std::min(n, static_cast<uint32_t>(bytes.size()));
    if (kept != 0) std::memcpy(exact.data(), bytes.data(), kept);
    // The old storage moves into the local array and goes away with it, after its bytes have been
    // copied.
    bytes.swap(exact);
}

void readByteVectorSwapped(ArchiveReader& reader, DynamicArray<uint8_t>& bytes) { readField<true>(reader, bytes); }

void safeReadByteVector(ConvertingReader& reader, const char* name, DynamicArray<uint8_t>& bytes) {
    convertField(reader, name, bytes);
}

}  // namespace engine
