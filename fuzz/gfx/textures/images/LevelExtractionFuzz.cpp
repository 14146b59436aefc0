// Level extraction from stored data of any format, size, level count and image
// index into a destination of any size, format and blit mode. The stored data
// is as long as the view says (the input's bytes, zero-padded), so every read
// of a level must stay inside it.
//
// Input: source format byte, destination format byte, width, height (mod 64,
// plus 1), mip count byte, image count byte, image index byte, destination
// width and height (mod 64, plus 1), mode byte (bit 2: fit), then the data.

#include <algorithm>
#include <cstring>
#include <vector>

#include "gfx/textures/images/LevelExtraction.h"
#include "gfx/textures/images/TextureFormat.h"
#include "gfx/textures/images/TextureSizes.h"
#include "support/FuzzSeeds.h"

using namespace engine;
using engine::fuzz::FuzzInput;
using engine::fuzz::SeedBytes;

namespace {

constexpr int32_t kSourceFormats[] = {1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 16, 17,
                                      18, 19, 20, 23, 24, 25, 26, 27, 28, 29, 34, 48, 1000};
constexpr int32_t kDestinationFormats[] = {1, 3, 4, 5, 7, 14, 17, 20};
constexpr size_t kSourceCount = sizeof(kSourceFormats) / sizeof(kSourceFormats[0]);
constexpr size_t kDestinationCount = sizeof(kDestinationFormats) / sizeof(kDestinationFormats[0]);

SeedBytes header(uint8_t source, uint8_t destination, uint8_t width, uint8_t height, uint8_t mips, uint8_t mode) {
    SeedBytes seed;
    seed.u8(source).u8(destination).u8(width).u8(height).u8(mips).u8(0).u8(0).u8(15).u8(15).u8(mode);
    return seed;
}

}  // namespace

void writeFuzzSeeds() {
    header(10, 2, 63, 63, 6, 4).bytes(std::string(64, '\x55')).save("dxt5-fit");
    header(3, 4, 2, 2, 1, 0).bytes("abcdefghijklmnopqrstuvwxyz0123").save("rgba-3x3-edges");
    header(20, 6, 31, 7, 3, 3).bytes(std::string(32, '\x3C')).save("bc6h-resample");
    header(0, 1, 4, 4, 1, 1).bytes("\x10\x20\x30").save("alpha-nearest");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    TextureLevelsView view;
    view.format = kSourceFormats[input.takeU8() % kSourceCount];
    const int32_t destinationFormat = kDestinationFormats[input.takeU8() % kDestinationCount];
    view.width = 1 + input.takeU8() % 64;
    view.height = 1 + input.takeU8() % 64;
    view.mipCount = 1 + input.takeU8() % mipLevelCount(view.width, view.height, 1);
    view.imageCount = 1 + input.takeU8() % 3;
    const int32_t imageIndex = input.takeU8() % 4;
    const int32_t destinationWidth = 1 + input.takeU8() % 64;
    const int32_t destinationHeight = 1 + input.takeU8() % 64;
    const uint8_t mode = input.takeU8();
    const std::string_view bytes = input.rest();

    std::vector<uint8_t> stored;
    if (isCrunchedFormat(view.format)) {
        stored.assign(bytes.begin(), bytes.end());
        stored.resize(static_cast<size_t>(view.imageCount) * 16, 0);
        view.imageStride = static_cast<int32_t>(stored.size() / static_cast<size_t>(view.imageCount));
    } else {
        view.imageStride = mipChainSize(view.width, view.height, view.format, view.mipCount);
        stored.assign(static_cast<size_t>(view.imageStride) * static_cast<size_t>(view.imageCount), 0);
        std::memcpy(stored.data(), bytes.data(), std::min(bytes.size(), stored.size()));
    }
    view.pixels = stored.data();
    std::vector<uint8_t> target(static_cast<size_t>(destinationWidth * destinationHeight *
                                                    bytesPerPixel(destinationFormat)) + 16, 0);
    const ImageRef destination(destinationWidth, destinationHeight, destinationWidth * bytesPerPixel(destinationFormat),
                               destinationFormat, target.data());
    extractTextureLevel(view, destination, mode & 3, (mode & 4) != 0, imageIndex);
    return 0;
}
