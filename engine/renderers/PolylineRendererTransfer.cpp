// The polyline's stored form after the renderer base's fields: the points (a
// count and three floats each), the line parameters, then useWorldSpace.
// Every read takes private copies of both blocks first: a geometry job of the
// last frame may still hold them.

#include "objects/serialize/ContainerTransfers.h"
#include "objects/serialize/ConvertingTransfers.h"
#include "objects/serialize/CurveTransfers.h"
#include "objects/serialize/SchemaTransfers.h"
#include "renderers/PolylineRenderer.h"

namespace engine {

namespace {

constexpr const char* kPositionsField = "positions";
constexpr const char* kParametersField = "parameters";
constexpr const char* kWorldSpaceField = "useWorldSpace";

}  // namespace

template <typename Kind>
void PolylineRenderer::transferLineFields(Kind& kind) {
    kind.field(kPositionsField, points_->points, 0);
    kind.field(kParametersField, *parameters_, 0);
    kind.field(kWorldSpaceField, useWorldSpace_, 1);
    kind.align();
}

void PolylineRenderer::unshareForRead() {
    points_ = PolylineParameters::unshare(points_);
    parameters_ = LineParameters::unshare(parameters_);
}

void PolylineRenderer::transferSafeRead(ConvertingReader& transfer) {
    RendererBase::transferSafeRead(transfer);
    unshareForRead();
    ConvertingReadKind kind{transfer};
    transferLineFields(kind);
}

void PolylineRenderer::transferReadSwapped(ArchiveReader& transfer) {
    RendererBase::transferReadSwapped(transfer);
    unshareForRead();
    StreamReadKind<true> kind{transfer};
    transferLineFields(kind);
}

void PolylineRenderer::transferSchema(SchemaTreeBuilder& transfer) {
    RendererBase::transferSchema(transfer);
    SchemaKind kind{transfer};
    transferLineFields(kind);
}

void PolylineRenderer::transferRemap(ReferenceRemapper& transfer) { RendererBase::transferRemap(transfer); }

void PolylineRenderer::transferRead(ArchiveReader& transfer) {
    RendererBase::transferRead(transfer);
    unshareForRead();
    StreamReadKind<false> kind{transfer};
    transferLineFields(kind);
}

void PolylineRenderer::transferWrite(ArchiveWriter& transfer) {
    RendererBase::transferWrite(transfer);
    StreamWriteKind kind{transfer};
    transferLineFields(kind);
}

}  // namespace engine
