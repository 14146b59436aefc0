// The renderer base's stored fields, shared by every renderer class and
// written before the class's own: enabled, the five flag bytes (only their
// low bits are kept), the lightmap indices and scale-offsets, the materials,
// the combined range, the three references, the draw group and the order in it.

#include "objects/serialize/ContainerTransfers.h"
#include "objects/serialize/ConvertingTransfers.h"
#include "objects/serialize/SchemaTransfers.h"
#include "renderers/RendererBase.h"

namespace engine {

namespace renderer_transfer {

// A 16-bit stored value: two bytes in every archive kind, swapped as one value.
struct StoredHalfword {
    uint16_t value = 0;
};

// The byte order is a template argument, so the branch is settled at compile time and each
// instantiation holds a single read call. Both paths move the halfword as one 16-bit value;
// swapping it as part of a wider word would exchange it with its neighbour.
template <bool Swapped>
void readField(ArchiveReader& reader, StoredHalfword& field) {
    if constexpr (Swapped) {
        reader.readValueSwapped(&field.value);
    } else {
        reader.readValue(&field.value);
    }
}
inline void writeField(ArchiveWriter& writer, const StoredHalfword& field) { writer.writeValue(field.value); }
// A halfword holds no object reference, so remapping has nothing to change. The empty overload
// still has to exist because the shared field list passes halfwords to every kind.
inline void remapField(ReferenceRemapper&, StoredHalfword&, uint32_t) {}
inline void schemaField(SchemaTreeBuilder& builder, const char* name, const StoredHalfword& field,
                        uint32_t metaFlags) {
    // The node is a leaf of two bytes, matching what writeField puts in the stream; the two must
    // change together.
    builder.beginNode(name, primitiveSchemaType<uint16_t>(), &field.value, metaFlags);
    builder.setByteSize(2);
    builder.endNode();
}
// Looks the value up by name and type instead of by position. The value already in the field goes
// in with it, which here is the renderer's current one.
inline void convertField(ConvertingReader& reader, const char* name, StoredHalfword& field) {
    reader.readNamedField(name, primitiveSchemaType<uint16_t>(), &field.value);
}

struct StoredCombinedRange {
    static constexpr const char* kTypeName = "CombinedSubmeshRange";
    // Two halfwords of two bytes each give 4; another member would raise this.
    static constexpr uint32_t kMinimumStoredSize = 4;
    StoredHalfword first;
    StoredHalfword count;

    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("firstSubmesh", first);
        kind.field("submeshCount", count);
    }
};

}  // namespace renderer_transfer

using renderer_transfer::StoredCombinedRange;
using renderer_transfer::StoredHalfword;

// One field list serves reading, writing, remapping and schema building, so the order of calls
// here is the stored layout: moving, adding or dropping a field or an align changes it for all of
// them. Packed values are unpacked into locals, passed to the kind by reference, and packed again
// at the end.
template <typename Kind>
void RendererBase::transferBaseFields(Kind& kind) {
    uint32_t& flags = renderData.renderFlags;
    // The locals start from the current flags, not from zero, because the same code also writes,
    // and whatever a kind leaves untouched is packed back unchanged.
    uint8_t shadowCaster = static_cast<uint8_t>((flags >> kRenderFlagShadowCasterShift) & 3u);
    uint8_t receives = static_cast<uint8_t>((flags >> 8) & 1u);
    uint8_t motionVectors = static_cast<uint8_t>((flags >> kRenderFlagMotionVectorShift) & 3u);
    uint8_t lightProbes = static_cast<uint8_t>((flags >> kRenderFlagLightProbeShift) & 3u);
    uint8_t reflectionProbes = static_cast<uint8_t>((flags >> kRenderFlagReflectionProbeShift) & 3u);
    kind.field("enabled", enabled_, 1);
    kind.field("shadowCasterMode", shadowCaster, 0);
    kind.field("receivesShadows", receives, 0x100);
    kind.field("motionVectorMode", motionVectors, 0);
    kind.field("lightProbeMode", lightProbes, 0);
    kind.field("reflectionProbeMode", reflectionProbes, 0);
    kind.align();
    StoredHalfword lightmap{renderData.lightmapIndex()};
    StoredHalfword secondLightmap{renderData.secondLightmapIndex()};
    kind.field("lightmapIndex", lightmap, 0x800001);
    kind.field("secondLightmapIndex", secondLightmap, 0x800001);
    kind.field("lightmapScaleOffset", renderData.lightmapScaleOffset, 0x800001);
    kind.field("secondLightmapScaleOffset", renderData.secondLightmapScaleOffset, 0x800001);
    kind.field("materials", materials_, 0);
    StoredCombinedRange range{{renderData.combinedFirstSubmesh}, {renderData.combinedSubmeshCount}};
    kind.field("combinedSubmeshRange", range, 1);
    kind.field("combinedRootTransform", combinedRootTransform_, 1);
    kind.field("probeAnchor", probeAnchor, 0);
    kind.field("extraObjectReference", extraObjectReference, 0);
    kind.align();
    kind.field("drawGroupId", drawGroupId_, 1);
    // The signed order travels as its 16-bit pattern: -1 is stored as 65535 and the cast at the
    // end turns it back into -1.
    StoredHalfword order{static_cast<uint16_t>(orderInGroup_)};
    kind.field("orderInGroup", order, 1);
    kind.align();

    // Back into the fields (the write and remap kinds leave the values as they were).
    enabled_ = enabled_ != 0 ? 1 : 0;
    constexpr uint32_t kStoredFlagBits = kRenderFlagShadowCasterMask | kRenderFlagReceivesShadows |
                                         kRenderFlagMotionVectorMask | kRenderFlagLightProbeMask |
                                         kRenderFlagReflectionProbeMask;
    // Clears only the stored bits, so run-time bits outside the mask survive a read. Each byte is
    // masked before shifting to keep a bad value out of neighbouring fields: a shadow mode of 5
    // becomes 1. A receives byte of 2 becomes 0, whereas an enabled byte of 2 becomes 1.
    flags = (flags & ~kStoredFlagBits) | ((shadowCaster & 3u) << kRenderFlagShadowCasterShift) |
            ((receives & 1u) << 8) | ((motionVectors & 3u) << kRenderFlagMotionVectorShift) |
            ((lightProbes & 3u) << kRenderFlagLightProbeShift) |
            ((reflectionProbes & 3u) << kRenderFlagReflectionProbeShift);
    // The first index takes the low half and the second the high half: 3 and 7 give 0x00070003.
    renderData.lightmapIndexWord =
        static_cast<uint32_t>(lightmap.value) | (static_cast<uint32_t>(secondLightmap.value) << 16);
    renderData.combinedFirstSubmesh = range.first.value;
    renderData.combinedSubmeshCount = range.count.value;
    // The sort key is built from this order, but it is not recomputed here.
    orderInGroup_ = static_cast<int16_t>(order.value);
}

// The component's own fields come first here, as in each transfer below; the stream has them in
// that order.
void RendererBase::transferSafeRead(ConvertingReader& transfer) {
    EntityComponent::transferSafeRead(transfer);
    ConvertingReadKind kind{transfer};
    transferBaseFields(kind);
}

void RendererBase::transferReadSwapped(ArchiveReader& transfer) {
    EntityComponent::transferReadSwapped(transfer);
    StreamReadKind<true> kind{transfer};
    transferBaseFields(kind);
}

void RendererBase::transferSchema(SchemaTreeBuilder& transfer) {
    EntityComponent::transferSchema(transfer);
    SchemaKind kind{transfer};
    transferBaseFields(kind);
}

// The flags and numbers are unpacked and packed again with the same values; the pass matters for
// the object references in the list.
void RendererBase::transferRemap(ReferenceRemapper& transfer) {
    EntityComponent::transferRemap(transfer);
    RemapKind kind{transfer};
    transferBaseFields(kind);
}

void RendererBase::transferRead(ArchiveReader& transfer) {
    EntityComponent::transferRead(transfer);
    StreamReadKind<false> kind{transfer};
    transferBaseFields(kind);
}

void RendererBase::transferWrite(ArchiveWriter& transfer) {
    EntityComponent::transferWrite(transfer);
    StreamWriteKind kind{transfer};
    transferBaseFields(kind);
}

}  // namespace engine
