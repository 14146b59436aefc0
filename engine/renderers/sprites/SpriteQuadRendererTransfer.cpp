// The sprite renderer's stored form: the renderer base's fields, the sprite
// reference, the colour, alignment, the two mirror bytes, alignment.

#include "math/Color.h"
#include "objects/serialize/ContainerTransfers.h"
#include "objects/serialize/ConvertingTransfers.h"
#include "objects/serialize/SchemaTransfers.h"
#include "renderers/sprites/SpriteQuadRenderer.h"

namespace engine {

namespace {

// Moves a sprite renderer's own fields through the serializers. One template lists the fields, and
// the read, swapped read, converting read, write and schema entry points run it with a kind object
// of their own, after the base class has handled its part. Reference remapping skips the template
// and touches only the sprite.
constexpr const char* kSpriteField = "sprite";
constexpr const char* kColorField = "color";
constexpr const char* kMirrorXField = "flipX";
constexpr const char* kMirrorYField = "flipY";

}  // namespace

// Serves reading, writing and schema building alike, so a field moved here moves in all of them at
// once, and streams written earlier no longer line up.
template <typename Kind>
void SpriteQuadRenderer::transferSpriteFields(Kind& kind) {
    kind.field(kSpriteField, sprite_);
    // Seeded from the members so that a write stores them, then copied back so that a read reaches
    // them; after a write the copy back changes nothing.
    ColorRGBAf color{color_[0], color_[1], color_[2], color_[3]};
    kind.field(kColorField, color);
    color_[0] = color.r;
    color_[1] = color.g;
    color_[2] = color.b;
    color_[3] = color.a;
    kind.align();
    kind.field(kMirrorXField, mirrorX_);
    kind.field(kMirrorYField, mirrorY_);
    kind.align();
}

void SpriteQuadRenderer::transferSafeRead(ConvertingReader& transfer) {
    RendererBase::transferSafeRead(transfer);
    ConvertingReadKind kind{transfer};
    transferSpriteFields(kind);
}

void SpriteQuadRenderer::transferReadSwapped(ArchiveReader& transfer) {
    RendererBase::transferReadSwapped(transfer);
    StreamReadKind<true> kind{transfer};
    transferSpriteFields(kind);
}

void SpriteQuadRenderer::transferSchema(SchemaTreeBuilder& transfer) {
    RendererBase::transferSchema(transfer);
    SchemaKind kind{transfer};
    transferSpriteFields(kind);
}

void SpriteQuadRenderer::transferRemap(ReferenceRemapper& transfer) {
    RendererBase::transferRemap(transfer);
    // Colour and mirror bytes hold no object references, so there is nothing else to remap.
    remapField(transfer, sprite_, 0);
}

void SpriteQuadRenderer::transferRead(ArchiveReader& transfer) {
    RendererBase::transferRead(transfer);
    StreamReadKind<false> kind{transfer};
    transferSpriteFields(kind);
}

void SpriteQuadRenderer::transferWrite(ArchiveWriter& transfer) {
    RendererBase::transferWrite(transfer);
    StreamWriteKind kind{transfer};
    transferSpriteFields(kind);
}

}  // namespace engine
