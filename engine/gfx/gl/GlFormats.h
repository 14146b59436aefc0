#pragma once
// Texture and render-texture format codes in OpenGL terms, and the byte sizes
// of mip chains as uploads lay them out (level after level, the top first).

#include <cstdint>

#include <GL/glcorearb.h>

namespace engine {

struct GlTextureFormat {
    GLenum internalFormat;      // 0: the code has no OpenGL form here
    GLenum srgbInternalFormat;  // 0: no sRGB form (the linear one is used)
    GLenum format;              // 0 for compressed codes
    GLenum type;
    int32_t bytesPerPixel;  // uncompressed
    int32_t blockBytes;     // compressed 4x4 blocks; 0 when uncompressed
    GLint swizzle[4];       // component sources (GL_RED...), all 0 for the identity
};

const GlTextureFormat& glTextureFormat(int32_t format);
// The bytes of one level of the format at the size (at least one block).
int64_t glLevelBytes(int32_t format, int32_t width, int32_t height);
// The bytes of `mipCount` levels from width x height down.
int64_t glMipChainBytes(int32_t format, int32_t width, int32_t height, int32_t mipCount);

// Render-texture format codes 0..22. The depth-only codes (depth, shadow map)
// keep a colour format for the capability queries, but their targets draw
// into depth alone: a colour surface of theirs that no texture samples gets
// no GL object.
struct GlRenderFormat {
    GLenum internalFormat;
    GLenum srgbInternalFormat;
    bool depthOnly = false;
};
const GlRenderFormat& glRenderFormat(int32_t renderFormat);
constexpr int32_t kGlRenderFormatCount = 23;

}  // namespace engine
