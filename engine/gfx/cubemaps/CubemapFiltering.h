#pragma once
// GPU passes over whole cube maps: blending two cubes into a target (the
// reflection probes copy finished captures with it) and filtering a fresh
// capture into a mip chain of progressively blurrier levels for glossy
// reflections. Each face is drawn as a quad whose texture coordinates are the
// face's corner directions, with a built-in shader, one mip level at a time.
//
// The three built-in shaders are found by name through the shader registry on
// first use; their materials are made once and kept. The passes save and
// restore the device's matrices and leave the back buffer bound.
//
// Threads: the thread that owns the current device (the main thread).

#include <cstdint>

namespace engine {

class GraphicsDevice;
class MaterialAsset;
class RenderTargetTexture;
class TextureBase;

constexpr const char* kCubemapBlendShaderName = "Internal/Cubemap Blend";
constexpr const char* kCubemapFilterShaderName = "Internal/Cubemap Filter";
constexpr const char* kCubemapCopyShaderName = "Internal/Cubemap Copy";

// The properties the passes write.
constexpr const char* kCubemapSourceProperty = "engCubeSource";
constexpr const char* kCubemapTexelSizeProperty = "engCubeTexelSize";
constexpr const char* kCubemapSourceMipProperty = "engCubeSourceMip";
constexpr const char* kCubemapUnitProperty = "engCubeUnit";
constexpr const char* kCubemapFilterConstantProperty = "engCubeFilterConstant";
constexpr const char* kCubemapBlendFirstProperty = "engCubeBlendFirst";
constexpr const char* kCubemapBlendSecondProperty = "engCubeBlendSecond";
constexpr const char* kCubemapBlendFactorProperty = "engCubeBlendFactor";

// Per face in face order, the directions of its four corners (x, y, z each);
// corner 0 lies at quad position (0, 0), 1 at (1, 0), 2 at (1, 1), 3 at (0, 1).
extern const float cubeFaceCornerTable[6][12];

// The state one cube pass draws with: the material and its applied pass.
struct CubeFaceDrawState {
    MaterialAsset* material = nullptr;
    int32_t passIndex = 0;
    const uint32_t* passHandle = nullptr;
    GraphicsDevice* device = nullptr;

    // Applies pass 0 of a different material; the same material again does nothing.
    void setMaterial(MaterialAsset* next);
    void setTexture(const char* property, TextureBase* texture);
    void setFloat(const char* property, float value);
    // Applies the pass again with the values set since.
    void reapply();
};

// Mixes A (weight factor, clamped to 0..1) and B (1 - factor) into every face
// and level of the target. A texture blended with itself at 1 is copied.
// False when the blend shader is missing (reported) or a texture is null.
bool blendCubemaps(TextureBase* first, TextureBase* second, float factor, RenderTargetTexture* target);

// Filters levels firstLevel..lastLevel of the source's mip chain, through the
// work cube (odd levels are drawn into the work cube, even ones back into the
// source); with `final` and the chain run down to 1x1 the glossy chain is then
// built from the gathered levels. 1 when face 5 of the 1x1 level was written
// (the source's filtering becomes trilinear), 0 when not, -1 when a texture is
// null or a shader is missing (reported).
int32_t filterCubemap(RenderTargetTexture* source, RenderTargetTexture* work, bool skipCopy, int32_t faceMask,
                      int32_t firstLevel, int32_t lastLevel, bool final);

// The level of detail the glossy chain samples for a specular power; the
// 1x1 level always takes 7.
float cubeFilterLevelOfDetail(float specularPower, bool oneByOneLevel);

// Forgets the three materials (they are made again on next use); for a world
// that is torn down and started again, as tests do.
void forgetCubemapMaterials();

// Draws the masked faces of every level of the target with the material.
void renderCubeFacesWithMaterial(MaterialAsset* material, int32_t faceMask, RenderTargetTexture* target);
void drawCubeFaceQuad(GraphicsDevice& device, CubeFaceDrawState& state, RenderTargetTexture* target,
                      int32_t mipLevel, int32_t face, float depth);

}  // namespace engine
