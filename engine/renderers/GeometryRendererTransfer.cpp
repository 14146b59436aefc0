// The trail's stored form after the renderer base's fields: pointLifetime,
// the line parameters, minPointSpacing and destroyWhenEmpty. Recorded points
// are not stored; a trail read without destroyWhenEmpty forgets that it had points.

#include "objects/serialize/ContainerTransfers.h"
#include "objects/serialize/ConvertingTransfers.h"
#include "objects/serialize/SchemaTransfers.h"
#include "renderers/GeometryRenderer.h"

namespace engine {

namespace {

constexpr int32_t kTrailVersion = 2;
// Key spacing of the older form's five colours: they spread over 0..1.
constexpr float kLegacyColourSpacing = 0.25f;

}  // namespace

template <typename Kind>
void GeometryRenderer::transferTrailFields(Kind& kind) {
    kind.field("pointLifetime", pointLifetime_, 4);
    kind.field("parameters", *parameters_, 0);
    kind.field("minPointSpacing", minPointSpacing_, 4);
    kind.field("destroyWhenEmpty", destroyWhenEmpty_, 1);
    kind.align();
}

void GeometryRenderer::settleAfterRead() {
    if (destroyWhenEmpty_ == 0) hadPoints_ = 0;
}

void GeometryRenderer::transferSafeRead(ConvertingReader& transfer) {
    RendererBase::transferSafeRead(transfer);
    parameters_ = LineParameters::unshare(parameters_);
    ConvertingReadKind kind{transfer};
    transferTrailFields(kind);
    if (transfer.versionAtLeast(1)) convertLegacyTrailLook(transfer, *parameters_, kLegacyColourSpacing);
    settleAfterRead();
}

void GeometryRenderer::transferReadSwapped(ArchiveReader& transfer) {
    RendererBase::transferReadSwapped(transfer);
    parameters_ = LineParameters::unshare(parameters_);
    StreamReadKind<true> kind{transfer};
    transferTrailFields(kind);
    settleAfterRead();
}

void GeometryRenderer::transferSchema(SchemaTreeBuilder& transfer) {
    RendererBase::transferSchema(transfer);
    transfer.setVersion(kTrailVersion);
    SchemaKind kind{transfer};
    transferTrailFields(kind);
}

void GeometryRenderer::transferRemap(ReferenceRemapper& transfer) { RendererBase::transferRemap(transfer); }

void GeometryRenderer::transferRead(ArchiveReader& transfer) {
    RendererBase::transferRead(transfer);
    parameters_ = LineParameters::unshare(parameters_);
    StreamReadKind<false> kind{transfer};
    transferTrailFields(kind);
    settleAfterRead();
}

void GeometryRenderer::transferWrite(ArchiveWriter& transfer) {
    RendererBase::transferWrite(transfer);
    StreamWriteKind kind{transfer};
    transferTrailFields(kind);
}

}  // namespace engine
