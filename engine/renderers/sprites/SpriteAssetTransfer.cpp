// The sprite's stored form, after the asset name:
//
//   rect (4 floats), rectOffset (2), border (4), pixelsToUnits, pivot (2),
//   extrude, customOutline (1 byte), alignment, then the render data as a
//   node of its own: texture, alphaTexture, vertices (positions only),
//   indices (2 bytes each), alignment, textureRect, textureRectOffset,
//   settings, uvTransform; alignment.
//
// Texture coordinates are not stored: uvDirty is left as it was, so they are
// recomputed before first use. A vertex record of version 1 also holds its
// texture coordinate, which the converting read keeps until that refresh.
//
// Every read checks the geometry as setGeometry does (point count, whole
// triangles, indices below the points): a sprite batch draws its indices
// moved by its first vertex, so a stored index past the sprite's own points
// would draw the next sprite's. A geometry that fails is dropped, reported.

#include "loading/RecordArrayTransfers.h"
#include "objects/serialize/ArchiveReader.h"
#include "objects/serialize/ArchiveWriter.h"
#include "objects/serialize/ContainerTransfers.h"
#include "objects/serialize/ConvertingReader.h"
#include "objects/serialize/ConvertingTransfers.h"
#include "objects/serialize/SchemaNames.h"
#include "objects/serialize/SchemaTransfers.h"
#include "objects/serialize/SchemaTreeBuilder.h"
#include "renderers/sprites/SpriteAsset.h"

namespace engine {

namespace {

// Written into each vertex record's type by SpriteVertexField. The converting read tells the older
// records apart by testing for version 1, so a change to the stored fields needs a new number here
// and a matching case in convertField.
constexpr int32_t kSpriteVertexVersion = 2;

// Views four floats of the sprite as one named node without copying them, so a read through the
// view writes straight into the member array. The array must hold at least four floats.
struct BorderField {
    static constexpr const char* kTypeName = "Vector4f";
    float* values;
    template <typename Kind>
    void transferFields(Kind& kind) {
        static constexpr const char* names[4] = {"x", "y", "z", "w"};
        for (int i = 0; i < 4; ++i) kind.field(names[i], values[i]);
    }
};

// The last two values are sizes, not the far corner: a rectangle from 10 to 30 is stored as x 10,
// width 20.
struct RectField {
    static constexpr const char* kTypeName = "Rectf";
    float* values;
    template <typename Kind>
    void transferFields(Kind& kind) {
        static constexpr const char* names[4] = {"x", "y", "width", "height"};
        for (int i = 0; i < 4; ++i) kind.field(names[i], values[i]);
    }
};

// Serves offsets and the pivot, each held as a plain array of two floats.
struct PairField {
    static constexpr const char* kTypeName = "Vector2f";
    float* values;
    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("x", values[0]);
        kind.field("y", values[1]);
    }
};

struct UVTransformField {
    static constexpr const char* kTypeName = "Vector4f";
    float* values;
    template <typename Kind>
    void transferFields(Kind& kind) {
        static constexpr const char* names[4] = {"x", "y", "z", "w"};
        for (int i = 0; i < 4; ++i) kind.field(names[i], values[i]);
    }
};

// One stored vertex: its position (version 2).
struct SpriteVertexField {
    static constexpr const char* kTypeName = "SpriteVertex";
    // Three 4-byte floats, the least one stored vertex can take. The array read passes it on so
    // that the count is judged against the record size before anything is allocated.
    static constexpr uint32_t kMinimumStoredSize = 12;
    SpriteVertex& vertex;
    // Only the position goes through here, so the streamed reads leave the coordinate of a vertex
    // at its default.
    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.setVersion(kSpriteVertexVersion);
        kind.field("pos", vertex.position);
    }
};

// The vertex and index arrays of the geometry block.
struct SpriteVertexArray {
    // A reference, not a copy: reading into the wrapper fills the geometry block itself, which
    // must outlive it.
    DynamicArray<SpriteVertex>& array;
};
// Gives the index array a type of its own, so that overloads of the field functions can be chosen
// for it.
struct UInt16Array {
    DynamicArray<uint16_t>& array;
};

template <bool Swapped>
void readField(ArchiveReader& reader, SpriteVertexArray& wrapped) {
    const uint32_t count = readStoredCount<Swapped>(reader);
    // Cleared before the count is judged, so a refused count leaves an empty array and not the
    // vertices of an earlier read.
    wrapped.array.clear();
    if (!acceptStoredCount(reader, count, SpriteVertexField::kMinimumStoredSize, "sprite vertices")) return;
    wrapped.array.resize(static_cast<int32_t>(count));
    for (SpriteVertex& vertex : wrapped.array) {
        // Elements are reset first because the record read sets the position alone.
        vertex = SpriteVertex{};
        SpriteVertexField record{vertex};
        readField<Swapped>(reader, record);
    }
}

// The count goes out as 32 bits, matching what readStoredCount takes back, followed by one record
// per vertex.
void writeField(ArchiveWriter& writer, const SpriteVertexArray& wrapped) {
    writer.writeValue(static_cast<uint32_t>(wrapped.array.size()));
    for (SpriteVertex& vertex : wrapped.array) {
        SpriteVertexField record{vertex};
        writeField(writer, record);
    }
}

void schemaField(SchemaTreeBuilder& builder, const char* name, const SpriteVertexArray& wrapped, uint32_t metaFlags) {
    schemaBeginContainer(builder, name, kSchemaVectorType, &wrapped.array, metaFlags);
    // A schema describes the element type, not the data, so one default vertex is enough and an
    // empty array yields the same element node as a full one.
    SpriteVertex element{};
    const SpriteVertexField record{element};
    schemaField(builder, kSchemaElementName, record, 0);
    schemaEndContainer(builder);
}

void convertField(ConvertingReader& reader, const char* name, SpriteVertexArray& wrapped) {
    uint32_t count = 0;
    // When the container cannot be entered, the array keeps what it held, since the clearing comes
    // after this test.
    if (!convertBeginContainer(reader, name, kSchemaVectorType, &count)) return;
    wrapped.array.clear();
    // Every element starts as a default vertex, so one that is absent or of another type below
    // still has defined contents.
    wrapped.array.resize(static_cast<int32_t>(count), SpriteVertex{});
    for (SpriteVertex& vertex : wrapped.array) {
        const int32_t result = reader.beginField(kSchemaElementName, SpriteVertexField::kTypeName, nullptr, false);
        // An absent field was not entered, so it is skipped without endField. A field of another
        // type was entered: its contents are ignored, but it must still be closed.
        if (result == kFieldAbsent) continue;
        if (result != kFieldOtherType) {
            convertField(reader, "pos", vertex.position);
            // Version 1 stored the texture coordinate beside the position.
            if (reader.versionEquals(1)) convertField(reader, "uv", vertex.uv);
        }
        reader.endField();
    }
    convertEndContainer(reader);
}

}  // namespace

// ---- Arrays of 2-byte values ----

template <bool Swapped>
void readUInt16Array(ArchiveReader& reader, DynamicArray<uint16_t>& array) {
    // The stored count is in elements, not bytes: 6 indices are the number 6 followed by 12 bytes.
    const uint32_t count = readStoredCount<Swapped>(reader);
    array.clear();
    if (!acceptStoredCount(reader, count, 2, "16-bit values")) return;
    array.resizeZeroed(static_cast<int32_t>(count), array.label());
    for (uint16_t& value : array) {
        // Chosen at compile time, so each of the two instances holds only one kind of read in its
        // loop.
        if constexpr (Swapped) {
            reader.readValueSwapped(&value);
        } else {
            reader.readValue(&value);
        }
    }
}
// The template body lives in this source file, so both forms are instantiated here for callers
// that see only the declaration in the header.
template void readUInt16Array<false>(ArchiveReader&, DynamicArray<uint16_t>&);
template void readUInt16Array<true>(ArchiveReader&, DynamicArray<uint16_t>&);

void writeUInt16Array(ArchiveWriter& writer, const DynamicArray<uint16_t>& array) {
    writer.writeValue(static_cast<uint32_t>(array.size()));
    for (uint16_t value : array) writer.writeValue(value);
}

// Matches the array by name and element type instead of by position. When it cannot be entered,
// the array is left unchanged.
void safeReadUInt16Array(ConvertingReader& reader, const char* name, DynamicArray<uint16_t>& array) {
    uint32_t count = 0;
    if (!convertBeginContainer(reader, name, kSchemaVectorType, &count)) return;
    array.clear();
    array.resizeZeroed(static_cast<int32_t>(count), array.label());
    // Runs after the resize because it writes through the raw pointer, which needs room for count
    // values.
    convertPrimitiveElements(reader, count, array.data());
    convertEndContainer(reader);
}

void schemaUInt16Array(SchemaTreeBuilder& builder, const char* name, const DynamicArray<uint16_t>& array,
                       uint32_t metaFlags) {
    schemaBeginContainer(builder, name, kSchemaVectorType, &array, metaFlags);
    // A zero element describes the layout; the values of the array are not looked at.
    const uint16_t element = 0;
    builder.beginNode(kSchemaElementName, primitiveSchemaType<uint16_t>(), &element, 0);
    builder.setByteSize(2);
    builder.endNode();
    schemaEndContainer(builder);
}

namespace {

// These overloads only unwrap the array and pass it to the public functions, so indices and other
// 16-bit arrays share one stored form.
template <bool Swapped>
void readField(ArchiveReader& reader, UInt16Array& wrapped) {
    readUInt16Array<Swapped>(reader, wrapped.array);
}
void writeField(ArchiveWriter& writer, const UInt16Array& wrapped) { writeUInt16Array(writer, wrapped.array); }
void schemaField(SchemaTreeBuilder& builder, const char* name, const UInt16Array& wrapped, uint32_t metaFlags) {
    schemaUInt16Array(builder, name, wrapped.array, metaFlags);
}
void convertField(ConvertingReader& reader, const char* name, UInt16Array& wrapped) {
    safeReadUInt16Array(reader, name, wrapped.array);
}

// The geometry of a block that cannot be had: read into and written from empty arrays.
struct ScratchGeometry {
    DynamicArray<SpriteVertex> vertices = DynamicArray<SpriteVertex>(kMemSmallArray);
    DynamicArray<uint16_t> indices = DynamicArray<uint16_t>(kMemSmallArray);
};

}  // namespace

// One field list serves reading, writing and the schema. Streamed fields carry no names, so their
// order is the format: moving, adding or removing a field here changes all of those forms
// together.
template <typename Kind>
void SpriteRenderData::transferFields(Kind& kind) {
    kind.field("texture", texture);
    kind.field("alphaTexture", alphaTexture);
    // Taken before either array is touched, because a read would otherwise overwrite arrays that a
    // render node still shares. The same call runs for writes and schemas, as they use this
    // template too.
    SpriteGeometryData* data = unshareGeometry();
    ScratchGeometry scratch;
    SpriteVertexArray vertices{data != nullptr ? data->vertices : scratch.vertices};
    UInt16Array indexArray{data != nullptr ? data->indices : scratch.indices};
    kind.field("vertices", vertices);
    kind.field("indices", indexArray);
    // An odd number of 2-byte indices ends off a 4-byte boundary, for example 3 indices in 6
    // bytes; padding comes before the floats that follow.
    kind.align();
    RectField rect{textureRect};
    kind.field("textureRect", rect);
    PairField offset{textureRectOffset};
    kind.field("textureRectOffset", offset);
    kind.field("settingsRaw", settings);
    UVTransformField transform{uvTransform};
    kind.field("uvTransform", transform);
}

namespace {

// Wraps the render data so that it becomes a nested node with its own type name, while the field
// list stays in SpriteRenderData.
struct RenderDataField {
    static constexpr const char* kTypeName = "SpriteRenderData";
    SpriteRenderData& data;
    template <typename Kind>
    void transferFields(Kind& kind) {
        data.transferFields(kind);
    }
};

}  // namespace

// The names are part of the stored schema and the converting read looks fields up by them, so they
// stay as they are even where the member is called otherwise, as with "isPolygon" for
// customOutline_.
template <typename Kind>
void SpriteAsset::transferSpriteFields(Kind& kind) {
    RectField rect{rect_};
    kind.field("rect", rect);
    PairField offset{rectOffset_};
    kind.field("offset", offset);
    BorderField border{border_};
    kind.field("border", border);
    kind.field("pixelsToUnits", pixelsToUnits_);
    PairField pivot{pivot_};
    kind.field("pivot", pivot);
    kind.field("extrude", extrude_);
    kind.field("isPolygon", customOutline_);
    // customOutline_ takes a single byte, so the position is aligned again before the nested
    // record.
    kind.align();
    RenderDataField renderData{renderData_};
    kind.field("renderData", renderData);
    kind.align();
}

// The base class goes first in every form, since its fields precede the sprite's. The geometry
// check comes last because it needs both the vertices and the indices.
void SpriteAsset::transferSafeRead(ConvertingReader& transfer) {
    NamedAsset::transferSafeRead(transfer);
    ConvertingReadKind kind{transfer};
    transferSpriteFields(kind);
    checkStoredGeometry();
}

void SpriteAsset::transferReadSwapped(ArchiveReader& transfer) {
    NamedAsset::transferReadSwapped(transfer);
    StreamReadKind<true> kind{transfer};
    transferSpriteFields(kind);
    checkStoredGeometry();
}

void SpriteAsset::transferSchema(SchemaTreeBuilder& transfer) {
    NamedAsset::transferSchema(transfer);
    SchemaKind kind{transfer};
    transferSpriteFields(kind);
}

// Visits just the two texture references, the only object references among the sprite's own stored
// fields, and so leaves the geometry block shared.
void SpriteAsset::transferRemap(ReferenceRemapper& transfer) {
    NamedAsset::transferRemap(transfer);
    remapField(transfer, renderData_.texture, 0);
    remapField(transfer, renderData_.alphaTexture, 0);
}

void SpriteAsset::transferRead(ArchiveReader& transfer) {
    NamedAsset::transferRead(transfer);
    StreamReadKind<false> kind{transfer};
    transferSpriteFields(kind);
    checkStoredGeometry();
}

void SpriteAsset::transferWrite(ArchiveWriter& transfer) {
    NamedAsset::transferWrite(transfer);
    StreamWriteKind kind{transfer};
    transferSpriteFields(kind);
}

}  // namespace engine
