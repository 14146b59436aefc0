// The block decoder over any bytes: every format code, sizes up to 64x64 and
// each BC6H destination layout, into a destination sized by the decoder's rule
// (whole blocks at a pitch of at least their width) with a guard zone behind
// it. Checks the channels each format leaves fixed.
//
// Input: format byte, destination-format byte, width and height bytes, pitch
// slack byte, then the blocks (missing bytes read as zero).

#include <cstring>
#include <vector>

#include "gfx/textures/images/BlockDecoding.h"
#include "gfx/textures/images/TextureFormat.h"
#include "support/FuzzSeeds.h"

using namespace engine;
using engine::fuzz::FuzzInput;
using engine::fuzz::SeedBytes;

namespace {

constexpr int32_t kFormats[8] = {10, 11, 12, 24, 25, 26, 27, 28};
constexpr int32_t kBc6hLayouts[3] = {kTexFormatRGBA32, kTexFormatRGBAHalf, kTexFormatRGBAFloat};
constexpr uint8_t kGuard = 0xA5;
constexpr size_t kGuardBytes = 64;

int32_t blockBytes(int32_t format) { return format == 10 || format == 26 ? 8 : 16; }

SeedBytes header(uint8_t format, uint8_t layout, uint8_t width, uint8_t height) {
    SeedBytes seed;
    seed.u8(format).u8(layout).u8(width).u8(height).u8(1);
    return seed;
}

}  // namespace

void writeFuzzSeeds() {
    // A four-colour and a three-colour DXT1 block over a 5x3 image.
    header(0, 0, 5, 3).u32(0x001FF800).u32(0xE4E4E4E4).u32(0xF800001F).u32(0x1B1B1B1B).save("dxt1-two-blocks");
    // DXT5: alpha 255 to 0 over a three-colour block.
    header(2, 0, 4, 4).u8(255).u8(0).u16(0x8888).u32(0x88888888).u32(0xF800001F).u32(0xE4E4E4E4).save("dxt5");
    // BC5: ascending and descending eight-value halves.
    header(6, 0, 4, 4).u8(0).u8(255).u16(0xFAC8).u32(0x0688FAC8).u8(255).u8(0).u16(0x1234).u32(0x9ABCDEF0)
        .save("bc5");
    // BC7 mode 6 (one subset, 7-bit endpoints with p-bits) and a mode-0 block.
    header(4, 0, 4, 4).u32(0x8A0A0540).u32(0x3FCFF0FF).u32(0x76543210).u32(0xFEDCBA98).save("bc7-mode6");
    header(4, 0, 8, 4).u32(0x12345601).u32(0x9ABCDEF0).u32(0x13579BDF).u32(0x2468ACE0).u32(0).u32(0).u32(0).u32(0)
        .save("bc7-mode0-and-zero");
    // BC6H mode 11 (one region, ten-bit endpoints) to each destination layout, and a reserved mode.
    for (uint8_t layout = 0; layout < 3; ++layout) {
        SeedBytes seed = header(3, layout, 4, 4);
        seed.u32(0xFFE00003).u32(0xFF800FFF).u32(0x0000007F).u32(0x00008000);
        seed.save(layout == 0 ? "bc6h-bytes" : layout == 1 ? "bc6h-halves" : "bc6h-floats");
    }
    header(3, 0, 4, 4).u32(0x13).u32(0xFFFFFFFF).u32(0).u32(0).save("bc6h-reserved-mode");
    header(7, 0, 4, 4).u32(1).save("unsupported-format");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const int32_t format = kFormats[input.takeU8() % 8];
    const int32_t layout = kBc6hLayouts[input.takeU8() % 3];
    const int32_t width = 1 + input.takeU8() % 64;
    const int32_t height = 1 + input.takeU8() % 64;
    const int32_t slack = input.takeU8() % 4;

    const int32_t blocksWide = (width + 3) / 4, blocksHigh = (height + 3) / 4;
    std::vector<uint8_t> source(static_cast<size_t>(blocksWide * blocksHigh * blockBytes(format)), 0);
    const std::string_view bytes = input.rest();
    std::memcpy(source.data(), bytes.data(), bytes.size() < source.size() ? bytes.size() : source.size());

    const size_t pixelBytes = format == 24 && layout == kTexFormatRGBAHalf    ? 8
                              : format == 24 && layout == kTexFormatRGBAFloat ? 16
                                                                              : 4;
    const int32_t pitch = blocksWide * 4 + slack;
    const size_t imageBytes = static_cast<size_t>(pitch) * blocksHigh * 4 * pixelBytes;
    std::vector<uint8_t> destination(imageBytes + kGuardBytes, kGuard);
    const bool decoded = decodeBlockCompressedImage(format, layout, width, height, source.data(), pitch, height,
                                                    destination.data());
    ENGINE_FUZZ_CHECK(decoded == (format != 28));
    for (size_t i = imageBytes; i < destination.size(); ++i) ENGINE_FUZZ_CHECK(destination[i] == kGuard);
    if (!decoded) {
        for (size_t i = 0; i < imageBytes; ++i) ENGINE_FUZZ_CHECK(destination[i] == kGuard);
        return 0;
    }
    for (int32_t y = 0; y < blocksHigh * 4; ++y) {
        for (int32_t x = 0; x < pitch; ++x) {
            const uint8_t* pixel = destination.data() + (static_cast<size_t>(y) * pitch + x) * pixelBytes;
            if (x >= blocksWide * 4) {  // the pitch's slack is never written
                for (size_t i = 0; i < pixelBytes; ++i) ENGINE_FUZZ_CHECK(pixel[i] == kGuard);
                continue;
            }
            switch (format) {
                case 10: ENGINE_FUZZ_CHECK(pixel[3] == 0 || pixel[3] == 255); break;
                case 26: ENGINE_FUZZ_CHECK((pixel[1] | pixel[2] | pixel[3]) == 0); break;
                case 27: ENGINE_FUZZ_CHECK((pixel[2] | pixel[3]) == 0); break;
                case 24:
                    if (pixelBytes == 4) ENGINE_FUZZ_CHECK(pixel[3] == 255);
                    if (pixelBytes == 8) ENGINE_FUZZ_CHECK(pixel[6] == 0x00 && pixel[7] == 0x3C);
                    if (pixelBytes == 16) {
                        float alpha;
                        std::memcpy(&alpha, pixel + 12, 4);
                        ENGINE_FUZZ_CHECK(alpha == 1.0f);
                    }
                    break;
                default: break;
            }
        }
    }
    return 0;
}
