// RenderTargetTexture's stored form, after the asset name: width, height,
// sample count, depth mode, colour format (i32 each), the mip-chain,
// automatic-mip and sRGB flags (one byte each), alignment to 4, then the
// sampler settings. The dimension, the volume depth and the other flags are
// not stored.

#include "gfx/textures/SamplerSettings.h"
#include "gfx/textures/targets/RenderTargetTexture.h"
#include "objects/serialize/ArchiveReader.h"
#include "objects/serialize/ArchiveWriter.h"
#include "objects/serialize/ContainerTransfers.h"
#include "objects/serialize/ConvertingReader.h"
#include "objects/serialize/ConvertingTransfers.h"
#include "objects/serialize/SchemaTransfers.h"
#include "objects/serialize/SchemaTreeBuilder.h"

namespace engine {

namespace {

// Carries a render texture's descriptor and sampler settings through five transfers: plain read,
// byte-swapped read, write, schema building and converting read. Each runs the TextureBase step
// first, then handles the same values in the same order. The streamed reads and the write pass no
// names, so their order, value sizes and alignment must agree with each other. The names below
// serve the schema and the converting read, which must spell them alike, so both take them from
// here.
constexpr const char* kWidthField = "width";
constexpr const char* kHeightField = "height";
constexpr const char* kAntiAliasingField = "antiAliasing";
constexpr const char* kDepthModeField = "depthFormat";
constexpr const char* kColorFormatField = "colorFormat";
constexpr const char* kMipChainField = "mipMap";
constexpr const char* kAutoMipsField = "generateMips";
constexpr const char* kSrgbField = "sRGB";
constexpr const char* kSamplerField = "textureSettings";

}  // namespace

// One body serves both byte orders, so the two streamed reads cannot drift apart. Values go
// straight into the fields, not through the setters and their check for existing surfaces.
template <bool Swapped>
void RenderTargetTexture::readStored(ArchiveReader& transfer) {
    readField<Swapped>(transfer, width_);
    readField<Swapped>(transfer, height_);
    readField<Swapped>(transfer, antiAliasing_);
    // Depth mode comes before colour format, the reverse of the members' declaration order. Both
    // are four bytes, so swapping them here alone would shift nothing, yet a stored depth 2 and
    // colour 7 would load as depth 7 and colour 2.
    readField<Swapped>(transfer, depthMode_);
    readField<Swapped>(transfer, colorFormat_);
    readField<Swapped>(transfer, mipChain_);
    readField<Swapped>(transfer, autoGenerateMips_);
    readField<Swapped>(transfer, srgbConversion_);
    transfer.align4();
    readSamplerSettingsStreamed<Swapped>(samplerSettings_, transfer);
}

void RenderTargetTexture::transferRead(ArchiveReader& transfer) {
    TextureBase::transferRead(transfer);
    readStored<false>(transfer);
}

// The base part must be read swapped too, and first: width starts where it stops.
void RenderTargetTexture::transferReadSwapped(ArchiveReader& transfer) {
    TextureBase::transferReadSwapped(transfer);
    readStored<true>(transfer);
}

void RenderTargetTexture::transferWrite(ArchiveWriter& transfer) {
    TextureBase::transferWrite(transfer);
    transfer.writeValue(width_);
    transfer.writeValue(height_);
    transfer.writeValue(antiAliasing_);
    transfer.writeValue(depthMode_);
    transfer.writeValue(colorFormat_);
    // Writing an explicit 0 or 1 as uint8_t fixes the stored flag at one byte, whatever the size
    // of bool.
    transfer.writeValue(static_cast<uint8_t>(mipChain_ ? 1 : 0));
    transfer.writeValue(static_cast<uint8_t>(autoGenerateMips_ ? 1 : 0));
    transfer.writeValue(static_cast<uint8_t>(srgbConversion_ ? 1 : 0));
    // Five four-byte values and three flags make 23 bytes; from an aligned start, one byte of
    // padding brings the sampler settings to 24.
    transfer.align4();
    writeSamplerSettings(samplerSettings_, transfer);
}

void RenderTargetTexture::transferSchema(SchemaTreeBuilder& transfer) {
    TextureBase::transferSchema(transfer);
    schemaField(transfer, kWidthField, width_, 0);
    schemaField(transfer, kHeightField, height_, 0);
    schemaField(transfer, kAntiAliasingField, antiAliasing_, 0);
    schemaField(transfer, kDepthModeField, depthMode_, 0);
    schemaField(transfer, kColorFormatField, colorFormat_, 0);
    schemaField(transfer, kMipChainField, mipChain_, 0);
    schemaField(transfer, kAutoMipsField, autoGenerateMips_, 0);
    schemaField(transfer, kSrgbField, srgbConversion_, 0);
    // Matches the alignment after the flags in the streamed forms.
    transfer.align();
    SamplerSettingsField sampler{samplerSettings_};
    schemaField(transfer, kSamplerField, sampler, 0);
}

// Fields are requested by name, so no alignment step is needed here.
void RenderTargetTexture::transferSafeRead(ConvertingReader& transfer) {
    TextureBase::transferSafeRead(transfer);
    convertField(transfer, kWidthField, width_);
    convertField(transfer, kHeightField, height_);
    convertField(transfer, kAntiAliasingField, antiAliasing_);
    convertField(transfer, kDepthModeField, depthMode_);
    convertField(transfer, kColorFormatField, colorFormat_);
    convertField(transfer, kMipChainField, mipChain_);
    convertField(transfer, kAutoMipsField, autoGenerateMips_);
    convertField(transfer, kSrgbField, srgbConversion_);
    SamplerSettingsField sampler{samplerSettings_};
    convertField(transfer, kSamplerField, sampler);
}

}  // namespace engine
