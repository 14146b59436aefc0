/*
 * Turns integer texture and render-texture codes into OpenGL formats and computes the byte sizes
 * of levels and mip chains. The texture table is filled at compile time from one switch, and
 * lookups index it without running the switch again. The size functions read the same table, so a
 * code with no OpenGL form sizes to 0 bytes. Nothing here calls OpenGL or holds state that
 * changes.
 */
#include "gfx/gl/GlFormats.h"

namespace engine {
namespace {

// S3TC and its sRGB forms: extension values the core header leaves out.
constexpr GLenum kDxt1 = 0x83F1;
constexpr GLenum kDxt3 = 0x83F2;
constexpr GLenum kDxt5 = 0x83F3;
constexpr GLenum kDxt1Srgb = 0x8C4D;
constexpr GLenum kDxt3Srgb = 0x8C4E;
constexpr GLenum kDxt5Srgb = 0x8C4F;

constexpr GlTextureFormat kNone = {0, 0, 0, 0, 0, 0, {0, 0, 0, 0}};

// Codes without a case, such as 0, 21 and 22, become kNone. Every row sets exactly one of
// bytesPerPixel and blockBytes to non-zero, and glLevelBytes chooses its formula by that, so a new
// row must do the same.
constexpr GlTextureFormat formatOf(int32_t code) {
    switch (code) {
        // The single channel is stored as red but sampled as alpha, while red, green and blue read
        // as zero.
        case 1: return {GL_R8, 0, GL_RED, GL_UNSIGNED_BYTE, 1, 0, {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED}};
        case 2: return {GL_RGBA4, 0, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4, 2, 0, {0, 0, 0, 0}};
        case 3: return {GL_RGB8, GL_SRGB8, GL_RGB, GL_UNSIGNED_BYTE, 3, 0, {0, 0, 0, 0}};
        case 4: return {GL_RGBA8, GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, 0, {0, 0, 0, 0}};
        // The packed type puts blue in the highest byte of a 32-bit word, so a little-endian
        // machine holds A, R, G, B in memory. Code 14 uses plain bytes instead and holds B, G, R,
        // A.
        case 5: return {GL_RGBA8, GL_SRGB8_ALPHA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8, 4, 0, {0, 0, 0, 0}};
        case 6: return {GL_RGBA32F, 0, GL_BGRA, GL_FLOAT, 16, 0, {0, 0, 0, 0}};
        case 7: return {GL_RGB565, 0, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2, 0, {0, 0, 0, 0}};
        case 8: return {GL_RGB8, GL_SRGB8, GL_BGR, GL_UNSIGNED_BYTE, 3, 0, {0, 0, 0, 0}};
        case 9: return {GL_R16, 0, GL_RED, GL_UNSIGNED_SHORT, 2, 0, {0, 0, 0, 0}};
        case 10: return {kDxt1, kDxt1Srgb, 0, 0, 0, 8, {0, 0, 0, 0}};
        case 11: return {kDxt3, kDxt3Srgb, 0, 0, 0, 16, {0, 0, 0, 0}};
        case 12: return {kDxt5, kDxt5Srgb, 0, 0, 0, 16, {0, 0, 0, 0}};
        case 13: return {GL_RGBA4, 0, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, 2, 0, {0, 0, 0, 0}};
        case 14: return {GL_RGBA8, GL_SRGB8_ALPHA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, 0, {0, 0, 0, 0}};
        case 15: return {GL_R16F, 0, GL_RED, GL_HALF_FLOAT, 2, 0, {0, 0, 0, 0}};
        case 16: return {GL_RG16F, 0, GL_RG, GL_HALF_FLOAT, 4, 0, {0, 0, 0, 0}};
        case 17: return {GL_RGBA16F, 0, GL_RGBA, GL_HALF_FLOAT, 8, 0, {0, 0, 0, 0}};
        case 18: return {GL_R32F, 0, GL_RED, GL_FLOAT, 4, 0, {0, 0, 0, 0}};
        case 19: return {GL_RG32F, 0, GL_RG, GL_FLOAT, 8, 0, {0, 0, 0, 0}};
        case 20: return {GL_RGBA32F, 0, GL_RGBA, GL_FLOAT, 16, 0, {0, 0, 0, 0}};
        case 23: return {GL_RGB32F, 0, GL_RGB, GL_FLOAT, 12, 0, {0, 0, 0, 0}};
        case 24: return {GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT, 0, 0, 0, 0, 16, {0, 0, 0, 0}};
        case 25: return {GL_COMPRESSED_RGBA_BPTC_UNORM, GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM, 0, 0, 0, 16, {0, 0, 0, 0}};
        case 26: return {GL_COMPRESSED_RED_RGTC1, 0, 0, 0, 0, 8, {0, 0, 0, 0}};
        case 27: return {GL_COMPRESSED_RG_RGTC2, 0, 0, 0, 0, 16, {0, 0, 0, 0}};
        default: return kNone;
    }
}

// The size 64 is repeated in the loop and in the bounds check of glTextureFormat; all three must
// change together.
struct FormatTable {
    GlTextureFormat entries[64];
    constexpr FormatTable() : entries() {
        for (int32_t i = 0; i < 64; ++i) entries[i] = formatOf(i);
    }
};
constexpr FormatTable kFormats;

// Indexed directly by code, so rows can't be reordered. A row left out at the end would compile
// and read as zeros.
constexpr GlRenderFormat kRenderFormats[kGlRenderFormatCount] = {
    {GL_RGBA8, GL_SRGB8_ALPHA8},  // 0
    {GL_RGBA16F, 0, true},        // 1: depth
    {GL_RGBA16F, 0},              // 2
    {GL_RGBA16F, 0, true},        // 3: shadow map
    {GL_RGB565, 0},               // 4
    {GL_RGBA4, 0},                // 5
    {GL_RGB5_A1, 0},              // 6
    {GL_RGBA8, GL_SRGB8_ALPHA8},  // 7: the default
    {GL_RGB10_A2, 0},             // 8
    {GL_RGBA16F, 0},              // 9: the default HDR
    {GL_RGBA16, 0},               // 10
    {GL_RGBA32F, 0},              // 11
    {GL_RG32F, 0},                // 12
    {GL_RG16F, 0},                // 13
    {GL_R32F, 0},                 // 14
    {GL_R16F, 0},                 // 15
    {GL_R8, 0},                   // 16
    {GL_RGBA32I, 0},              // 17
    {GL_RG32I, 0},                // 18
    {GL_R32I, 0},                 // 19
    {GL_RGBA8, GL_SRGB8_ALPHA8},  // 20
    {GL_RG8, 0},                  // 21
    {GL_R11F_G11F_B10F, 0},       // 22
};

}  // namespace

// Both results live in static storage, so the reference stays valid for good.
const GlTextureFormat& glTextureFormat(int32_t format) {
    static constexpr GlTextureFormat none = kNone;
    return format >= 0 && format < 64 ? kFormats.entries[format] : none;
}

// Blocks are rounded up: 5x5 in code 10 is 2 * 2 blocks of 8 bytes, 32 in all, and 1x1 still takes
// 8. The 64-bit operands keep large sizes from overflowing.
int64_t glLevelBytes(int32_t format, int32_t width, int32_t height) {
    const GlTextureFormat& f = glTextureFormat(format);
    const int64_t w = width < 1 ? 1 : width;
    const int64_t h = height < 1 ? 1 : height;
    if (f.blockBytes != 0) return ((w + 3) / 4) * ((h + 3) / 4) * f.blockBytes;
    return w * h * f.bytesPerPixel;
}

// Each side halves, rounding down, and stops at 1. Code 4 at 4x2 with three levels gives 32 + 8 +
// 4 = 44 bytes. A count of 0 or less gives 0.
int64_t glMipChainBytes(int32_t format, int32_t width, int32_t height, int32_t mipCount) {
    int64_t total = 0;
    for (int32_t level = 0; level < mipCount; ++level) {
        total += glLevelBytes(format, width, height);
        width = width > 1 ? width / 2 : 1;
        height = height > 1 ? height / 2 : 1;
    }
    return total;
}

const GlRenderFormat& glRenderFormat(int32_t renderFormat) {
    static constexpr GlRenderFormat none = {0, 0, false};
    return renderFormat >= 0 && renderFormat < kGlRenderFormatCount ? kRenderFormats[renderFormat] : none;
}

}  // namespace engine
