// The deformable renderer's stored fields (version 2), after the renderer
// base's: the influence setting, the two flag bytes, the mesh, the bones, the
// blend-shape weights, the root bone, the stored bounds and their stale byte.

#include "objects/serialize/ContainerTransfers.h"
#include "objects/serialize/ConvertingTransfers.h"
#include "objects/serialize/SchemaTransfers.h"
#include "objects/serialize/ValueArrayTransfers.h"
#include "renderers/DeformableMeshRenderer.h"

namespace engine {

// A single list of fields serves reading, writing, schema building and reference remapping, so all
// of them agree on order and layout. Each override lets RendererBase handle its own fields first,
// then wraps the transfer object in a matching kind and runs it through transferFields. Moving,
// adding or removing a field, or an align call after the byte-sized ones, changes the stored
// layout for all six at once. The mesh is stored as a reference only; the cached mesh_ pointer is
// not part of the data.
template <typename Kind>
void DeformableMeshRenderer::transferFields(Kind& kind) {
    kind.setVersion(2);
    // No range check happens on reading: 0 later means the quality level's count, and values other
    // than 1, 2 and 4 are treated as 4 when a job is prepared.
    kind.field("influences", influenceSetting_, 0);
    kind.field("updateBoundsFromBones", updateBoundsFromBones_, 0);
    kind.field("keepPreviousDeformation", keepPreviousDeformation_, 0);
    kind.align();
    kind.field("mesh", meshReference_, 0);
    kind.field("bones", bones_, 1);
    kind.align();
    kind.field("blendShapeWeights", blendShapeWeights_, 0);
    kind.field("rootBone", rootBoneReference_, 0);
    AABBRecord bounds{storedBounds_};
    kind.field("storedBounds", bounds, 0);
    kind.field("storedBoundsStale", storedBoundsStale_, 1);
    kind.align();
}

void DeformableMeshRenderer::transferSafeRead(ConvertingReader& transfer) {
    RendererBase::transferSafeRead(transfer);
    ConvertingReadKind kind{transfer};
    transferFields(kind);
}

void DeformableMeshRenderer::transferReadSwapped(ArchiveReader& transfer) {
    RendererBase::transferReadSwapped(transfer);
    StreamReadKind<true> kind{transfer};
    transferFields(kind);
}

void DeformableMeshRenderer::transferSchema(SchemaTreeBuilder& transfer) {
    RendererBase::transferSchema(transfer);
    SchemaKind kind{transfer};
    transferFields(kind);
}

void DeformableMeshRenderer::transferRemap(ReferenceRemapper& transfer) {
    RendererBase::transferRemap(transfer);
    RemapKind kind{transfer};
    transferFields(kind);
}

void DeformableMeshRenderer::transferRead(ArchiveReader& transfer) {
    RendererBase::transferRead(transfer);
    StreamReadKind<false> kind{transfer};
    transferFields(kind);
}

void DeformableMeshRenderer::transferWrite(ArchiveWriter& transfer) {
    RendererBase::transferWrite(transfer);
    StreamWriteKind kind{transfer};
    transferFields(kind);
}

}  // namespace engine
