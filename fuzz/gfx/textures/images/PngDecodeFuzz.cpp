// The PNG decoder over any bytes, into each of its layouts, flipped or not,
// with a guard zone behind the pixels. Seeded by our own encoder.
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

// Indexed by the control byte's low seven bits modulo 3. All three layouts take four bytes per
// pixel, which the size and stride arithmetic below relies on.
constexpr int32_t kLayouts[3] = {kTexFormatRGBA32, kTexFormatARGB32, kTexFormatBGRA32};
constexpr uint8_t kGuard = 0xA5;
constexpr size_t kGuardBytes = 64;
constexpr int64_t kMaxFuzzPixels = int64_t(1) << 20;

// The format is what the encoder is given, while layout is the control byte for decoding, so a
// seed can pair an RGB565 source with BGRA32 output. An image the encoder refuses leaves no seed.
void seedFrom(const char* name, int32_t width, int32_t height, int32_t format, uint8_t layout) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width * height * bytesPerPixel(format)));
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 37 + 11);
    DynamicArray<uint8_t> png;
    if (!encodeImageToPng(ImageRef(width, height, width * bytesPerPixel(format), format, pixels.data()), png)) return;
    SeedBytes seed;
    seed.u8(layout).bytes(std::string_view(reinterpret_cast<const char*>(png.data()), static_cast<size_t>(png.size())));
    seed.save(name);
}

}  // namespace

void writeFuzzSeeds() {
    seedFrom("rgba-2x3", 2, 3, kTexFormatRGBA32, 0x80);
    seedFrom("rgb-5x4-argb", 5, 4, kTexFormatRGB24, 1);
    seedFrom("rgb565-7x7-bgra", 7, 7, kTexFormatRGB565, 0x82);
    seedFrom("alpha-16x1", 16, 1, kTexFormatAlpha8, 0);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const uint8_t control = input.takeU8();
    const int32_t format = kLayouts[(control & 0x7F) % 3];
    const bool flip = (control & 0x80) != 0;
    const std::string_view stream = input.rest();
    ImageByteReader reader{reinterpret_cast<const uint8_t*>(stream.data()), stream.size()};
    PngImageDecoder decoder;
    decoder.setReader(&reader, readFromImageByteReader);
    if (decoder.failed) {
        // A refused stream must not leave dimensions behind that a caller could size a buffer
        // from.
        ENGINE_FUZZ_CHECK(decoder.width == 0 && decoder.height == 0);
        return 0;
    }
    ENGINE_FUZZ_CHECK(decoder.width > 0 && decoder.height > 0);
    const int64_t bytes = checkedDecodeBufferSize(decoder.width, decoder.height, false);
    // A negative size is a refusal. Dividing by four gives pixels, so the cap of 1 << 20 pixels
    // limits the buffer to 4 MiB plus the guard.
    if (bytes < 0 || bytes / 4 > kMaxFuzzPixels) return 0;
    std::vector<uint8_t> pixels(static_cast<size_t>(bytes) + kGuardBytes, kGuard);
    decoder.decode(pixels.data(), decoder.width * 4, flip, format);
    // Only the guard is checked, since arbitrary streams have no expected pixels. For a 2x3 image
    // the stride is 8 and the pixels take 24 bytes.
    for (size_t i = static_cast<size_t>(bytes); i < pixels.size(); ++i) ENGINE_FUZZ_CHECK(pixels[i] == kGuard);
    return 0;
}
