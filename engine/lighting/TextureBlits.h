#pragma once
// What code below the lighting library asks of it to blit: a plain copy of a
// texture into a render texture (or the current camera's target), and a draw
// of a texture into one through a material's pass. The lighting library
// installs its blits; until then nothing is drawn.
//
// Declarations only, with the slot inline, so that the render loop's command
// lists call through it without linking the lighting library.
// Threads: the thread that renders (the main thread). The slot does not own the blits.

#include <atomic>
#include <cstdint>

namespace engine {

class MaterialSharedData;
class ShaderAsset;
class TextureBase;
struct ShaderPassContext;

// Blit flags: bit 0 forces the destination binding, bit 1 sets the
// material's source-texture property to the source.
constexpr int32_t kBlitForceBinding = 0x1;
constexpr int32_t kBlitSetSourceTexture = 0x2;

class TextureBlits {
public:
    // The source (may be null) copied into the destination; a null
    // destination is the current camera's target.
    virtual void blitToRenderTarget(ShaderPassContext& context, TextureBase* source, TextureBase* destination) = 0;
    // The source drawn into the destination through pass `pass` (-1 all) of
    // the shader with the material's shared data; the source is bound under
    // sourceTextureName when flags hold kBlitSetSourceTexture.
    virtual void blitWithMaterial(ShaderPassContext& context, TextureBase* source, TextureBase* destination,
                                  MaterialSharedData* sharedData, int32_t sourceTextureName, ShaderAsset* shader,
                                  int32_t pass, int32_t flags) = 0;

protected:
    ~TextureBlits() = default;
};

inline std::atomic<TextureBlits*> gTextureBlits{nullptr};

// Null until the lighting library installs its blits.
inline TextureBlits* getTextureBlits() { return gTextureBlits.load(std::memory_order_acquire); }
inline void installTextureBlits(TextureBlits* blits) { gTextureBlits.store(blits, std::memory_order_release); }

}  // namespace engine
