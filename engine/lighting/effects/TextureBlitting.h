#pragma once
// Blits: one texture drawn into a render target through a material, as a
// quad over a 0..1 orthographic space, once per selected pass and once per
// eye of a stereo target; and the set-up steps they share with the camera
// and its effect chain. installTextureBlitting fills the blit slot that the
// command lists call (lighting/TextureBlits.h).
//
// Threads: the main thread. The effect state is not locked.

#include <cstdint>

#include "gfx/device/DeviceTypes.h"
#include "math/Vector2.h"

namespace engine {

class GraphicsDevice;
class MaterialAsset;
class MaterialSharedData;
class PropertyTable;
class RenderTargetTexture;
class ShaderAsset;
class TextureBase;
struct ShaderPassContext;

// The keyword bit of single-target stereo in the pass state's first word.
constexpr uint32_t kStereoTargetKeywordBit = 1u << 25;
// The depth the blit quads are drawn at.
constexpr float kBlitQuadDepth = 0.1f;
// The built-in copy shaders.
constexpr const char* kBlitCopyShaderName = "Internal/Texture Copy";
constexpr const char* kBlitCopyArrayShaderName = "Internal/Texture Copy Array";

// What the blits and the effect chain know about a running effect: while an
// effect callback runs, a blit into the effect's destination of the
// source's size draws with the source's depth surface.
struct BlitEffectState {
    TextureBase* source = nullptr;
    TextureBase* destination = nullptr;
    bool insideCallback = false;
};
BlitEffectState& blitEffectState();

// The device in and out of stereo rendering for the destination.
struct BlitTargetState {
    static BlitTargetState begin(GraphicsDevice& device, ShaderPassContext& context, TextureBase* destination);
    // Puts back the stereo mode, the eye mask and the keyword bit.
    void end();

    bool isStereoTarget = false;
    GraphicsDevice* device = nullptr;
    ShaderPassContext* context = nullptr;
    int32_t stereoModeInside = 0;
    int32_t stereoModeBefore = 0;
};

void setupBlitProjection(const BlitTargetState& state);
// The eye's texture transforms: in a double-wide stereo target (mode 1) each
// eye samples its half; other modes leave them alone.
void applyEyeTextureScaleOffset(const BlitTargetState& state, int32_t eye, const PropertyTable* materialTable,
                                PropertyTable& properties, bool setMain, int32_t mainTexture, Vector2 scale,
                                Vector2 offset);
// One texture coordinate per tap (unit i): tap x scale + add, y negated first when flipped.
void emitTapTexCoords(const Vector2* taps, GraphicsDevice& device, float scaleX, float scaleY, float addX,
                      float addY, bool flip, int32_t count);
// The target's colour and depth surfaces (the back buffer's for null); false
// when its surfaces cannot be made.
bool getTargetSurfaces(RenderTargetTexture* target, SurfaceHandle* color, SurfaceHandle* depth);
// Binds the destination, resolving a multisampled colour surface first when
// the device can.
void bindBlitDestination(RenderTargetTexture* target, int32_t mode, int32_t face);
// A multisampled colour surface resolved into its texture's resolve surface.
void resolveAntialiasedSurfaces(SurfaceHandle color, SurfaceHandle depth);

// The common blit: pass -1 draws every pass of the shader's first subshader;
// another pass outside 0..count-1 is reported and nothing is drawn.
void blitPasses(ShaderPassContext& context, TextureBase* source, TextureBase* destination,
                MaterialSharedData* material, const char* materialName, ShaderAsset* shader, int32_t pass,
                int32_t flags, int32_t face, Vector2 scale, Vector2 offset, int32_t mainTexture);
void blitWithMaterial(ShaderPassContext& context, TextureBase* source, TextureBase* destination,
                      MaterialAsset* material, int32_t pass, int32_t flags, int32_t face, Vector2 scale,
                      Vector2 offset);
// The material's passes with one texture coordinate per tap at each quad
// corner (the corner's coordinate plus the tap in texels); the first tap also
// goes into the material's tap vector (x, y, 0, 1 for a flipped source).
void blitMultiTap(ShaderPassContext& context, TextureBase* source, TextureBase* destination,
                  MaterialAsset* material, int32_t tapCount, const Vector2* taps, int32_t face);
// The material vector that receives the first tap.
constexpr const char* kBlitTapVectorName = "engBlitFirstTap";
// A plain copy with the built-in copy material over all its passes.
void blitToRenderTarget(ShaderPassContext& context, TextureBase* source, TextureBase* destination);

// The built-in copy materials, made once; null (reported) without their shader.
MaterialAsset* getBlitMaterial();
MaterialAsset* getBlitMaterialForSpecialSource();
// Forgets the copy materials (their shader went away).
void forgetBlitMaterials();

// The property the blits bind their source under.
int32_t blitMainTextureProperty();

void installTextureBlitting();

}  // namespace engine
