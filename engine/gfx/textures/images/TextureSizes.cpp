/*
 * Turns image dimensions and a format code into byte counts, level counts and the number of levels
 * to skip. A chain size is the sum of single level sizes, each computed after halving and clamping
 * the sides, and block formats round up to whole blocks at every level. The same sum over the
 * first levels serves as a level's offset, so a change to the size rules moves the data that every
 * reader expects.
 */
#include "gfx/textures/images/TextureSizes.h"

#include <algorithm>

namespace engine {

namespace {

constexpr bool inRange(int32_t value, int32_t low, int32_t high) { return value >= low && value <= high; }

// floor(log2(value)): the upper 16, 8 and 4 bits are tested in turn and a
// table of the logarithms of 0-15 finishes (0 gives 0).
constexpr uint8_t kSmallLog2[16] = {0, 0, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3};

// Each test leaves a smaller value, so the table index ends at 15 or less. For 5000, the shift by
// 8 leaves 19, the shift by 4 leaves 1, and the result is 8 + 4 + 0 = 12.
int32_t floorLog2(uint32_t value) {
    int32_t result = 0;
    if (value >> 16) {
        value >>= 16;
        result += 16;
    }
    if (value >> 8) {
        value >>= 8;
        result += 8;
    }
    if (value >> 4) {
        value >>= 4;
        result += 4;
    }
    return result + kSmallLog2[value];
}

// Rounds up, so a partly covered block counts in full: a side of 5 with edge 4 takes 2 blocks.
int32_t blocks(int32_t side, int32_t edge) { return (side + edge - 1) / edge; }

// The exponent of the smallest power of two not below value. Subtracting 1 first keeps exact
// powers in place: 256 gives 8 and 257 gives 9.
int32_t nextPowerOfTwoLog2(int32_t value) {
    if (value <= 1) return 0;
    const uint32_t v = static_cast<uint32_t>(value - 1);
    return floorLog2(v) + 1;
}

}  // namespace

// Narrower than isCompressedTextureFormat(), so needsSoftwareDecode() can be true for a code that
// is false here, such as 34.
bool isSoftwareDecodableFormat(int32_t format) { return inRange(format, 10, 12) || inRange(format, 24, 27); }
bool isBc6hOrBc7Format(int32_t format) { return format == 24 || format == 25; }
bool isBc4OrBc5Format(int32_t format) { return format == 26 || format == 27; }
bool isCrunchedFormat(int32_t format) { return format == 28 || format == 29; }
bool isBlockCFormat(int32_t format) { return format == 35 || format == 36; }

bool isImageDataAddressable(int32_t width, int32_t height, int32_t format) {
    return width > 0 && height > 0 && format > 0 && isAddressableFormat(format);
}

int32_t mipLevelSize(int32_t width, int32_t height, int32_t format) {
    if (width <= 0 || height <= 0) return 0;
    const uint32_t w = static_cast<uint32_t>(width);
    const uint32_t h = static_cast<uint32_t>(height);
    switch (format) {
        case 10: case 26: case 35:
            // Blocks of 8 bytes: a 5x5 image takes 2 x 2 x 8 = 32. The cases below use 16-byte
            // blocks and differ only in block edge.
            return blocks(width, 4) * blocks(height, 4) * 8;
        case 11: case 12: case 24: case 25: case 27: case 36: case 48: case 54:
            return blocks(width, 4) * blocks(height, 4) * 16;
        case 49: case 55: return blocks(width, 5) * blocks(height, 5) * 16;
        case 50: case 56: return blocks(width, 6) * blocks(height, 6) * 16;
        case 51: case 57: return blocks(width, 8) * blocks(height, 8) * 16;
        case 52: case 58: return blocks(width, 10) * blocks(height, 10) * 16;
        case 53: case 59: return blocks(width, 12) * blocks(height, 12) * 16;
        case 21: return width * height * 2;
        case 30: case 31:
            // Here sides are raised to a minimum instead of counted in blocks: a 1x1 level is
            // sized as 16x8 at 2 bits per pixel, 32 bytes.
            return static_cast<int32_t>((std::max(w, 16u) * std::max(h, 8u) * 2 + 7) / 8);
        case 32: case 33:
            return static_cast<int32_t>((std::max(w, 8u) * std::max(h, 8u) * 4 + 7) / 8);
        case 34: case 41: case 42: case 45: case 46: case 60:
            return static_cast<int32_t>((std::max(w, 4u) * std::max(h, 4u) * 4 + 7) / 8);
        case 43: case 44: case 47: case 61:
            return static_cast<int32_t>(std::max(w, 4u) * std::max(h, 4u));
        default:
            // Codes without a pixel size end up here too and give 0, among them 28 and 29.
            return height * width * bytesPerPixel(format);
    }
}

int32_t mipLevelSizeAt(int32_t width, int32_t height, int32_t format, int32_t level) {
    // Past the 31st level every side is 1 (a shift by the width of the type is undefined).
    const int32_t shift = std::clamp(level, 0, 31);
    // Raising each side to 1 also hides a zero side from mipLevelSize(), which is why
    // mipChainSize() tests for zero itself.
    return mipLevelSize(std::max(1, width >> shift), std::max(1, height >> shift), format);
}

int32_t mipChainSize(int32_t width, int32_t height, int32_t format, int32_t count) {
    if (width == 0 || height == 0 || count < 1) return 0;
    int32_t total = 0;
    // A 4x4 chain of code 4 adds 64 + 16 + 4 = 84 bytes. Levels past 1x1 keep adding the size of a
    // 1x1 image.
    for (int32_t level = 0; level < count; ++level) total += mipLevelSizeAt(width, height, format, level);
    return total;
}

int32_t fullMipChainSize(int32_t width, int32_t height, int32_t format) {
    return mipChainSize(width, height, format, mipLevelCount(width, height, 1));
}

int32_t mipLevelCount(int32_t width, int32_t height, int32_t depth) {
    // The 0 in the list stops negative sides from becoming huge when cast to unsigned. 300x20x1
    // gives 8 + 1 = 9 levels.
    const uint32_t largest = static_cast<uint32_t>(std::max({width, height, depth, 0}));
    return floorLog2(largest) + 1;
}

// Compares sides rounded up to powers of two and takes the larger skip, so both sides fit in those
// terms. For 1024x512 into 256x256 the skips are 10 - 8 = 2 and 9 - 8 = 1, giving 2. The 0 keeps a
// larger destination from producing a negative level.
int32_t mipsToSkipForFit(int32_t width, int32_t height, int32_t destinationWidth, int32_t destinationHeight) {
    const int32_t skipX = nextPowerOfTwoLog2(width) - nextPowerOfTwoLog2(destinationWidth);
    const int32_t skipY = nextPowerOfTwoLog2(height) - nextPowerOfTwoLog2(destinationHeight);
    return std::max({0, skipX, skipY});
}

}  // namespace engine
