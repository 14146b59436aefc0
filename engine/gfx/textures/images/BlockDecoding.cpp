// DXT1/3/5, BC4 and BC5 blocks, and the image walk over all seven formats.
// Pixels are built as little-endian words: red in the low byte, alpha on top.

#include "gfx/textures/images/BlockDecoding.h"

#include <cstring>

#include "gfx/textures/images/TextureFormat.h"
#include "gfx/textures/images/internal/BlockDecoders.h"
#include "gfx/textures/images/HalfValue.h"

namespace engine::blocks {

namespace {

// Copying through memcpy allows block addresses of any alignment. The decoders take the first
// pixel's index from the lowest bits, which relies on the first byte being the low one.
uint32_t load32(const uint8_t* bytes) {
    uint32_t value;
    std::memcpy(&value, bytes, sizeof(value));
    return value;
}

uint64_t load64(const uint8_t* bytes) {
    uint64_t value;
    std::memcpy(&value, bytes, sizeof(value));
    return value;
}

// Each argument must already be within 0 to 255; a larger one would spill into the next channel.
constexpr uint32_t packRgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    return r | (g << 8) | (b << 16) | (a << 24);
}

// The four colours of a colour block (the three-colour rule included).
void colorPalette(const uint8_t* block, uint32_t palette[4]) {
    const uint32_t c0 = block[0] | (block[1] << 8);
    const uint32_t c1 = block[2] | (block[3] << 8);
    // Widens 5 and 6 bits to 8 by repeating the top bits at the bottom, so full intensity reaches
    // 255: a red of 31 gives 248 | 7 = 255, where a plain shift would stop at 248.
    const uint32_t r0 = ((c0 >> 11) << 3) | (c0 >> 13), g0 = (((c0 >> 5) & 0x3F) << 2) | ((c0 >> 9) & 0x3);
    const uint32_t b0 = ((c0 & 0x1F) << 3) | ((c0 >> 2) & 0x7);
    const uint32_t r1 = ((c1 >> 11) << 3) | (c1 >> 13), g1 = (((c1 >> 5) & 0x3F) << 2) | ((c1 >> 9) & 0x3);
    const uint32_t b1 = ((c1 & 0x1F) << 3) | ((c1 >> 2) & 0x7);
    palette[0] = packRgba(r0, g0, b0, 255);
    palette[1] = packRgba(r1, g1, b1, 255);
    // The order of the two raw 16-bit values selects the rule. Reds of 255 and 0 give 170 and 85
    // in the first case; in the second, the midpoint is 127 and index 3 becomes transparent black.
    if (c0 > c1) {
        palette[2] = packRgba((2 * r0 + r1) / 3, (2 * g0 + g1) / 3, (2 * b0 + b1) / 3, 255);
        palette[3] = packRgba((r0 + 2 * r1) / 3, (g0 + 2 * g1) / 3, (b0 + 2 * b1) / 3, 255);
    } else {
        palette[2] = packRgba((r0 + r1) / 2, (g0 + g1) / 2, (b0 + b1) / 2, 255);
        palette[3] = 0;
    }
}

// Each row of four pixels uses one byte of indices, two bits per pixel with the leftmost pixel
// lowest. The pitch counts pixels, not bytes.
void writeColorBlock(const uint8_t* block, uint32_t* out, intptr_t pitch) {
    uint32_t palette[4];
    colorPalette(block, palette);
    uint32_t indices = load32(block + 4);
    for (int y = 0; y < 4; ++y, out += pitch) {
        out[0] = palette[indices & 3];
        out[1] = palette[(indices >> 2) & 3];
        out[2] = palette[(indices >> 4) & 3];
        out[3] = palette[(indices >> 6) & 3];
        indices >>= 8;
    }
}

// Places each pixel's value of an eight-value block into one byte:
// pixel = (pixel & keep) | (((value << 24) & ~keep) >> shift).
void writeEightValueBlock(const uint8_t* block, uint32_t* out, intptr_t pitch, uint32_t keep, int shift) {
    uint8_t values[8];
    eightValuePalette(block[0], block[1], values);
    uint32_t placed[8];
    // Worked out once per palette entry, so the pixel loop only masks and combines. With keep 0
    // and shift 24 a value lands in the red byte; with keep 0x00FFFFFF and shift 16 it lands in
    // green.
    for (int i = 0; i < 8; ++i) placed[i] = ((static_cast<uint32_t>(values[i]) << 24) & ~keep) >> shift;
    // Drops the two endpoint bytes, which leaves 48 bits: sixteen indices of three bits.
    uint64_t indices = load64(block) >> 16;
    for (int y = 0; y < 4; ++y, out += pitch) {
        for (int x = 0; x < 4; ++x, indices >>= 3) out[x] = (out[x] & keep) | placed[indices & 7];
    }
}

}  // namespace

// The order of the endpoints picks the rule: a > b gives six steps between them, otherwise there
// are four steps plus fixed 0 and 255. Equal endpoints take the second rule.
void eightValuePalette(uint8_t a, uint8_t b, uint8_t out[8]) {
    const uint32_t va = a, vb = b;
    out[0] = a;
    out[1] = b;
    if (va > vb) {
        // The added 3 rounds to the nearest value: for 255 and 0 the first step is (6 * 255 + 3) /
        // 7 = 219.
        for (uint32_t i = 1; i <= 6; ++i) out[i + 1] = static_cast<uint8_t>(((7 - i) * va + i * vb + 3) / 7);
    } else {
        // Here 2 is the rounding term: for 0 and 255 the first step is (255 + 2) / 5 = 51.
        for (uint32_t i = 1; i <= 4; ++i) out[i + 1] = static_cast<uint8_t>(((5 - i) * va + i * vb + 2) / 5);
        out[6] = 0;
        out[7] = 255;
    }
}

void decodeDxt1Block(const uint8_t* block, uint32_t* out, intptr_t pitch) { writeColorBlock(block, out, pitch); }

// Colour comes from the second half of the block and must be written first, because the loop then
// replaces only the alpha byte of those pixels.
void decodeDxt3Block(const uint8_t* block, uint32_t* out, intptr_t pitch) {
    writeColorBlock(block + 8, out, pitch);
    uint64_t alphas = load64(block);
    for (int y = 0; y < 4; ++y, out += pitch) {
        for (int x = 0; x < 4; ++x, alphas >>= 4) {
            // Multiplying by 17 spreads four bits over the full byte: 0 stays 0, 8 becomes 136 and
            // 15 becomes 255.
            out[x] = (out[x] & 0x00FFFFFFu) | (static_cast<uint32_t>(alphas & 0xF) * 17u << 24);
        }
    }
}

// Alpha and colour indices advance together, three and two bits per pixel, so each pixel is
// written once. The palette's own alpha is masked off in favour of the interpolated one.
void decodeDxt5Block(const uint8_t* block, uint32_t* out, intptr_t pitch) {
    uint32_t palette[4];
    colorPalette(block + 8, palette);
    uint8_t values[8];
    eightValuePalette(block[0], block[1], values);
    uint64_t alphaIndices = load64(block) >> 16;
    uint32_t colorIndices = load32(block + 12);
    for (int y = 0; y < 4; ++y, out += pitch) {
        for (int x = 0; x < 4; ++x, alphaIndices >>= 3, colorIndices >>= 2) {
            out[x] = (palette[colorIndices & 3] & 0x00FFFFFFu) | (static_cast<uint32_t>(values[alphaIndices & 7]) << 24);
        }
    }
}

// Keeping nothing of the old pixel clears the other three bytes, so the result is the red value
// alone.
void decodeBc4Block(const uint8_t* block, uint32_t* out, intptr_t pitch) {
    writeEightValueBlock(block, out, pitch, 0, 24);
}

// The order matters: the first pass overwrites whole pixels with red, and the second adds green to
// them. Run the other way round, the red pass would erase green.
void decodeBc5Block(const uint8_t* block, uint32_t* out, intptr_t pitch) {
    writeEightValueBlock(block, out, pitch, 0, 24);
    writeEightValueBlock(block + 8, out, pitch, 0x00FFFFFFu, 16);
}

uint8_t decodedFloatToByte(float value) {
    // byte / 255 times 255 lands within a few millionths of the byte; 1/1024 lifts
    // it above without reaching the next one.
    constexpr float kEpsilon = 1.0f / 1024.0f;
    // Written so that NaN fails the first comparison and becomes 0. The cast truncates, so 0.5
    // gives 127.
    const float clamped = value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f;
    return static_cast<uint8_t>(clamped * 255.0f + kEpsilon);
}

}  // namespace engine::blocks

namespace engine {

namespace {

using BlockRoutine = void (*)(const uint8_t*, uint32_t*, intptr_t);

// Writes whole 4x4 blocks even at the edges: a width of 5 means two blocks and 8 pixels per row.
// The destination and its pitch must have room for sides rounded up to multiples of 4.
template <typename Pixel, typename Write>
void walkBlocks(int32_t width, int32_t height, const uint8_t* source, int32_t blockBytes, intptr_t pitch,
                Pixel* destination, Write write) {
    const int32_t blocksWide = (width + 3) / 4;
    const int32_t blocksHigh = (height + 3) / 4;
    for (int32_t by = 0; by < blocksHigh; ++by) {
        Pixel* row = destination + static_cast<intptr_t>(by) * 4 * pitch;
        for (int32_t bx = 0; bx < blocksWide; ++bx, source += blockBytes) write(source, row + bx * 4, pitch);
    }
}

// Stores one decoded 4x4 block. out is the block's top left pixel, and pitch counts pixels of the
// destination format, hence the factor of 4 channels in the half and float cases.
void writeBc6hPixels(const uint16_t halves[16][4], int32_t destinationFormat, void* out, intptr_t pitch) {
    if (destinationFormat == kTexFormatRGBAHalf) {
        // floatToHalf gives back exactly the decoded halves, so they are stored as they are.
        uint16_t* pixels = static_cast<uint16_t*>(out);
        for (int y = 0; y < 4; ++y) std::memcpy(pixels + y * pitch * 4, halves[y * 4], 4 * 4 * sizeof(uint16_t));
    } else if (destinationFormat == kTexFormatRGBAFloat) {
        float* pixels = static_cast<float*>(out);
        for (int i = 0; i < 16; ++i) {
            // Index i runs row by row: i = 6 is row 1, column 2, so its pixel starts (pitch + 2) *
            // 4 floats in.
            float* pixel = pixels + ((i >> 2) * pitch + (i & 3)) * 4;
            for (int c = 0; c < 4; ++c) pixel[c] = halfTableToFloat(halves[i][c]);
        }
    } else {
        uint32_t* pixels = static_cast<uint32_t*>(out);
        for (int i = 0; i < 16; ++i) {
            uint32_t pixel = 0;
            // Values outside 0 to 1 are clamped on the way to bytes, so brighter detail survives
            // only in the half and float formats.
            for (int c = 0; c < 4; ++c) pixel |= uint32_t{blocks::decodedFloatToByte(halfTableToFloat(halves[i][c]))} << (8 * c);
            pixels[(i >> 2) * pitch + (i & 3)] = pixel;
        }
    }
}

}  // namespace

// destinationFormat matters for BC6H alone; the other formats come out as 32-bit RGBA words
// whatever it says. An unknown source format answers false before the destination is touched.
bool decodeBlockCompressedImage(int32_t format, int32_t destinationFormat, int32_t width, int32_t height,
                                const void* source, int32_t destinationPitchPixels, int32_t /*destinationRows*/,
                                void* destination) {
    BlockRoutine routine = nullptr;
    int32_t blockBytes = 16;
    switch (format) {
        case kTexFormatDXT1: routine = blocks::decodeDxt1Block; blockBytes = 8; break;
        case kTexFormatDXT3: routine = blocks::decodeDxt3Block; break;
        case kTexFormatDXT5: routine = blocks::decodeDxt5Block; break;
        case kTexFormatBC4: routine = blocks::decodeBc4Block; blockBytes = 8; break;
        case kTexFormatBC5: routine = blocks::decodeBc5Block; break;
        case kTexFormatBC7: routine = blocks::decodeBc7Block; break;
        // Leaves routine null, which sends this format past the shared walk to the loop below, as
        // its decoder yields halves instead of 32-bit pixels.
        case kTexFormatBC6H: break;
        default: return false;
    }
    const uint8_t* blocksIn = static_cast<const uint8_t*>(source);
    const intptr_t pitch = destinationPitchPixels;
    if (routine != nullptr) {
        walkBlocks(width, height, blocksIn, blockBytes, pitch, static_cast<uint32_t*>(destination),
                   [routine](const uint8_t* block, uint32_t* out, intptr_t p) { routine(block, out, p); });
        return true;
    }
    // Pixels of 8 (halves), 16 (floats) or 4 bytes; addresses are taken in bytes.
    const intptr_t pixelBytes = destinationFormat == kTexFormatRGBAHalf    ? 8
                                : destinationFormat == kTexFormatRGBAFloat ? 16
                                                                           : 4;
    const int32_t blocksWide = (width + 3) / 4;
    const int32_t blocksHigh = (height + 3) / 4;
    uint8_t* rows = static_cast<uint8_t*>(destination);
    for (int32_t by = 0; by < blocksHigh; ++by) {
        // Byte offset of a block row: with a pitch of 8 pixels and halves at 8 bytes each, row 1
        // starts at 4 * 8 * 8 = 256.
        uint8_t* row = rows + static_cast<intptr_t>(by) * 4 * pitch * pixelBytes;
        for (int32_t bx = 0; bx < blocksWide; ++bx, blocksIn += 16) {
            uint16_t halves[16][4];
            blocks::decodeBc6hBlock(blocksIn, halves);
            writeBc6hPixels(halves, destinationFormat, row + bx * 4 * pixelBytes, pitch);
        }
    }
    return true;
}

// The mip level has no influence here: width and height must already be those of the level being
// decoded.
bool decodeBlockCompressedImageSized(int32_t format, int32_t destinationFormat, int32_t width, int32_t height,
                                     int32_t /*mipLevel*/, const void* source, int32_t destinationPitchPixels,
                                     int32_t destinationRows, void* destination) {
    return decodeBlockCompressedImage(format, destinationFormat, width, height, source, destinationPitchPixels,
                                      destinationRows, destination);
}

}  // namespace engine
