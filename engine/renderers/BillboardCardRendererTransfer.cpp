// The billboard card renderer's stored form: the renderer base's fields, then
// the card asset reference. Scales, yaw and the resolved asset are not stored.

#include "objects/serialize/ContainerTransfers.h"
#include "objects/serialize/ConvertingTransfers.h"
#include "objects/serialize/SchemaTransfers.h"
#include "renderers/BillboardCardRenderer.h"

namespace engine {

namespace {

constexpr const char* kAssetField = "billboard";

}  // namespace

// The shared field list of the safe read, swapped read, schema, read and write transfers: each
// builds its own kind object and passes it here, so the field's name and place cannot drift apart
// between them. A field added here reaches all five, but not transferRemap.
template <typename Kind>
void BillboardCardRenderer::transferCardFields(Kind& kind) {
    kind.field(kAssetField, asset_);
}

void BillboardCardRenderer::transferSafeRead(ConvertingReader& transfer) {
    RendererBase::transferSafeRead(transfer);
    ConvertingReadKind kind{transfer};
    transferCardFields(kind);
}

void BillboardCardRenderer::transferReadSwapped(ArchiveReader& transfer) {
    RendererBase::transferReadSwapped(transfer);
    // Runs the same card field list as transferRead, with the stream kind's flag set to true
    // instead of false.
    StreamReadKind<true> kind{transfer};
    transferCardFields(kind);
}

void BillboardCardRenderer::transferSchema(SchemaTreeBuilder& transfer) {
    RendererBase::transferSchema(transfer);
    SchemaKind kind{transfer};
    transferCardFields(kind);
}

void BillboardCardRenderer::transferRemap(ReferenceRemapper& transfer) {
    RendererBase::transferRemap(transfer);
    // Remapping does not go through transferCardFields, so an object reference added there needs
    // its own line here as well.
    remapField(transfer, asset_, 0);
}

void BillboardCardRenderer::transferRead(ArchiveReader& transfer) {
    RendererBase::transferRead(transfer);
    StreamReadKind<false> kind{transfer};
    transferCardFields(kind);
}

void BillboardCardRenderer::transferWrite(ArchiveWriter& transfer) {
    RendererBase::transferWrite(transfer);
    StreamWriteKind kind{transfer};
    transferCardFields(kind);
}

}  // namespace engine
