// FlatTexture's stored form (version 2), after the asset name: width, height,
// image size, format, mip count (i32 each), readable (one byte, alignment to
// 4), image count, dimension kind, the sampler settings (four i32), usage mode,
// colour space, the image data (a u32 count, the bytes, alignment to 4) and
// the streamed-data record. Version 1 stored a has-mips bool instead of the
// mip count. Every size is written from the pixel store.
//
// A read never trusts the stored sizes. The store a record asks for is tied to
// its sides, format, levels and images: sides outside 0..16384, negative
// sizes, more images than a cube map's six faces, an unknown format, a mip
// count outside the chain that creation can give the sides, an image size
// outside what the sides, format and levels hold, or a data count that is not
// image size x image count (or more than the stream holds) is reported with
// the texture's instance id. A refused record is read past and leaves an empty
// texture, as a texture without a store reads and writes: no sizes, no
// pixels, no streamed data. Only all-zero sizes are that empty record. A
// crunched stream's length is its image size, which only stored bytes can
// give: a crunched record without bytes gets a store of sizes only.

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "core/containers/DynamicArray.h"
#include "core/log/Report.h"
#include "core/services/ProcessorFeatures.h"
#include "core/text/Format.h"
#include "gfx/textures/CubemapTexture.h"
#include "gfx/textures/FlatTexture.h"
#include "gfx/textures/SamplerSettings.h"
#include "gfx/textures/images/TextureFormat.h"
#include "gfx/textures/images/TextureSizes.h"
#include "objects/serialize/ArchiveFlags.h"
#include "objects/serialize/ArchiveReader.h"
#include "objects/serialize/ArchiveWriter.h"
#include "objects/serialize/ByteSwap.h"
#include "objects/serialize/ContainerTransfers.h"
#include "objects/serialize/ConvertingReader.h"
#include "objects/serialize/ConvertingTransfers.h"
#include "objects/serialize/SchemaTransfers.h"
#include "objects/serialize/SchemaTreeBuilder.h"

namespace engine {

namespace {

constexpr int32_t kStoredVersion = 2;
// Keep the pixel bytes even when the stored count is 0.
constexpr uint32_t kArchiveKeepPixelData = 0x1000000;

// Shared with the other texture classes.
constexpr const char* kWidthField = "width";
constexpr const char* kHeightField = "height";
constexpr const char* kMipCountField = "mipCount";
constexpr const char* kReadableField = "isReadable";
constexpr const char* kSamplerField = "textureSettings";
constexpr const char* kColorSpaceField = "colorSpace";
constexpr const char* kImageDataField = "imageData";
// The flat texture's own.
constexpr const char* kImageSizeField = "completeImageSize";
constexpr const char* kFormatField = "textureFormat";
constexpr const char* kImageCountField = "imageCount";
constexpr const char* kDimensionField = "textureDimension";
constexpr const char* kUsageModeField = "usageMode";
constexpr const char* kStreamedDataField = "streamData";
// Version 1.
constexpr const char* kHasMipsField = "hasMipMap";

bool isPowerOfTwoSide(int32_t value) { return value > 0 && (value & (value - 1)) == 0; }

// The most levels a stored chain names: creation counts them on the
// device-rounded sides (up to the format's block, then to a power of two
// where the device needs one), which can be more than the sides' own chain.
int32_t storedChainLimit(int32_t width, int32_t height, int32_t format) {
    const int32_t block = formatBlockSize(format);
    const auto rounded = [block](int32_t side) {
        return static_cast<int32_t>(std::bit_ceil(static_cast<uint32_t>((side + block - 1) / block * block)));
    };
    return mipLevelCount(rounded(width), rounded(height), 1);
}

// The bytes of the value a format's pixel bytes swap by; 0 for formats read as they are.
uint32_t pixelSwapUnit(int32_t format) {
    if (format == 2 || format == 7 || format == 13) return 2;
    if (format == 6) return 4;
    return 0;
}

// Reverses the bytes of every `Unit`-byte value in the first `count` bytes
// (whole values); sixteen bytes at a time where the processor has SSE2 (every
// x86-64 one).
template <uint32_t Unit>
void reverseUnits(uint8_t* bytes, uint32_t count) {
    static_assert(Unit == 2 || Unit == 4, "16- and 32-bit values");
    uint32_t at = 0;
#if defined(__SSE2__)
    for (; at + 16 <= count; at += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
        // The two bytes of every 16-bit unit, then (for 32-bit values) the two halves of every value.
        v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
        if constexpr (Unit == 4) v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xB1), 0xB1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + at), v);
    }
#endif
    for (; at + Unit <= count; at += Unit) {
        if constexpr (Unit == 2) {
            uint16_t value;
            std::memcpy(&value, bytes + at, 2);
            value = swapBytes16(value);
            std::memcpy(bytes + at, &value, 2);
        } else {
            uint32_t value;
            std::memcpy(&value, bytes + at, 4);
            value = swapBytes32(value);
            std::memcpy(bytes + at, &value, 4);
        }
    }
}

#if defined(__x86_64__) || defined(__i386__)
// Thirty-two bytes at a time with one byte shuffle, on processors with AVX2.
template <uint32_t Unit>
__attribute__((target("avx2"))) void reverseUnitsAvx2(uint8_t* bytes, uint32_t count) {
    const __m256i order = Unit == 2 ? _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1, 0, 3,
                                                       2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14)
                                    : _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3, 2, 1,
                                                       0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
    uint32_t at = 0;
    for (; at + 32 <= count; at += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + at));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(bytes + at), _mm256_shuffle_epi8(v, order));
    }
    reverseUnits<Unit>(bytes + at, count - at);
}
#endif

// `unit` is 2 or 4.
void reverseUnits(uint8_t* bytes, uint32_t count, uint32_t unit) {
#if defined(__x86_64__) || defined(__i386__)
    if (processorFeatures().avx2) {
        if (unit == 2) {
            reverseUnitsAvx2<2>(bytes, count);
        } else {
            reverseUnitsAvx2<4>(bytes, count);
        }
        return;
    }
#endif
    if (unit == 2) {
        reverseUnits<2>(bytes, count);
    } else {
        reverseUnits<4>(bytes, count);
    }
}

// Reads `count` bytes as readBulk does and reverses every `unit`-byte value
// in them. The bytes go in chunks small enough to stay in the processor's
// cache from the copy to the swap, so the pixels cross memory once; whole
// pages still come through the source's direct read. Bytes after the last
// whole value are left as they are.
void readBytesSwappingUnits(PagedStream& stream, uint8_t* destination, uint32_t count, uint32_t unit) {
    constexpr uint32_t kChunk = 512u << 10;  // whole values of either size
    for (uint32_t done = 0; done < count;) {
        const uint32_t part = std::min(count - done, kChunk);
        stream.readBulk(destination + done, part);
        reverseUnits(destination + done, part / unit * unit, unit);
        done += part;
    }
}

}  // namespace

void swapPixelBytesForFormat(int32_t format, void* data, uint32_t byteCount) {
    const uint32_t unit = pixelSwapUnit(format);
    if (unit == 0) return;
    reverseUnits(static_cast<uint8_t*>(data), byteCount / unit * unit, unit);
}

struct FlatTexture::StoredSizes {
    int32_t width = 0;
    int32_t height = 0;
    int32_t imageSize = 0;
    int32_t format = 0;
    int32_t mipCount = 1;
    int32_t imageCount = 0;
};

FlatTexture::StoredRead FlatTexture::rebuildFromStored(const StoredSizes& stored, uint32_t dataCount, bool allocate,
                                                      uint32_t bytesLeft) {
    StoredSizes sizes = stored;
    bool sound = true;
    const auto refuse = [&](const StdString& text) {
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, getInstanceId());
        sizes = StoredSizes{};
        sound = false;
    };
    // What a texture without a store writes: no sides, format, sizes or bytes.
    const bool empty = sizes.width == 0 && sizes.height == 0 && sizes.format == 0 && sizes.imageSize == 0 &&
                       sizes.imageCount == 0 && dataCount == 0;
    const bool crunched = isCrunchedFormat(sizes.format);
    if (sizes.width < 0 || sizes.height < 0 || sizes.width > kMaxTextureSide || sizes.height > kMaxTextureSide ||
        sizes.imageSize < 0 || sizes.imageCount < 0 || sizes.imageCount > kCubeFaceCount ||
        (!empty && !isKnownTextureFormat(sizes.format))) {
        refuse(formatString("Stored texture has sides %dx%d, image size %d, %d images and format %d, which cannot "
                            "describe pixel data; it is read as an empty texture",
                            sizes.width, sizes.height, sizes.imageSize, sizes.imageCount, sizes.format));
    } else {
        const int32_t ownChain = mipLevelCount(sizes.width, sizes.height, 1);
        const int32_t chainLimit = storedChainLimit(sizes.width, sizes.height, sizes.format);
        const bool mipsFit = sizes.mipCount >= 1 && sizes.mipCount <= chainLimit;
        // Creation sizes an image for its levels, or for the sides' whole chain when asked for mips.
        const uint64_t needed =
            mipsFit ? textureChainSize64(sizes.width, sizes.height, sizes.format, sizes.mipCount) : 0;
        const uint64_t largest =
            mipsFit ? textureChainSize64(sizes.width, sizes.height, sizes.format, std::max(sizes.mipCount, ownChain))
                    : 0;
        const uint64_t total = static_cast<uint64_t>(sizes.imageSize) * static_cast<uint32_t>(sizes.imageCount);
        if (!mipsFit) {
            refuse(formatString("Stored texture of %dx%d has %d mip levels (at most %d); it is read as an empty "
                                "texture",
                                sizes.width, sizes.height, sizes.mipCount, chainLimit));
        } else if (!crunched && (static_cast<uint64_t>(sizes.imageSize) < needed ||
                                 static_cast<uint64_t>(sizes.imageSize) > largest)) {
            refuse(formatString("Stored texture image size %d is outside the %llu to %llu bytes its %dx%d format %d "
                                "with %d mips hold; it is read as an empty texture",
                                sizes.imageSize, static_cast<unsigned long long>(needed),
                                static_cast<unsigned long long>(largest), sizes.width, sizes.height, sizes.format,
                                sizes.mipCount));
        } else if (total + static_cast<uint32_t>(empty ? 0 : pixelStorePadding(sizes.format)) > 0x7FFFFFFFu) {
            refuse(formatString("Stored texture needs %llu bytes; it is read as an empty texture",
                                static_cast<unsigned long long>(total)));
        } else if (dataCount != 0 && dataCount != total) {
            refuse(formatString("Stored texture data holds %u bytes, but image size %d x %d images is %llu; it is "
                                "read as an empty texture",
                                dataCount, sizes.imageSize, sizes.imageCount, static_cast<unsigned long long>(total)));
        } else if (dataCount > bytesLeft) {
            refuse(formatString("Stored texture data claims %u bytes, but only %u are left to read; it is read as "
                                "an empty texture",
                                dataCount, bytesLeft));
        }
    }
    if (crunched && dataCount == 0) allocate = false;

    dataWidth_ = sizes.width;
    dataHeight_ = sizes.height;
    requestedFormat_ = sizes.format;
    const bool mips = sizes.mipCount > 1;
    deviceWidth_ = roundTextureSizeForDevice(sizes.width, mips, sizes.format);
    deviceHeight_ = roundTextureSizeForDevice(sizes.height, mips, sizes.format);
    mipCount_ = sizes.mipCount;
    setImageData(nullptr);
    releaseGpuTextures();
    setImageData(TextureImageData::create(storeLabel(), sizes.width, sizes.height, sizes.format, sizes.imageSize,
                                          sizes.imageCount, sizes.mipCount, true, sound && allocate));
    setTexelSize(deviceWidth_ > 0 ? 1.0f / static_cast<float>(deviceWidth_) : 1.0f,
                 deviceHeight_ > 0 ? 1.0f / static_cast<float>(deviceHeight_) : 1.0f);
    isPowerOfTwo_ = isPowerOfTwoSide(dataWidth_) && isPowerOfTwoSide(dataHeight_);
    if (!sound) return StoredRead::refused;
    return imageData()->hasBytes() ? StoredRead::withBytes : StoredRead::sizesOnly;
}

template <bool Swapped>
void FlatTexture::readStored(ArchiveReader& transfer) {
    unshareImageData();
    StoredSizes stored;
    readField<Swapped>(transfer, stored.width);
    readField<Swapped>(transfer, stored.height);
    readField<Swapped>(transfer, stored.imageSize);
    readField<Swapped>(transfer, stored.format);
    readField<Swapped>(transfer, stored.mipCount);
    readField<Swapped>(transfer, readable_);
    transfer.align4();
    readField<Swapped>(transfer, stored.imageCount);
    readField<Swapped>(transfer, dimensionKind_);
    readSamplerSettingsStreamed<Swapped>(samplerSettings_, transfer);
    readField<Swapped>(transfer, usageMode_);
    readField<Swapped>(transfer, colorSpaceFlag_);
    uint32_t count = 0;
    readField<Swapped>(transfer, count);
    const bool allocate = count != 0 || readable_ || (transfer.flags & kArchiveKeepPixelData) != 0;
    const StoredRead read = rebuildFromStored(stored, count, allocate, transfer.bytesLeft());
    if (read == StoredRead::withBytes && count != 0) {
        TextureImageData* store = imageData();
        const uint32_t unit = Swapped || (transfer.flags & kArchiveSwapped) != 0 ? pixelSwapUnit(store->format) : 0;
        if (unit != 0) {
            readBytesSwappingUnits(transfer.stream, store->bytes(), count, unit);
            transfer.align4();
        } else {
            transfer.readBytesAligned(count, store->bytes());
        }
    } else {
        transfer.readBytesAligned(count, nullptr);
    }
    readField<Swapped>(transfer, streamedData_);
    // Where a refused record's pixels lie is no texture's either.
    if (read == StoredRead::refused) streamedData_ = StreamedDataInfo{};
}

void FlatTexture::transferRead(ArchiveReader& transfer) {
    TextureBase::transferRead(transfer);
    readStored<false>(transfer);
}

void FlatTexture::transferReadSwapped(ArchiveReader& transfer) {
    TextureBase::transferReadSwapped(transfer);
    readStored<true>(transfer);
}

void FlatTexture::transferWrite(ArchiveWriter& transfer) {
    TextureBase::transferWrite(transfer);
    unshareImageData();
    const TextureImageData* store = imageData();
    StoredSizes sizes;
    if (store != nullptr)
        sizes = {store->width, store->height, store->imageSize, store->format, store->mipCount, store->imageCount};
    transfer.writeValue(sizes.width);
    transfer.writeValue(sizes.height);
    transfer.writeValue(sizes.imageSize);
    transfer.writeValue(sizes.format);
    transfer.writeValue(sizes.mipCount);
    transfer.writeValue(static_cast<uint8_t>(readable_ ? 1 : 0));
    transfer.align4();
    transfer.writeValue(sizes.imageCount);
    transfer.writeValue(dimensionKind_);
    writeSamplerSettings(samplerSettings_, transfer);
    transfer.writeValue(usageMode_);
    transfer.writeValue(colorSpaceFlag_);
    const uint32_t count = store != nullptr && store->hasBytes() ? store->dataSize() : 0;
    transfer.writeValue(count);
    if (count != 0) transfer.writeBytes(count, store->bytes());
    transfer.align4();
    writeField(transfer, streamedData_);
}

void FlatTexture::transferSchema(SchemaTreeBuilder& transfer) {
    TextureBase::transferSchema(transfer);
    unshareImageData();
    transfer.setVersion(kStoredVersion);
    const StoredSizes sizes;
    schemaField(transfer, kWidthField, sizes.width, 16);
    schemaField(transfer, kHeightField, sizes.height, 16);
    schemaField(transfer, kImageSizeField, sizes.imageSize, 16);
    schemaField(transfer, kFormatField, sizes.format, 1);
    schemaField(transfer, kMipCountField, sizes.mipCount, 16);
    schemaField(transfer, kReadableField, readable_, 0);
    transfer.align();
    schemaField(transfer, kImageCountField, sizes.imageCount, 16);
    schemaField(transfer, kDimensionField, dimensionKind_, 1);
    SamplerSettingsField sampler{samplerSettings_};
    schemaField(transfer, kSamplerField, sampler, 0);
    schemaField(transfer, kUsageModeField, usageMode_, 0);
    schemaField(transfer, kColorSpaceField, colorSpaceFlag_, 0);
    const DynamicArray<uint8_t> bytes(kMemScratch);
    schemaField(transfer, kImageDataField, bytes, 1);
    schemaField(transfer, kStreamedDataField, streamedData_, 0);
}

void FlatTexture::transferSafeRead(ConvertingReader& transfer) {
    TextureBase::transferSafeRead(transfer);
    unshareImageData();
    transfer.setVersion(kStoredVersion);
    const TextureImageData* store = imageData();
    StoredSizes stored;
    stored.width = dataWidth_;
    stored.height = dataHeight_;
    stored.format = requestedFormat_;
    stored.mipCount = mipCount_;
    if (store != nullptr) {
        stored.imageSize = store->imageSize;
        stored.imageCount = store->imageCount;
        stored.format = store->format;
    }
    convertField(transfer, kWidthField, stored.width);
    convertField(transfer, kHeightField, stored.height);
    convertField(transfer, kImageSizeField, stored.imageSize);
    convertField(transfer, kFormatField, stored.format);
    if (transfer.versionAtLeast(1)) {
        bool hasMips = stored.mipCount > 1;
        convertField(transfer, kHasMipsField, hasMips);
        stored.mipCount = hasMips ? mipLevelCount(roundTextureSizeForDevice(stored.width, true, stored.format),
                                                  roundTextureSizeForDevice(stored.height, true, stored.format), 1)
                                  : 1;
    } else {
        convertField(transfer, kMipCountField, stored.mipCount);
    }
    convertField(transfer, kReadableField, readable_);
    convertField(transfer, kImageCountField, stored.imageCount);
    convertField(transfer, kDimensionField, dimensionKind_);
    SamplerSettingsField sampler{samplerSettings_};
    convertField(transfer, kSamplerField, sampler);
    convertField(transfer, kUsageModeField, usageMode_);
    convertField(transfer, kColorSpaceField, colorSpaceFlag_);
    DynamicArray<uint8_t> bytes(kMemScratch);
    convertField(transfer, kImageDataField, bytes);
    const uint32_t count = static_cast<uint32_t>(bytes.size());
    const bool allocate = count != 0 || readable_ || (transfer.flags & kArchiveKeepPixelData) != 0;
    const StoredRead read = rebuildFromStored(stored, count, allocate, count);
    if (read == StoredRead::withBytes && count != 0) {
        TextureImageData* built = imageData();
        std::copy(bytes.begin(), bytes.end(), built->bytes());
        if ((transfer.flags & kArchiveSwapped) != 0) swapPixelBytesForFormat(built->format, built->bytes(), count);
    }
    convertField(transfer, kStreamedDataField, streamedData_);
    if (read == StoredRead::refused) streamedData_ = StreamedDataInfo{};
}

void FlatTexture::transferRemap(ReferenceRemapper& transfer) {
    TextureBase::transferRemap(transfer);
    unshareImageData();
}

}  // namespace engine
