// Reads arbitrary bytes as a stored render texture: streamed, byte-swapped,
// or through the converting read against the texture's own schema
// (TextureStoredFormFuzzing.h). The read must end without a crash or an
// out-of-bounds access; then set-up after load repairs the descriptor, its
// memory estimate is taken (any stored size) and the texture is written again.
//
// Input: one selector byte (0 streamed, 1 swapped, 2 converting), then the stream.
// Seeds: the writer's records of a default, a multisampled cube and a depth texture.

#include <cstdint>

#include "TextureStoredFormFuzzing.h"
#include "gfx/textures/targets/RenderTargetTexture.h"
#include "objects/model/ClassIds.h"

using namespace engine;

void writeFuzzSeeds() {
    RenderTargetTexture plain(kMemDefault, 0);
    fuzz::addStoredTextureSeeds("plain", plain);
    RenderTargetTexture cube(kMemDefault, 0);
    cube.setDimension(kRenderDimensionCube);
    cube.setAntiAliasing(4);
    cube.setMipChainEnabled(true);
    fuzz::addStoredTextureSeeds("cube", cube);
    RenderTargetTexture depth(kMemDefault, 0);
    depth.setColorFormat(kRenderFormatShadowMap);
    depth.setDepthMode(kDepth16);
    fuzz::addStoredTextureSeeds("depth", depth);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    fuzz::readStoredTexture<RenderTargetTexture>(input, size, kClassNameRenderTargetTexture,
                                                 [](RenderTargetTexture& texture) {
                                                     volatile int32_t bytesEstimated = texture.getRuntimeMemorySize();
                                                     (void)bytesEstimated;
                                                 });
    return 0;
}
