// CubemapArrayTexture's stored form, after the asset name: face size, cube
// count, format, mip count (i32 each), data size (u32), the sampler settings,
// the colour space (i32), the readable byte, alignment to 4, then the pixel
// block (a u32 count, the bytes, alignment to 4). The block's count wins over
// the stored data size.
//
// A read checks the fields against the block before keeping it: an unknown
// format, a negative or zero size or count, a mip count outside the face's
// chain, a block below what six faces per cube with their levels need, or a
// count past the stream's end is reported with the instance id and the block
// is dropped (the texture stays without pixels).

#include <cstring>

#include "core/containers/DynamicArray.h"
#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "core/text/Format.h"
#include "gfx/textures/CubemapArrayTexture.h"
#include "gfx/textures/FlatTexture.h"
#include "gfx/textures/SamplerSettings.h"
#include "gfx/textures/images/TextureSizes.h"
#include "objects/serialize/ArchiveReader.h"
#include "objects/serialize/ArchiveWriter.h"
#include "objects/serialize/ContainerTransfers.h"
#include "objects/serialize/ConvertingReader.h"
#include "objects/serialize/ConvertingTransfers.h"
#include "objects/serialize/SchemaTransfers.h"
#include "objects/serialize/SchemaTreeBuilder.h"

namespace engine {

namespace {

// These names matter to transferSchema and transferSafeRead, which hand them over with each field.
// readStored and transferWrite go by position alone, so a renamed constant affects only the schema
// and the converting read, while a changed order affects the plain ones. The face size goes by
// "width", as faces are square and no height is stored.
constexpr const char* kFaceSizeField = "width";
constexpr const char* kCubeCountField = "cubemapCount";
constexpr const char* kFormatField = "format";
constexpr const char* kMipCountField = "mipCount";
constexpr const char* kDataSizeField = "dataSize";
constexpr const char* kSamplerField = "textureSettings";
constexpr const char* kColorSpaceField = "colorSpace";
constexpr const char* kReadableField = "isReadable";
constexpr const char* kImageDataField = "imageData";

constexpr int32_t kFacesPerCube = 6;

}  // namespace

// Holds the stored integers until the whole record has been read, so that the sizes and format of
// a block still in memory are not changed field by field. The defaults describe a texture without
// cubes or pixels.
struct CubemapArrayTexture::StoredFields {
    int32_t faceSize = 0;
    int32_t cubeCount = 0;
    int32_t format = 5;
    int32_t mipCount = 1;
    uint32_t dataSize = 0;
};

// Shared end of both read paths: takes over the fields, then returns a block of `count` bytes for
// the caller to fill, or null. The checks run from cheap to costly, and each relies on the ones
// before it.
uint8_t* CubemapArrayTexture::replaceBlockFromStored(const StoredFields& fields, uint32_t count, uint32_t bytesLeft) {
    // The old block and GPU texture go first, so a rejected read leaves no earlier pixels under
    // the new sizes.
    unloadData();
    // The members take the stored values before any check, so they still show what was stored when
    // the pixels are dropped.
    faceSize_ = fields.faceSize;
    cubeCount_ = fields.cubeCount;
    format_ = fields.format;
    mipCount_ = fields.mipCount;
    // A 256-texel face gives 1/256 = 0.00390625 on both axes; a zero size gives 1 instead of
    // dividing by zero.
    setTexelSize(fields.faceSize != 0 ? 1.0f / static_cast<float>(fields.faceSize) : 1.0f,
                 fields.faceSize != 0 ? 1.0f / static_cast<float>(fields.faceSize) : 1.0f);
    if (fields.faceSize < 0 || fields.cubeCount < 0 || fields.mipCount < 0) {
        reportFault(formatString("Stored cube-map array has face size %d, %d cubes and %d mip levels; its pixels "
                                 "are dropped",
                                 fields.faceSize, fields.cubeCount, fields.mipCount)
                        .c_str());
        return nullptr;
    }
    // An empty block is a valid texture without pixels and ends here without a report. Negative
    // fields were tested earlier and are reported even then.
    if (count == 0) return nullptr;
    // The level and size calculations below need a known format and a side from 1 to
    // kMaxTextureSide, and the division for the face stride needs at least one cube.
    if (!isValidTextureFormat(fields.format) || fields.faceSize == 0 || fields.faceSize > kMaxTextureSide ||
        fields.cubeCount == 0) {
        reportFault(formatString("Stored cube-map array of %d cubes of %d-texel faces in format %d cannot describe "
                                 "its %u bytes; they are dropped",
                                 fields.cubeCount, fields.faceSize, fields.format, count)
                        .c_str());
        return nullptr;
    }
    // An 8-texel face has sides 8, 4, 2 and 1, so it may store one to four levels.
    const int32_t fullChain = mipLevelCount(fields.faceSize, fields.faceSize, 1);
    if (fields.mipCount < 1 || fields.mipCount > fullChain) {
        reportFault(formatString("Stored cube-map array of %d-texel faces has %d mip levels (at most %d); its "
                                 "pixels are dropped",
                                 fields.faceSize, fields.mipCount, fullChain)
                        .c_str());
        return nullptr;
    }
    // If one face with its levels takes 84 bytes, two cubes need 84 x 2 x 6 = 1008.
    const uint64_t needed = textureChainSize64(fields.faceSize, fields.faceSize, fields.format, fields.mipCount) *
                            static_cast<uint64_t>(fields.cubeCount) * kFacesPerCube;
    // Only a block that is too small is refused. A larger one is kept whole, and its extra bytes
    // go into the face stride computed at the end.
    if (needed > count) {
        reportFault(formatString("Stored cube-map array holds %u bytes, but %d cubes of %d-texel faces in format %d "
                                 "with %d mip levels need %llu; its pixels are dropped",
                                 count, fields.cubeCount, fields.faceSize, fields.format, fields.mipCount,
                                 static_cast<unsigned long long>(needed))
                        .c_str());
        return nullptr;
    }
    // Tested before the allocation, so a damaged count cannot ask for memory that the stream could
    // never fill.
    if (count > bytesLeft) {
        reportFault(formatString("Stored cube-map array claims %u bytes, but only %u are left to read; its pixels "
                                 "are dropped",
                                 count, bytesLeft)
                        .c_str());
        return nullptr;
    }
    auto* block = static_cast<uint8_t*>(memAllocate(count, 32, kMemTexture, 0, __FILE__, __LINE__));
    if (block == nullptr) return nullptr;
    // The members are set only once the allocation has succeeded; the bytes themselves are still
    // unwritten until the caller copies them in.
    pixels_ = block;
    dataSize_ = count;
    // The stride comes from the real count, not from the computed need: 1008 bytes for two cubes
    // give 1008 / 12 = 84 per face.
    faceBytes_ = count / (static_cast<uint64_t>(fields.cubeCount) * kFacesPerCube);
    return block;
}

// One body serves both byte orders. The reads must keep the sequence of transferWrite, since
// nothing in this form names a field.
template <bool Swapped>
void CubemapArrayTexture::readStored(ArchiveReader& transfer) {
    StoredFields fields;
    readField<Swapped>(transfer, fields.faceSize);
    readField<Swapped>(transfer, fields.cubeCount);
    readField<Swapped>(transfer, fields.format);
    readField<Swapped>(transfer, fields.mipCount);
    readField<Swapped>(transfer, fields.dataSize);
    readSamplerSettingsStreamed<Swapped>(samplerSettings_, transfer);
    readField<Swapped>(transfer, colorSpaceFlag_);
    readField<Swapped>(transfer, readable_);
    // The readable flag is a single byte, so the position may be off a 4-byte boundary: if the
    // flag ends at offset 41, the count starts at 44.
    transfer.align4();
    uint32_t count = 0;
    if constexpr (Swapped) {
        transfer.readWordSwapped(&count);
    } else {
        readField<false>(transfer, count);
    }
    // bytesLeft is asked after the count was read, so it covers only what follows the count.
    uint8_t* block = replaceBlockFromStored(fields, count, transfer.bytesLeft());
    transfer.readBytesAligned(count, block);
}

void CubemapArrayTexture::transferRead(ArchiveReader& transfer) {
    TextureBase::transferRead(transfer);
    readStored<false>(transfer);
}

void CubemapArrayTexture::transferReadSwapped(ArchiveReader& transfer) {
    TextureBase::transferReadSwapped(transfer);
    readStored<true>(transfer);
}

void CubemapArrayTexture::transferWrite(ArchiveWriter& transfer) {
    TextureBase::transferWrite(transfer);
    transfer.writeValue(faceSize_);
    transfer.writeValue(cubeCount_);
    transfer.writeValue(format_);
    transfer.writeValue(mipCount_);
    transfer.writeValue(dataSize_);
    writeSamplerSettings(samplerSettings_, transfer);
    transfer.writeValue(colorSpaceFlag_);
    transfer.writeValue(static_cast<uint8_t>(readable_ ? 1 : 0));
    transfer.align4();
    // The size goes out a second time as the block's own count, which is the value that readStored
    // allocates and reads by.
    transfer.writeWord(&dataSize_);
    transfer.writeBytesAligned(dataSize_, pixels_);
}

void CubemapArrayTexture::transferSchema(SchemaTreeBuilder& transfer) {
    TextureBase::transferSchema(transfer);
    // A default object supplies the field types here; the sampler, colour space and readable
    // entries use the live members. The sequence, with the alignment after the readable flag,
    // mirrors transferWrite.
    const StoredFields fields;
    schemaField(transfer, kFaceSizeField, fields.faceSize, 16);
    schemaField(transfer, kCubeCountField, fields.cubeCount, 16);
    schemaField(transfer, kFormatField, fields.format, 0);
    schemaField(transfer, kMipCountField, fields.mipCount, 16);
    schemaField(transfer, kDataSizeField, fields.dataSize, 16);
    SamplerSettingsField sampler{samplerSettings_};
    schemaField(transfer, kSamplerField, sampler, 0);
    schemaField(transfer, kColorSpaceField, colorSpaceFlag_, 0);
    schemaField(transfer, kReadableField, readable_, 0);
    transfer.align();
    // An empty array is enough to describe the block as a sequence of bytes.
    const DynamicArray<uint8_t> bytes(kMemScratch);
    schemaField(transfer, kImageDataField, bytes, 0);
}

void CubemapArrayTexture::transferSafeRead(ConvertingReader& transfer) {
    TextureBase::transferSafeRead(transfer);
    // Starts from the current members, so a field that the conversion leaves untouched keeps its
    // present value.
    StoredFields fields{faceSize_, cubeCount_, format_, mipCount_, dataSize_};
    convertField(transfer, kFaceSizeField, fields.faceSize);
    convertField(transfer, kCubeCountField, fields.cubeCount);
    convertField(transfer, kFormatField, fields.format);
    convertField(transfer, kMipCountField, fields.mipCount);
    convertField(transfer, kDataSizeField, fields.dataSize);
    SamplerSettingsField sampler{samplerSettings_};
    convertField(transfer, kSamplerField, sampler);
    convertField(transfer, kColorSpaceField, colorSpaceFlag_);
    convertField(transfer, kReadableField, readable_);
    DynamicArray<uint8_t> bytes(kMemScratch);
    convertField(transfer, kImageDataField, bytes);
    const uint32_t count = static_cast<uint32_t>(bytes.size());
    // The bytes are already in the scratch array, so the same count serves as bytes left and that
    // check cannot fail. Until this method returns, the scratch copy and the new block exist side
    // by side.
    if (uint8_t* block = replaceBlockFromStored(fields, count, count)) std::memcpy(block, bytes.data(), count);
}

}  // namespace engine
