// The card asset's stored fields (class version 2): the name, width, base
// offset, height, the image rectangles, the outline vertices and indices
// (aligned after), then the material. Version 1 kept a flag byte per image
// after the rectangles; a flagged image's size is scaled on reading.

#include "objects/serialize/ContainerTransfers.h"
#include "objects/serialize/ConvertingTransfers.h"
#include "objects/serialize/CurveTransfers.h"
#include "objects/serialize/SchemaTransfers.h"
#include "objects/serialize/ValueArrayTransfers.h"
#include "renderers/BillboardCardAsset.h"

namespace engine {

namespace {

// Both transferFields and transferSafeRead use this name; the converting reader looks fields up by
// it, so the two must agree.
constexpr const char* kImageRectsField = "imageRects";
constexpr const char* kLegacyImageFlagsField = "imageFlags";

// A stored 16-bit value: two bytes, swapped as one value.
template <bool Swapped>
void readHalfword(ArchiveReader& reader, uint16_t& value) {
    if constexpr (Swapped) {
        reader.readValueSwapped(&value);
    } else {
        reader.readValue(&value);
    }
}

}  // namespace

// ---- The index array, for each kind (the vector arrays are the curve forms) ----

template <bool Swapped>
void readField(ArchiveReader& reader, DynamicArray<uint16_t>& array) {
    // A refused count empties the array, so indices from before the read do not survive, and the
    // elements are not read. The check comes before the resize, which keeps a bad count from
    // driving the allocation.
    const uint32_t count = readStoredCount<Swapped>(reader);
    if (!acceptStoredCount(reader, count, 2, "index array")) {
        array.clear();
        return;
    }
    array.resizeZeroed(static_cast<int32_t>(count), array.label());
    for (uint16_t& element : array) readHalfword<Swapped>(reader, element);
}

// The layout mirrors readField: a 32-bit count, then two bytes per index with no padding. Three
// indices take 4 + 6 = 10 bytes, which is why transferFields aligns after this array.
void writeField(ArchiveWriter& writer, const DynamicArray<uint16_t>& array) {
    writer.writeValue(static_cast<uint32_t>(array.size()));
    for (uint16_t element : array) writer.writeValue(element);
}

void schemaField(SchemaTreeBuilder& builder, const char* name, const DynamicArray<uint16_t>& array,
                 uint32_t metaFlags) {
    schemaBeginContainer(builder, name, kSchemaVectorType, &array, metaFlags);
    // One sample element describes the type for the whole array; its value is not an index of the
    // card.
    const uint16_t element = 0;
    builder.beginNode(kSchemaElementName, primitiveSchemaType<uint16_t>(), &element, 0);
    builder.setByteSize(2);
    builder.endNode();
    schemaEndContainer(builder);
}

void convertField(ConvertingReader& reader, const char* name, DynamicArray<uint16_t>& array) {
    uint32_t count = 0;
    // When the container cannot be opened the array keeps its present contents, and the end call
    // is skipped because nothing was begun.
    if (!convertBeginContainer(reader, name, kSchemaVectorType, &count)) return;
    array.resizeZeroed(static_cast<int32_t>(count), array.label());
    for (uint16_t& value : array) reader.readNamedField(kSchemaElementName, primitiveSchemaType<uint16_t>(), &value);
    convertEndContainer(reader);
}

// One field list serves reading, writing and the schema, so the three cannot drift apart. The
// order of the calls is the stored order, with baseOffset between width and height; moving a line
// changes the format. It dereferences data_ unchecked, so callers test for null first, and those
// that read also call unshareData, since the fields are overwritten in place.
template <typename Kind>
void BillboardCardAsset::transferFields(Kind& kind) {
    kind.setVersion(kClassVersion);
    BillboardCardData& data = *data_;
    kind.field("cardWidth", data.cardWidth, 0);
    kind.field("baseOffset", data.baseOffset, 0);
    kind.field("cardHeight", data.cardHeight, 0);
    kind.field(kImageRectsField, data.imageRects, 0);
    kind.field("outlineVertices", data.outlineVertices, 0);
    kind.field("outlineIndices", data.outlineIndices, 0);
    kind.align();
    kind.field("material", material_, 0);
}

// Fields are matched by name here, so stored data of another layout can still be read. This list
// is kept by hand beside transferFields: a field added there needs a line here as well.
void BillboardCardAsset::transferSafeRead(ConvertingReader& transfer) {
    NamedAsset::transferSafeRead(transfer);
    if (data_ == nullptr) return;
    unshareData();
    transfer.setVersion(kClassVersion);
    BillboardCardData& data = *data_;
    convertField(transfer, "cardWidth", data.cardWidth);
    convertField(transfer, "baseOffset", data.baseOffset);
    convertField(transfer, "cardHeight", data.cardHeight);
    convertField(transfer, kImageRectsField, data.imageRects);
    if (transfer.versionAtLeast(1)) {
        DynamicArray<uint8_t> flags(kMemSerialization);
        safeReadByteVector(transfer, kLegacyImageFlagsField, flags);
        // The two arrays are stored separately and may differ in length; the shorter one bounds
        // the loop.
        const int32_t count = flags.size() < data.imageRects.size() ? flags.size() : data.imageRects.size();
        for (int32_t i = 0; i < count; ++i) {
            if (flags[i] == 0) continue;
            // The size sits in z and w. With the factor -1 a flagged rectangle (0.5, 0.5, 0.25,
            // 0.25) becomes (0.5, 0.5, -0.25, -0.25), and its origin in x and y stays.
            data.imageRects[i].z *= kLegacyImageSizeScale;
            data.imageRects[i].w *= kLegacyImageSizeScale;
        }
    }
    convertField(transfer, "outlineVertices", data.outlineVertices);
    convertField(transfer, "outlineIndices", data.outlineIndices);
    convertField(transfer, "material", material_);
}

void BillboardCardAsset::transferReadSwapped(ArchiveReader& transfer) {
    NamedAsset::transferReadSwapped(transfer);
    if (data_ == nullptr) return;
    unshareData();
    StreamReadKind<true> kind{transfer};
    transferFields(kind);
}

void BillboardCardAsset::transferSchema(SchemaTreeBuilder& transfer) {
    NamedAsset::transferSchema(transfer);
    if (data_ == nullptr) return;
    SchemaKind kind{transfer};
    transferFields(kind);
}

// The material is the one object reference among the fields. It lives in the asset and not in the
// block, so no check of data_ is needed.
void BillboardCardAsset::transferRemap(ReferenceRemapper& transfer) {
    NamedAsset::transferRemap(transfer);
    remapField(transfer, material_, 0);
}

void BillboardCardAsset::transferRead(ArchiveReader& transfer) {
    NamedAsset::transferRead(transfer);
    if (data_ == nullptr) return;
    unshareData();
    StreamReadKind<false> kind{transfer};
    transferFields(kind);
}

// Writing leaves the block unchanged, so a shared one is used as it is, without unshareData.
void BillboardCardAsset::transferWrite(ArchiveWriter& transfer) {
    NamedAsset::transferWrite(transfer);
    if (data_ == nullptr) return;
    StreamWriteKind kind{transfer};
    transferFields(kind);
}

}  // namespace engine
