// Dilation and downsampling of GI input images over arbitrary sizes, texels
// and chart-id maps (the images are read-backs of atlases whose sizes and
// cells come from data files). The output must be written only inside its
// (width >> steps) x (height >> steps) texels, and a fully covered image
// must come back unchanged when nothing is downsampled.
//
// Input: width, height (u8 each, 0..255), dilation passes and downsample
// steps (u8 each, taken mod 4), chart mode (u8: 0 none, 1 same size, 2 a
// size off by one), then texel bytes and chart ids (u8 each), zero past the end.

#include <cstring>
#include <vector>

#include "support/FuzzSeeds.h"
#include "gfx/textures/images/TextureFormat.h"
#include "gi/inputs/GITexelDilation.h"

namespace {

constexpr uint8_t kGuard = 0xA5;
constexpr size_t kGuardBytes = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace engine;
    fuzz::FuzzInput input(data, size);
    const int32_t width = input.takeU8();
    const int32_t height = input.takeU8();
    const int32_t passes = input.takeU8() % 4;
    const int32_t steps = input.takeU8() % 4;
    const uint8_t chartMode = input.takeU8() % 3;
    if (width == 0 || height == 0) return 0;
    const size_t texels = static_cast<size_t>(width) * height;
    std::vector<uint8_t> image(texels * 4);
    for (uint8_t& byte : image) byte = input.takeU8();
    const int32_t chartWidth = chartMode == 2 ? width + 1 : width;
    std::vector<uint32_t> ids(static_cast<size_t>(chartWidth) * height);
    for (uint32_t& id : ids) id = input.takeU8() % 3;
    const gi::GIChartIds charts{ids.data(), chartWidth, height};

    const size_t outBytes = static_cast<size_t>(width >> steps) * static_cast<size_t>(height >> steps) * 4;
    std::vector<uint8_t> out(outBytes + 2 * kGuardBytes, kGuard);
    const ImageRef ref(width, height, width * 4, kTexFormatARGB32, image.data());
    ENGINE_FUZZ_CHECK(gi::dilateAndDownsample(ref, steps, passes, out.data() + kGuardBytes,
                                              chartMode ? &charts : nullptr));
    for (size_t i = 0; i < kGuardBytes; ++i) {
        ENGINE_FUZZ_CHECK(out[i] == kGuard);
        ENGINE_FUZZ_CHECK(out[kGuardBytes + outBytes + i] == kGuard);
    }
    bool covered = true;
    for (size_t i = 0; i < texels; ++i) covered = covered && image[i * 4 + 3] != 0;
    if (covered && steps == 0) ENGINE_FUZZ_CHECK(std::memcmp(out.data() + kGuardBytes, image.data(), outBytes) == 0);
    return 0;
}

void writeFuzzSeeds() {
    using engine::fuzz::SeedBytes;
    // One covered texel in the middle of a 9 x 9 image, two passes.
    {
        SeedBytes seed;
        seed.u8(9).u8(9).u8(2).u8(0).u8(0);
        for (int32_t i = 0; i < 81; ++i) {
            const bool centre = i == 40;
            seed.u8(centre ? 40 : 0).u8(centre ? 80 : 0).u8(centre ? 120 : 0).u8(centre ? 255 : 0);
        }
        seed.save("one-texel-9x9");
    }
    // Two charts with an uncovered column between them, chart ids of the image's size.
    {
        SeedBytes seed;
        seed.u8(3).u8(3).u8(1).u8(0).u8(1);
        for (int32_t y = 0; y < 3; ++y) {
            seed.u8(255).u8(0).u8(0).u8(255);
            seed.u8(0).u8(0).u8(0).u8(0);
            seed.u8(0).u8(0).u8(255).u8(255);
        }
        for (uint8_t id : {1, 1, 2, 1, 2, 2, 1, 0, 2}) seed.u8(id);
        seed.save("two-charts-3x3");
    }
    // An odd-sized covered image halved twice, with chart ids of another width.
    {
        SeedBytes seed;
        seed.u8(5).u8(7).u8(1).u8(2).u8(2);
        for (int32_t i = 0; i < 35; ++i) seed.u8(10).u8(20).u8(30).u8(41);
        seed.save("odd-5x7-halved-twice");
    }
}
