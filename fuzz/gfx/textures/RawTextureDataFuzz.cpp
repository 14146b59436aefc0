// Loads arbitrary bytes into a flat texture as its raw pixel data, as a
// script's raw-data load does, then reads the texture back every way a script
// can: each level as 32-bit colours (block formats and crunched data decoded
// in software), level 0 as a float block, single and bilinear pixels. A load
// must copy exactly the store's bytes, or refuse and leave the store as it
// was; no read may touch memory outside the store or its own buffer.
//
// Input: width (1 byte, 1..64), height (1..64), format index into kFormats,
// flags (bit 0: a mip chain), then the raw bytes.
// Seeds: the raw data of textures our own writers filled: plain formats from
// 32-bit pixels, DXT1 and DXT5 from the engine's block compressor, each also cut short.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gfx/device/GpuCaps.h"
#include "gfx/textures/FlatTexture.h"
#include "gfx/textures/TextureImageData.h"
#include "gfx/textures/images/TextureFormat.h"
#include "support/FuzzSeeds.h"

using namespace engine;

namespace {

constexpr int32_t kFormats[] = {kTexFormatAlpha8,
                                kTexFormatARGB4444,
                                kTexFormatRGB24,
                                kTexFormatRGBA32,
                                kTexFormatARGB32,
                                kTexFormatRGB565,
                                kTexFormatR16,
                                kTexFormatDXT1,
                                kTexFormatDXT3,
                                kTexFormatDXT5,
                                kTexFormatRGBA4444,
                                kTexFormatBGRA32,
                                kTexFormatRHalf,
                                kTexFormatRGBAHalf,
                                kTexFormatRFloat,
                                kTexFormatRGBAFloat,
                                kTexFormatBC6H,
                                kTexFormatBC7,
                                kTexFormatBC4,
                                kTexFormatBC5,
                                28,
                                29};
constexpr int32_t kFormatCount = int32_t(sizeof kFormats / sizeof kFormats[0]);
constexpr int32_t kHeaderBytes = 4;

void allowEveryFormat() {
    for (bool& supported : getGpuCaps()->textureFormatSupported)
        supported = true;
}

std::string header(int32_t width, int32_t height, int32_t formatIndex, bool mips) {
    return std::string{char(width), char(height), char(formatIndex), char(mips ? 1 : 0)};
}

int32_t formatIndexOf(int32_t format) {
    for (int32_t i = 0; i < kFormatCount; ++i)
        if (kFormats[i] == format) return i;
    return 0;
}

// The raw data of a texture of the format whose pixels our writers made.
std::string rawDataOf(int32_t width, int32_t height, int32_t format, bool mips) {
    const bool compress = format == kTexFormatDXT1 || format == kTexFormatDXT5;
    FlatTexture texture(kMemDefault, 0);
    texture.create(width, height, compress ? kTexFormatRGBA32 : format, mips ? kFlatTextureMips : 0, 1, -1, nullptr);
    std::vector<Color32> pixels(size_t(width) * size_t(height));
    for (size_t i = 0; i < pixels.size(); ++i) {
        // Opaque for DXT1 (the compressor keeps DXT5 for alpha).
        const uint8_t alpha = format == kTexFormatDXT1 ? 255 : uint8_t(i * 5);
        pixels[i] = Color32{uint8_t(i * 37), uint8_t(i * 11), uint8_t(255 - i), alpha};
    }
    texture.writePixelsRgba32(0, pixels.data(), int32_t(pixels.size()));
    if (mips) texture.rebuildMipmaps();
    if (compress) texture.compress(true);
    const TextureImageData* store = texture.imageData();
    if (store == nullptr || !store->hasBytes()) return {};
    return std::string(reinterpret_cast<const char*>(store->bytes()), store->dataSize());
}

}  // namespace

void writeFuzzSeeds() {
    allowEveryFormat();
    struct Seed {
        int32_t width, height, format;
        bool mips;
    };
    const Seed seeds[] = {{8, 8, kTexFormatRGBA32, false},   {5, 3, kTexFormatRGB24, true},
                          {8, 4, kTexFormatRGBAHalf, false}, {4, 4, kTexFormatRGBAFloat, true},
                          {16, 8, kTexFormatDXT1, true},     {8, 8, kTexFormatDXT5, false}};
    for (const Seed& s : seeds) {
        const std::string raw = rawDataOf(s.width, s.height, s.format, s.mips);
        const std::string name = std::to_string(s.format) + "-" + std::to_string(s.width) + "x" +
                                 std::to_string(s.height) + (s.mips ? "-mips" : "");
        const std::string head = header(s.width, s.height, formatIndexOf(s.format), s.mips);
        engine::fuzz::addSeed(name.c_str(), head + raw);
        engine::fuzz::addSeed((name + "-short").c_str(), head + raw.substr(0, raw.size() / 2));
    }
    // Crunched data: the 8 x 8 DXT1 bytes offered as a crunched stream.
    engine::fuzz::addSeed("crunched-from-dxt1",
                          header(8, 8, formatIndexOf(28), false) + rawDataOf(8, 8, kTexFormatDXT1, false));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    if (size < size_t(kHeaderBytes)) return 0;
    allowEveryFormat();
    const int32_t width = 1 + input[0] % 64;
    const int32_t height = 1 + input[1] % 64;
    const int32_t format = kFormats[input[2] % kFormatCount];
    const bool mips = (input[3] & 1) != 0;
    const uint8_t* bytes = input + kHeaderBytes;
    const int32_t count = int32_t(size - size_t(kHeaderBytes));

    FlatTexture texture(kMemDefault, 0);
    if (!texture.create(width, height, format, mips ? kFlatTextureMips : 0, 1, -1, nullptr)) return 0;
    const TextureImageData* before = texture.imageData();
    const std::vector<uint8_t> kept = before != nullptr && before->hasBytes()
                                          ? std::vector<uint8_t>(before->bytes(), before->bytes() + before->dataSize())
                                          : std::vector<uint8_t>();
    const bool loaded = texture.loadRawTextureData(count > 0 ? bytes : nullptr, count);
    const TextureImageData* store = texture.imageData();
    if (loaded) {
        ENGINE_FUZZ_CHECK(store != nullptr && store->hasBytes());
        ENGINE_FUZZ_CHECK(int64_t(store->imageSize) <= int64_t(count));
        ENGINE_FUZZ_CHECK(std::memcmp(store->bytes(), bytes, size_t(store->imageSize)) == 0);
    } else if (format != 28 && format != 29) {
        // Refused: the store is the one it was (crunched formats re-create theirs first).
        ENGINE_FUZZ_CHECK(store != nullptr && store->hasBytes() && store->dataSize() == kept.size());
        ENGINE_FUZZ_CHECK(std::memcmp(store->bytes(), kept.data(), kept.size()) == 0);
    }
    if (store == nullptr || !store->hasBytes()) return 0;

    const int32_t side = formatMinimumDimension(texture.getFormat());
    for (int32_t mip = 0; mip < store->mipCount; ++mip) {
        const int32_t w = std::max(store->width >> mip, side);
        const int32_t h = std::max(store->height >> mip, side);
        std::vector<Color32> out(size_t(w) * size_t(h));
        texture.readPixelsRgba32(mip, out.data(), int32_t(out.size()));
    }
    std::vector<ColorF> block(size_t(store->width) * size_t(store->height));
    texture.getPixelsBlock(0, 0, store->width, store->height, 0, block.data(), 0);
    volatile float sink =
        texture.getPixel(0, store->width - 1, store->height - 1).r + texture.getPixelBilinear(0, 0.37f, 0.81f).g;
    (void)sink;
    return 0;
}
