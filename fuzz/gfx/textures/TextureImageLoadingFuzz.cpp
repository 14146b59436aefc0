// Loads arbitrary bytes into a flat texture as PNG or JPEG data. Whatever the
// stream holds, the load must end without a crash, an out-of-bounds access or
// a library error escaping; then, as loadImage does before its upload, the
// mip chain is rebuilt from level 0 (block-compressed levels are left), and
// the texture's pixels are summed.
//
// Input: one mode byte (bits 0-1: compress mode 0, 1 or 2; bit 2: a
// mipmapped texture to load into), then the image bytes.
// Seeds: our own PNG and JPEG encodings of a small image, both cut short, and
// a 5 x 5 PNG compressed with mips.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/containers/DynamicArray.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/textures/FlatTexture.h"
#include "gfx/textures/TextureImageLoading.h"
#include "gfx/textures/images/ImageCodecs.h"
#include "gfx/textures/images/TextureFormat.h"
#include "support/FuzzSeeds.h"

using namespace engine;

namespace {

void addSeed(const std::string& name, uint8_t mode, const uint8_t* bytes, size_t size) {
    std::string seed(1, static_cast<char>(mode));
    seed.append(reinterpret_cast<const char*>(bytes), size);
    fuzz::addSeed(name.c_str(), seed);
}

}  // namespace

void writeFuzzSeeds() {
    std::vector<uint8_t> pixels(8 * 8 * 4);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 37);
    const ImageRef image(8, 8, 32, kTexFormatRGBA32, pixels.data());
    DynamicArray<uint8_t> png(kMemDefault);
    DynamicArray<uint8_t> jpeg(kMemDefault);
    encodeImageToPng(image, png);
    encodeImageToJpeg(image, jpeg, 75);
    for (uint8_t mode = 0; mode < 8; mode += 3) {
        addSeed("png-" + std::to_string(mode), mode, png.data(), static_cast<size_t>(png.size()));
        addSeed("jpeg-" + std::to_string(mode), mode, jpeg.data(), static_cast<size_t>(jpeg.size()));
    }
    // A side that is not a multiple of 4, compressed with mips: the texture's
    // chain (of the block-rounded size) is a level longer than the image's.
    DynamicArray<uint8_t> odd(kMemDefault);
    encodeImageToPng(ImageRef(5, 5, 32, kTexFormatRGBA32, pixels.data()), odd);
    addSeed("odd-size-mips", 6, odd.data(), static_cast<size_t>(odd.size()));
    addSeed("png-short", 0, png.data(), static_cast<size_t>(png.size()) / 2);
    addSeed("jpeg-short", 1, jpeg.data(), static_cast<size_t>(jpeg.size()) / 2);
}

namespace {

// The pixels the stream says it holds, as its decoder reads them from the
// header (0 when neither decoder opens it).
int64_t declaredPixels(const uint8_t* bytes, size_t size) {
    auto opened = [&](ImageDecoder& decoder) -> int64_t {
        ImageByteReader reader{bytes, size};
        decoder.setReader(&reader, &readFromImageByteReader);
        return decoder.failed != 0 ? 0 : int64_t{decoder.width} * decoder.height;
    };
    // The loader tries each decoder only on its format's first byte.
    if (size == 0) return 0;
    int64_t pixels = 0;
    if (bytes[0] == 0xFF) {
        JpegImageDecoder jpeg;
        pixels = opened(jpeg);
    }
    if (pixels == 0 && bytes[0] == 0x89) {
        PngImageDecoder png;
        pixels = opened(png);
    }
    return pixels;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    if (size == 0) return 0;
    // A few hundred bytes can declare an image of millions of pixels, whose
    // decoding and block compression take seconds under the fuzzer's
    // instrumentation without reaching anything a smaller one does not.
    if (declaredPixels(input + 1, size - 1) > (int64_t{1} << 18)) return 0;
    getGpuCaps()->textureFormatSupported[kTexFormatDXT5] = true;
    const uint8_t mode = input[0];
    FlatTexture texture(kMemDefault, 0);
    if ((mode & 4) != 0) texture.create(4, 4, kTexFormatRGBA32, kFlatTextureMips, 1, -1, nullptr);
    loadImageIntoTexture(input + 1, &texture, static_cast<int32_t>(size - 1), mode % 4 == 3 ? 0 : mode % 4, false);
    if (!isCompressedTextureFormat(texture.getFormat())) texture.rebuildMipmaps();
    uint32_t sum = 0;
    if (const TextureImageData* store = texture.imageData(); store != nullptr && store->hasBytes())
        for (uint32_t i = 0; i < store->byteSize(); ++i) sum += store->bytes()[i];
    (void)sum;
    return 0;
}
