// The image code beside the libraries that do the same work: block decoding of
// a 1024x1024 image beside libsquish, same-format and RGBA-to-ARGB conversion
// beside memcpy and a hand-written byte shuffle, bilinear resizing beside
// stb_image_resize (triangle filter, clamped edges: the same two-tap blend),
// and rounding float-to-half beside a plain scalar loop and F16C.

#include <benchmark/benchmark.h>
#include <immintrin.h>
#include <squish.h>

#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_STATIC
#include <stb_image_resize.h>

#include <cstring>
#include <random>
#include <vector>

#include "gfx/textures/images/BlockDecoding.h"
#include "gfx/textures/images/HalfValue.h"
#include "gfx/textures/images/PixelConversion.h"
#include "gfx/textures/images/TextureFormat.h"

namespace {

using namespace engine;

// Each benchmark builds its input and output buffers before the timed loop, so only the conversion
// itself is measured. Inputs come from fixed seeds, which gives competing implementations
// identical data. The DXT pairs share blocks compressed once by squishBlocks, while the BC formats
// decode random bytes. Decoding, resizing and half conversion report items per second, and
// same-size pixel conversion reports bytes.
constexpr int kSide = 1024;
constexpr int kPixels = kSide * kSide;

// A gradient with noise, so the compressor gives blocks of every kind.
std::vector<uint8_t> testImage(int side) {
    std::vector<uint8_t> rgba(static_cast<size_t>(side) * side * 4);
    // The constant seed makes every call with the same side return the same image, so separately
    // built sources are still comparable.
    std::mt19937 random(7);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            uint8_t* p = &rgba[(static_cast<size_t>(y) * side + x) * 4];
            p[0] = static_cast<uint8_t>(x * 255 / side);
            p[1] = static_cast<uint8_t>(y * 255 / side);
            p[2] = static_cast<uint8_t>(random() & 0x3F);
            // Alpha alternates in 32-pixel squares between solid 255 and noise, so DXT5 meets both
            // flat and busy alpha blocks.
            p[3] = static_cast<uint8_t>(((x ^ y) & 0x20) ? 255 : random() & 0xFF);
        }
    }
    return rgba;
}

// The blocks are compressed on first use and kept in function statics, so the returned reference
// stays valid for later benchmarks. Flags without kDxt1 select the DXT5 cache.
const std::vector<uint8_t>& squishBlocks(int flags) {
    static std::vector<uint8_t> dxt1, dxt5;
    std::vector<uint8_t>& blocks = flags & squish::kDxt1 ? dxt1 : dxt5;
    if (blocks.empty()) {
        // At 8 bytes per 4x4 block DXT1 takes 524288 bytes; DXT5, at 16, takes twice that.
        blocks.resize(static_cast<size_t>(squish::GetStorageRequirements(kSide, kSide, flags)));
        const std::vector<uint8_t> image = testImage(kSide);
        // Range fit is squish's quicker compressor. It only shortens the setup, and both decoders
        // read the same result.
        squish::CompressImage(image.data(), kSide, kSide, blocks.data(), flags | squish::kColourRangeFit);
    }
    return blocks;
}

std::vector<uint8_t> randomBytes(size_t count, uint32_t seed) {
    std::vector<uint8_t> bytes(count);
    std::mt19937 random(seed);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

// pixelBytes sizes the output and must agree with layout: the half-float case passes 8, and the
// other callers keep the default 4.
void decodeOurs(benchmark::State& state, int32_t format, const std::vector<uint8_t>& blocks, int32_t layout = 4,
                size_t pixelBytes = 4) {
    std::vector<uint8_t> out(static_cast<size_t>(kPixels) * pixelBytes);
    for (auto _ : state) {
        decodeBlockCompressedImage(format, layout, kSide, kSide, blocks.data(), kSide, kSide, out.data());
        // Exposing the pointer and then clobbering memory makes the compiler treat the decoded
        // pixels as read, so it can't drop the writes.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPixels);
}

void decodeSquish(benchmark::State& state, int flags) {
    const std::vector<uint8_t>& blocks = squishBlocks(flags);
    std::vector<uint8_t> out(static_cast<size_t>(kPixels) * 4);
    for (auto _ : state) {
        squish::DecompressImage(out.data(), kSide, kSide, blocks.data(), flags);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPixels);
}

void BM_Dxt1Decode_Ours(benchmark::State& state) { decodeOurs(state, kTexFormatDXT1, squishBlocks(squish::kDxt1)); }
void BM_Dxt1Decode_Squish(benchmark::State& state) { decodeSquish(state, squish::kDxt1); }
void BM_Dxt5Decode_Ours(benchmark::State& state) { decodeOurs(state, kTexFormatDXT5, squishBlocks(squish::kDxt5)); }
void BM_Dxt5Decode_Squish(benchmark::State& state) { decodeSquish(state, squish::kDxt5); }
BENCHMARK(BM_Dxt1Decode_Ours);
BENCHMARK(BM_Dxt1Decode_Squish);
BENCHMARK(BM_Dxt5Decode_Ours);
BENCHMARK(BM_Dxt5Decode_Squish);

// Random blocks: every mode of the format in proportion to its mode field.
void BM_Bc4Decode_Ours(benchmark::State& state) { decodeOurs(state, kTexFormatBC4, randomBytes(kPixels / 2, 4)); }
// BC5, BC6H and BC7 store a 4x4 block in 16 bytes, one byte per pixel, hence kPixels bytes of
// input. BC4 blocks are 8 bytes and need half.
void BM_Bc5Decode_Ours(benchmark::State& state) { decodeOurs(state, kTexFormatBC5, randomBytes(kPixels, 5)); }
void BM_Bc6hDecodeToHalves_Ours(benchmark::State& state) {
    decodeOurs(state, kTexFormatBC6H, randomBytes(kPixels, 6), kTexFormatRGBAHalf, 8);
}
void BM_Bc6hDecodeToBytes_Ours(benchmark::State& state) { decodeOurs(state, kTexFormatBC6H, randomBytes(kPixels, 6)); }
// Argument -1: random blocks, whose lowest set bit makes half of them mode 0;
// 0-7: random blocks all of that mode.
void BM_Bc7Decode_Ours(benchmark::State& state) {
    std::vector<uint8_t> blocks = randomBytes(kPixels, 7);
    const int mode = static_cast<int>(state.range(0));
    if (mode >= 0) {
        for (size_t i = 0; i < blocks.size(); i += 16) {
            // BC7 encodes its mode as the position of the lowest set bit in the first byte.
            // Clearing bits 0 to mode and setting bit mode forces it while the higher bits stay
            // random: for mode 3, 0xB6 becomes 0xB0, then 0xB8. Mode 7 leaves just 0x80.
            blocks[i] = static_cast<uint8_t>(((blocks[i] >> (mode + 1)) << (mode + 1)) | (1u << mode));
        }
    }
    decodeOurs(state, kTexFormatBC7, blocks);
}
BENCHMARK(BM_Bc4Decode_Ours);
BENCHMARK(BM_Bc5Decode_Ours);
BENCHMARK(BM_Bc6hDecodeToHalves_Ours);
BENCHMARK(BM_Bc6hDecodeToBytes_Ours);
BENCHMARK(BM_Bc7Decode_Ours)->DenseRange(-1, 7);

// A 1024x1024 RGBA image converted into the same size in another (or the same) format.
void convertOurs(benchmark::State& state, int32_t destinationFormat) {
    std::vector<uint8_t> source = testImage(kSide), out(source.size());
    // Both images use a row pitch of kSide * 4 and equal buffers, so destinationFormat must also
    // take 4 bytes per pixel.
    const ImageRef from(kSide, kSide, kSide * 4, kTexFormatRGBA32, source.data());
    const ImageRef to(kSide, kSide, kSide * 4, destinationFormat, out.data());
    for (auto _ : state) {
        convertPixels(from, to, kScalingNone);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(source.size()));
}
void BM_SameFormatConvert_Ours(benchmark::State& state) { convertOurs(state, kTexFormatRGBA32); }
void BM_SameFormatConvert_Memcpy(benchmark::State& state) {
    std::vector<uint8_t> source = testImage(kSide), out(source.size());
    for (auto _ : state) {
        std::memcpy(out.data(), source.data(), source.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(source.size()));
}
BENCHMARK(BM_SameFormatConvert_Ours);
BENCHMARK(BM_SameFormatConvert_Memcpy);

void BM_RgbaToArgb_Ours(benchmark::State& state) { convertOurs(state, kTexFormatARGB32); }
void BM_RgbaToArgb_HandShuffle(benchmark::State& state) {
    std::vector<uint8_t> source = testImage(kSide), out(source.size());
    for (auto _ : state) {
        const uint8_t* in = source.data();
        uint8_t* o = out.data();
        for (int i = 0; i < kPixels; ++i, in += 4, o += 4) {
            // Alpha moves to the front and the colours shift up one: bytes 10, 20, 30, 40 become
            // 40, 10, 20, 30.
            o[0] = in[3];
            o[1] = in[0];
            o[2] = in[1];
            o[3] = in[2];
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(source.size()));
}
BENCHMARK(BM_RgbaToArgb_Ours);
BENCHMARK(BM_RgbaToArgb_HandShuffle);

void resizeOurs(benchmark::State& state, int from, int to) {
    std::vector<uint8_t> source = testImage(from), out(static_cast<size_t>(to) * to * 4);
    const ImageRef src(from, from, from * 4, kTexFormatRGBA32, source.data());
    const ImageRef dst(to, to, to * 4, kTexFormatRGBA32, out.data());
    for (auto _ : state) {
        convertPixels(src, dst, kScalingBilinear);
        benchmark::ClobberMemory();
    }
    // Items are destination pixels, so halving 1024 counts 262144 per iteration and doubling 512
    // counts 1048576.
    state.SetItemsProcessed(state.iterations() * to * to);
}
void resizeStb(benchmark::State& state, int from, int to) {
    std::vector<uint8_t> source = testImage(from), out(static_cast<size_t>(to) * to * 4);
    for (auto _ : state) {
        // Zero strides mean tightly packed rows. With no alpha channel named and a linear colour
        // space, stb filters all four channels alike, with no alpha weighting or gamma conversion.
        stbir_resize_uint8_generic(source.data(), from, from, 0, out.data(), to, to, 0, 4, STBIR_ALPHA_CHANNEL_NONE, 0,
                                   STBIR_EDGE_CLAMP, STBIR_FILTER_TRIANGLE, STBIR_COLORSPACE_LINEAR, nullptr);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * to * to);
}
void BM_BilinearHalve_Ours(benchmark::State& state) { resizeOurs(state, 1024, 512); }
void BM_BilinearHalve_Stb(benchmark::State& state) { resizeStb(state, 1024, 512); }
void BM_BilinearDouble_Ours(benchmark::State& state) { resizeOurs(state, 512, 1024); }
void BM_BilinearDouble_Stb(benchmark::State& state) { resizeStb(state, 512, 1024); }
BENCHMARK(BM_BilinearHalve_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BilinearHalve_Stb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BilinearDouble_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BilinearDouble_Stb)->Unit(benchmark::kMillisecond);

// Must stay a multiple of 8, because convertF16c handles eight values per step.
constexpr int kHalfCount = 1 << 16;

std::vector<float> halfInputs() {
    std::vector<float> values(kHalfCount);
    std::mt19937 random(3);
    std::uniform_real_distribution<float> range(-65000.0f, 65000.0f);  // no overflow: the peer raises no flag
    std::uniform_real_distribution<float> small(-1.0f, 1.0f);
    // Every fourth value comes from the wide range and the other three from -1 to 1, so large and
    // small exponents are mixed throughout the array.
    for (int i = 0; i < kHalfCount; ++i) values[i] = i % 4 ? small(random) : range(random);
    return values;
}

// A plain scalar conversion with the same rounding (to nearest, ties away from zero).
uint16_t plainRoundingHalf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    const uint32_t sign = (bits >> 16) & 0x8000u;
    // Changes the exponent bias from 127 to 15: 1.0 has a stored exponent of 127 and gets 15 here.
    const int32_t exponent = static_cast<int32_t>((bits >> 23) & 0xFF) - 127 + 15;
    uint32_t mantissa = bits & 0x7FFFFFu;
    // Infinity has a zero mantissa and gives 0x7C00 plus the sign; a NaN keeps the top ten bits of
    // its mantissa.
    if (((bits >> 23) & 0xFF) == 0xFF) return static_cast<uint16_t>(sign | 0x7C00u | (mantissa >> 13));
    // Magnitudes from 65536 up don't fit a half's exponent and become infinity with the same sign.
    if (exponent >= 31) return static_cast<uint16_t>(sign | 0x7C00u);
    if (exponent <= 0) {
        // Below 2^-25, less than half the smallest subnormal half, the value becomes 0. Exactly
        // 2^-25 is a tie and goes on to round up to 1.
        if (exponent < -10) return 0;
        // A subnormal half has no implicit leading one, so it is made explicit and shifted into
        // place. For 2^-15 the exponent is 0, the mantissa becomes 0x400000 and the result is
        // 0x200.
        mantissa = (mantissa | 0x800000u) >> (1 - exponent);
        return static_cast<uint16_t>(sign | ((mantissa + 0x1000u) >> 13));
    }
    // Adding rather than OR-ing lets a rounding carry move into the exponent: the float just below
    // 2.0 gives 0x3C00 + 0x400 = 0x4000, which is 2.0.
    const uint32_t half = (static_cast<uint32_t>(exponent) << 10) + ((mantissa + 0x1000u) >> 13);
    // The same carry can reach infinity: 65520 has exponent 30 and gives 0x7800 + 0x400 = 0x7C00.
    return static_cast<uint16_t>(sign | (half >= 0x7C00u ? 0x7C00u : half));
}

void BM_FloatToHalf_HalfValue(benchmark::State& state) {
    const std::vector<float> in = halfInputs();
    std::vector<uint16_t> out(kHalfCount);
    for (auto _ : state) {
        for (int i = 0; i < kHalfCount; ++i) out[i] = HalfValue(in[i]).bits;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kHalfCount);
}
void BM_FloatToHalf_PlainLoop(benchmark::State& state) {
    const std::vector<float> in = halfInputs();
    std::vector<uint16_t> out(kHalfCount);
    for (auto _ : state) {
        for (int i = 0; i < kHalfCount; ++i) out[i] = plainRoundingHalf(in[i]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kHalfCount);
}
// The attribute enables F16C for this function alone, so the rest of the file needs no special
// compiler flag. The CPU running it must support the instructions, and count must be a multiple of
// 8 or the last step passes the end of both arrays.
__attribute__((target("f16c"))) void convertF16c(const float* in, uint16_t* out, int count) {
    for (int i = 0; i < count; i += 8) {
        // Ties go to the even neighbour here, not away from zero as in plainRoundingHalf: 1 +
        // 2^-11 gives 0x3C00 here and 0x3C01 there. Outputs can therefore differ in the last bit
        // on exact ties.
        const __m128i halves = _mm256_cvtps_ph(_mm256_loadu_ps(in + i), _MM_FROUND_TO_NEAREST_INT);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), halves);
    }
}
void BM_FloatToHalf_F16c(benchmark::State& state) {
    const std::vector<float> in = halfInputs();
    std::vector<uint16_t> out(kHalfCount);
    for (auto _ : state) {
        convertF16c(in.data(), out.data(), kHalfCount);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kHalfCount);
}
BENCHMARK(BM_FloatToHalf_HalfValue);
BENCHMARK(BM_FloatToHalf_PlainLoop);
BENCHMARK(BM_FloatToHalf_F16c);

}  // namespace
