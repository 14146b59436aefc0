// The JPEG decoder over any bytes (truncated streams included), into each of
// its layouts, flipped or not, with a guard zone behind the pixels. Seeded by
// our own encoder.
//
// Input: layout byte (bit 7: flip), then the stream.

#include <cstring>
#include <vector>

#include "gfx/textures/images/ImageCodecs.h"
#include "gfx/textures/images/TextureFormat.h"
#include "support/FuzzSeeds.h"

using namespace engine;
using engine::fuzz::FuzzInput;
using engine::fuzz::SeedBytes;

namespace {

// The control byte's low seven bits, modulo 5, index this table, so its order is part of the input
// format: reordering it changes what the saved seeds exercise.
constexpr int32_t kLayouts[5] = {kTexFormatRGB24, kTexFormatRGBA32, kTexFormatARGB32, kTexFormatBGR24,
                                 kTexFormatBGRA32};
constexpr uint8_t kGuard = 0xA5;
constexpr size_t kGuardBytes = 64;
constexpr int64_t kMaxFuzzPixels = int64_t(1) << 20;

// Encodes a generated RGB24 image and puts the control byte in front of the stream. A cut of 0, or
// one not below the encoded length, keeps the whole stream; if encoding fails, no seed is saved.
void seedFrom(const char* name, int32_t width, int32_t height, int32_t quality, uint8_t layout, size_t cut) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width * height * 3));
    // The shifted term keeps the pattern from simply repeating every 256 bytes.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>((i * 13) ^ (i >> 5));
    DynamicArray<uint8_t> jpeg;
    if (!encodeImageToJpeg(ImageRef(width, height, width * 3, kTexFormatRGB24, pixels.data()), jpeg, quality)) return;
    size_t length = static_cast<size_t>(jpeg.size());
    if (cut != 0 && cut < length) length = cut;
    SeedBytes seed;
    seed.u8(layout).bytes(std::string_view(reinterpret_cast<const char*>(jpeg.data()), length));
    seed.save(name);
}

}  // namespace

void writeFuzzSeeds() {
    seedFrom("rgb-16x16-q90", 16, 16, 90, 0x80, 0);
    seedFrom("rgba-9x5-q50", 9, 5, 50, 1, 0);
    // 0x82 is index 2 with the flip bit: ARGB32, flipped.
    seedFrom("argb-32x8-q10", 32, 8, 10, 0x82, 0);
    seedFrom("bgr-24x24-truncated", 24, 24, 75, 3, 300);
    seedFrom("bgra-3x3", 3, 3, 100, 0x84, 0);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const uint8_t control = input.takeU8();
    const int32_t format = kLayouts[(control & 0x7F) % 5];
    const bool flip = (control & 0x80) != 0;
    const std::string_view stream = input.rest();
    // The decoder gets this reader's address, so the reader is declared first and outlives it.
    ImageByteReader reader{reinterpret_cast<const uint8_t*>(stream.data()), stream.size()};
    JpegImageDecoder decoder;
    decoder.setReader(&reader, readFromImageByteReader);
    if (decoder.failed) {
        ENGINE_FUZZ_CHECK(decoder.width == 0 && decoder.height == 0);
        return 0;
    }
    ENGINE_FUZZ_CHECK(decoder.width > 0 && decoder.height > 0);
    // Sizes the decoder's own rule refuses end the run here, before anything is allocated from the
    // stream's claimed dimensions.
    if (checkedDecodeBufferSize(decoder.width, decoder.height, false) < 0) return 0;
    const int64_t pixelCount = static_cast<int64_t>(decoder.width) * decoder.height;
    if (pixelCount > kMaxFuzzPixels) return 0;
    const int32_t pixelBytes = bytesPerPixel(format);
    const size_t bytes = static_cast<size_t>(pixelCount * pixelBytes);
    std::vector<uint8_t> pixels(bytes + kGuardBytes, kGuard);
    // Rows are packed without padding, so the guard starts right behind the last pixel: 9x5 in
    // RGBA32 has a stride of 36, fills 180 bytes and leaves bytes 180 to 243 as guard.
    decoder.decode(pixels.data(), decoder.width * pixelBytes, flip, format);
    for (size_t i = bytes; i < pixels.size(); ++i) ENGINE_FUZZ_CHECK(pixels[i] == kGuard);
    return 0;
}
