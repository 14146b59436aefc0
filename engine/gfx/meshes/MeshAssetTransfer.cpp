// The blend-shape frame record in every archive kind (first vertex and
// vertex count as u32, the two flag bytes, alignment to 4: 12 bytes), and the
// byte vector the mesh writes its indices with.

#include "gfx/meshes/MeshAsset.h"
#include "objects/serialize/ArchiveReader.h"
#include "objects/serialize/ArchiveWriter.h"
#include "objects/serialize/ContainerTransfers.h"
#include "objects/serialize/ConvertingTransfers.h"
#include "objects/serialize/SchemaTransfers.h"

namespace engine {

namespace {

// Every kind visits the frame's fields in this one order.
struct FrameRecord {
    static constexpr const char* kTypeName = BlendShapeFrame::kTypeName;
    BlendShapeFrame& frame;

    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("firstVertex", frame.firstVertex);
        kind.field("vertexCount", frame.vertexCount);
        kind.field("hasNormals", frame.hasNormals);
        kind.field("hasTangents", frame.hasTangents);
        kind.align();
    }
};

}  // namespace

void readBlendShapeFrame(ArchiveReader& reader, BlendShapeFrame& frame) {
    FrameRecord record{frame};
    readField<false>(reader, record);
}

void readBlendShapeFrameSwapped(ArchiveReader& reader, BlendShapeFrame& frame) {
    FrameRecord record{frame};
    readField<true>(reader, record);
}

void writeBlendShapeFrame(ArchiveWriter& writer, const BlendShapeFrame& frame) {
    BlendShapeFrame copy = frame;
    FrameRecord record{copy};
    writeField(writer, record);
}

void schemaTreeBlendShapeFrame(SchemaTreeBuilder& builder, const char* name, const BlendShapeFrame& frame) {
    BlendShapeFrame copy = frame;
    FrameRecord record{copy};
    schemaField(builder, name, record, 0);
}

void safeReadBlendShapeFrame(ConvertingReader& reader, const char* name, BlendShapeFrame& frame) {
    FrameRecord record{frame};
    convertField(reader, name, record);
}

void writeByteVector(ArchiveWriter& writer, const DynamicArray<uint8_t>& bytes) { writeField(writer, bytes); }

}  // namespace engine
