#pragma once
// The format classes beyond TextureFormat.h and the byte sizes of mip levels
// and mip chains. Level i of a chain starts at mipChainSize(w, h, format, i);
// every caller finds a level in a texture's data this way. Pure functions of
// their arguments; any thread.

#include <cstdint>

#include "gfx/textures/images/TextureFormat.h"

namespace engine {

// Format codes named by the size rules and the codecs.
constexpr int32_t kTexFormatCrunchedDXT1 = 28;
constexpr int32_t kTexFormatCrunchedDXT5 = 29;
constexpr int32_t kTexFormatPvrtc2Rgb = 30;
constexpr int32_t kTexFormatPvrtc4Rgba = 33;
constexpr int32_t kTexFormatAstc12x12Rgba = 59;

bool isSoftwareDecodableFormat(int32_t format);  // 10-12, 24-27
bool isBc6hOrBc7Format(int32_t format);          // 24, 25
bool isBc4OrBc5Format(int32_t format);           // 26, 27
bool isCrunchedFormat(int32_t format);           // 28, 29
bool isBlockCFormat(int32_t format);             // 35, 36
// width > 0, height > 0, format > 0 and pixel-addressable.
bool isImageDataAddressable(int32_t width, int32_t height, int32_t format);
inline bool isValidTextureFormat(int32_t format) { return isKnownTextureFormat(format); }
// 4 for 10-12, 24-29, 34-36 and 41-47; 1 otherwise.
inline int32_t formatBlockAlignment(int32_t format) { return formatBlockSize(format); }

// Bytes of one image of that size; 0 when a side is not positive. Sizes that
// do not fit in 32 bits are the caller's to avoid.
int32_t mipLevelSize(int32_t width, int32_t height, int32_t format);
// mipLevelSize of max(1, width >> level) x max(1, height >> level).
int32_t mipLevelSizeAt(int32_t width, int32_t height, int32_t format, int32_t level);
// Levels 0 to count - 1; 0 when a side is 0 or count < 1.
int32_t mipChainSize(int32_t width, int32_t height, int32_t format, int32_t count);
int32_t fullMipChainSize(int32_t width, int32_t height, int32_t format);
// floor(log2(max(width, height, depth))) + 1; 1 for all-zero sides.
int32_t mipLevelCount(int32_t width, int32_t height, int32_t depth);
// How many top levels to skip so the level fits the destination size.
int32_t mipsToSkipForFit(int32_t width, int32_t height, int32_t destinationWidth, int32_t destinationHeight);

}  // namespace engine
