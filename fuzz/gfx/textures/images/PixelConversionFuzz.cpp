// convertPixels, convertImageFormat, fillImageWithColor and flipImageRows over
// any pair of pixel formats, sizes up to 24x24, every scaling mode and source
// bytes from the input. Every image sits inside guard zones (before it, after
// each row's pixels and after its last row) that must stay untouched.
//
// Input: source and destination format bytes, four size bytes, mode byte,
// offset bytes, fill colour and flags, then the source pixels.

#include <cstring>
#include <vector>

#include "gfx/textures/images/PixelConversion.h"
#include "gfx/textures/images/TextureFormat.h"
#include "support/FuzzSeeds.h"

using namespace engine;
using engine::fuzz::FuzzInput;
using engine::fuzz::SeedBytes;

namespace {

// Every addressable format, and two the converter does not know.
constexpr int32_t kFormats[] = {5, 1000, 14, 4, 3, 8, 7, 2, 13, 1, 18, 19, 23, 20, 6, 15, 16, 17, 21, 9};
constexpr int kFormatCount = sizeof(kFormats) / sizeof(kFormats[0]);
constexpr uint8_t kGuard = 0x5C;
constexpr int32_t kRowGuard = 8;
constexpr size_t kFrontGuard = 32, kBackGuard = 32;

struct GuardedImage {
    GuardedImage(int32_t width, int32_t height, int32_t format)
        : rowBytes(width * bytesPerPixel(format) + kRowGuard),
          bytes(kFrontGuard + static_cast<size_t>(rowBytes) * height + kBackGuard, kGuard),
          image(width, height, rowBytes, format, bytes.data() + kFrontGuard) {}

    void fillPixels(std::string_view source) {
        const size_t rowLength = static_cast<size_t>(image.width * bytesPerPixel(image.format));
        size_t taken = 0;
        for (int32_t y = 0; y < image.height && image.pixels; ++y) {
            uint8_t* row = image.row(y);
            for (size_t i = 0; i < rowLength; ++i) row[i] = taken < source.size() ? uint8_t(source[taken++]) : 0;
        }
    }

    void checkGuards() const {
        for (size_t i = 0; i < kFrontGuard; ++i) ENGINE_FUZZ_CHECK(bytes[i] == kGuard);
        const size_t rowLength = static_cast<size_t>(image.width * bytesPerPixel(image.format));
        for (int32_t y = 0; y < image.height; ++y) {
            const uint8_t* row = bytes.data() + kFrontGuard + static_cast<size_t>(y) * rowBytes;
            for (size_t i = rowLength; i < static_cast<size_t>(rowBytes); ++i) ENGINE_FUZZ_CHECK(row[i] == kGuard);
        }
        for (size_t i = bytes.size() - kBackGuard; i < bytes.size(); ++i) ENGINE_FUZZ_CHECK(bytes[i] == kGuard);
    }

    int32_t rowBytes;
    std::vector<uint8_t> bytes;
    ImageRef image;
};

void saveSeed(const char* name, uint8_t from, uint8_t to, uint8_t sw, uint8_t sh, uint8_t dw, uint8_t dh,
              uint8_t mode, int8_t x, int8_t y) {
    SeedBytes seed;
    seed.u8(from).u8(to).u8(sw).u8(sh).u8(dw).u8(dh).u8(mode).u8(uint8_t(x)).u8(uint8_t(y));
    seed.u32(0x80FF4010).u8(3);
    for (int i = 0; i < 256; ++i) seed.u8(uint8_t(i * 37 + 11));
    seed.save(name);
}

}  // namespace

void writeFuzzSeeds() {
    saveSeed("rgba-to-argb-crop", 3, 0, 4, 4, 2, 2, 0, 0, 0);
    saveSeed("565-to-4444-bilinear-up", 6, 7, 3, 2, 7, 5, 2, -1, 1);
    saveSeed("luminance-path-nearest-down", 4, 9, 9, 9, 4, 3, 1, 2, -2);
    saveSeed("half-to-half-resize-reports", 15, 16, 4, 4, 6, 6, 2, 0, 0);
    saveSeed("float-to-bytes-resize", 13, 5, 5, 3, 2, 2, 2, 1, 1);
    saveSeed("bytes-to-float-resize", 8, 17, 2, 2, 5, 5, 1, 0, 0);
    saveSeed("unknown-format", 18, 0, 4, 4, 4, 4, 0, 0, 0);
    saveSeed("565-same-format-bilinear", 6, 6, 3, 3, 2, 63, 2, 0, 0);  // scaling without row buffers
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const int32_t from = kFormats[input.takeU8() % kFormatCount];
    const int32_t to = kFormats[input.takeU8() % kFormatCount];
    const int32_t sourceWidth = 1 + input.takeU8() % 24, sourceHeight = 1 + input.takeU8() % 24;
    const int32_t destinationWidth = 1 + input.takeU8() % 24, destinationHeight = 1 + input.takeU8() % 24;
    const int32_t mode = input.takeU8() % 3;
    const int32_t x = static_cast<int8_t>(input.takeU8()) % 32, y = static_cast<int8_t>(input.takeU8()) % 32;
    const uint32_t colorWord = input.takeU32();
    const uint32_t flags = input.takeU8() & 3;

    GuardedImage source(sourceWidth, sourceHeight, from);
    source.fillPixels(input.rest());
    GuardedImage destination(destinationWidth, destinationHeight, to);
    const std::vector<uint8_t> sourceBefore = source.bytes;

    convertPixels(source.image, destination.image, mode);
    destination.checkGuards();
    convertImageFormat(source.image, destination.image, x, y);
    destination.checkGuards();
    ENGINE_FUZZ_CHECK(source.bytes == sourceBefore);  // the source is only read

    uint8_t color[4];
    std::memcpy(color, &colorWord, 4);
    fillImageWithColor(destination.image, color, flags);
    destination.checkGuards();
    flipImageRows(destination.image);
    destination.checkGuards();
    flipImageRows(source.image);
    flipImageRows(source.image);
    ENGINE_FUZZ_CHECK(source.bytes == sourceBefore);  // two flips restore the image
    return 0;
}
