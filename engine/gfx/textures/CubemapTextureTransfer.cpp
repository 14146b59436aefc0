// CubemapTexture's stored form: the flat texture's, then the source-texture
// references (a u32 count, each reference) and alignment to 4.

#include "gfx/textures/CubemapTexture.h"
#include "objects/serialize/ArchiveReader.h"
#include "objects/serialize/ArchiveWriter.h"
#include "objects/serialize/ContainerTransfers.h"
#include "objects/serialize/ConvertingReader.h"
#include "objects/serialize/ConvertingTransfers.h"
#include "objects/serialize/SchemaTransfers.h"
#include "objects/serialize/SchemaTreeBuilder.h"

namespace engine {

namespace {

// transferSchema and transferSafeRead share this name, so the described field and the one a
// converting read asks for cannot drift apart.
constexpr const char* kSourceTexturesField = "sourceTextures";

}  // namespace

// The order must match transferWrite step for step: no name is passed here, so a field moved in
// one of the two would be read from another field's bytes.
void CubemapTexture::transferRead(ArchiveReader& transfer) {
    FlatTexture::transferRead(transfer);
    readField<false>(transfer, sourceTextures_);
    transfer.align4();
}

void CubemapTexture::transferReadSwapped(ArchiveReader& transfer) {
    FlatTexture::transferReadSwapped(transfer);
    readField<true>(transfer, sourceTextures_);
    transfer.align4();
}

void CubemapTexture::transferWrite(ArchiveWriter& transfer) {
    FlatTexture::transferWrite(transfer);
    writeField(transfer, sourceTextures_);
    transfer.align4();
}

void CubemapTexture::transferSchema(SchemaTreeBuilder& transfer) {
    FlatTexture::transferSchema(transfer);
    schemaField(transfer, kSourceTexturesField, sourceTextures_, 0);
    // Mirrors the align4 that ends the plain reads and the write, so the described layout includes
    // the padding after the references.
    transfer.align();
}

// Passes the field's name instead of relying on its position, and has no alignment step.
void CubemapTexture::transferSafeRead(ConvertingReader& transfer) {
    FlatTexture::transferSafeRead(transfer);
    convertField(transfer, kSourceTexturesField, sourceTextures_);
}

void CubemapTexture::transferRemap(ReferenceRemapper& transfer) {
    FlatTexture::transferRemap(transfer);
    remapField(transfer, sourceTextures_, 0);
}

}  // namespace engine
