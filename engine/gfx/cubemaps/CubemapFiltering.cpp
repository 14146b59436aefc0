/*
 * Draws into the faces of cube render targets with three built-in materials, which are kept as
 * instance ids between calls. Blending sets its inputs on a material and draws each level in turn;
 * filtering alternates between two cubes level by level, then either builds the glossy chain or
 * copies the odd levels back. Both paths end in one quad per face, with a small draw state
 * carrying the material and its applied pass from quad to quad. A scoped frame object around the
 * draws puts the device state back afterwards.
 */
#include "gfx/cubemaps/CubemapFiltering.h"

#include <algorithm>
#include <cmath>

#include "core/log/Report.h"
#include "core/text/Format.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/ProjectionState.h"
#include "gfx/device/ScreenProjection.h"
#include "gfx/device/ShaderPassContext.h"
#include "gfx/device/ShaderRuntime.h"
#include "gfx/device/geometry/DynamicGeometryBuffer.h"
#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/device/shaders/ShaderNameRegistry.h"
#include "gfx/textures/RenderTargetBinding.h"
#include "gfx/textures/TextureBase.h"
#include "gfx/textures/targets/RenderTargetTexture.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypedResolve.h"

namespace engine {

namespace {

// Face quads are drawn at decreasing depths so that no two share one.
constexpr float kStandardFaceDepth = 0.5f;
// Six faces drawn from 0.5 use the depths 0.5, 0.499 and so on down to 0.495.
constexpr float kFaceDepthStep = 0.001f;
constexpr float kFilterConstant = 0.5f;
// The glossy chain: gloss starts here and grows per level; the specular
// power is gloss ^ exponent x twice the source width.
constexpr float kInitialGloss = 0.25f;
constexpr float kGlossStep = 0.125f;
constexpr float kGlossExponent = 3.0f;
constexpr int32_t kLargestLevelOfDetail = 7;
constexpr int32_t kPointFilter = 0;
constexpr int32_t kTrilinearFilter = 2;
constexpr int32_t kLastFace = 5;

// Ids are kept instead of pointers, so a material destroyed elsewhere shows up as an id that no
// longer resolves. Zero means none has been made.
InstanceId gBlendMaterial = 0;
InstanceId gFilterMaterial = 0;
InstanceId gCopyMaterial = 0;

MaterialAsset* builtinMaterial(InstanceId& slot, const char* shaderName) {
    if (slot != 0) {
        if (MaterialAsset* live = resolveInstanceIdAs<MaterialAsset>(slot)) return live;
        // The remembered material is gone. With the slot emptied, a failure below leaves 0 and the
        // next call tries again.
        slot = 0;
    }
    ShaderNameRegistry* registry = getShaderNameRegistry();
    ShaderAsset* shader = registry != nullptr ? registry->findShader(shaderName) : nullptr;
    if (shader == nullptr) {
        StdString text = formatString("The built-in shader '%s' that cube-map passes draw with is missing", shaderName);
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
        return nullptr;
    }
    MaterialAsset* material = MaterialAsset::createForShader(shader, kEngineMaterialFlags);
    if (material != nullptr) slot = material->getInstanceId();
    return material;
}

// The frame every cube pass draws in: saved matrices, the unit projection,
// sRGB writes for sRGB targets, the back buffer bound again at the end.
class CubePassFrame {
public:
    CubePassFrame(GraphicsDevice& device, RenderTargetTexture* target) : device_(device) {
        // The capture has to come before the projection is replaced, because the destructor
        // restores from it.
        saved_.capture(device);
        setOrthoProjection(-1.0f, kOrthoFarPlane, device);
        srgbBefore_ = device.getSrgbWrite();
        device.setSrgbWrite(target != nullptr && target->srgbConversion());
    }
    ~CubePassFrame() {
        device_.setSrgbWrite(srgbBefore_);
        setActiveRenderTarget(nullptr, 0, -1, 0, 0);
        saved_.restore();
    }
    CubePassFrame(const CubePassFrame&) = delete;
    CubePassFrame& operator=(const CubePassFrame&) = delete;

private:
    GraphicsDevice& device_;
    SavedMatrixState saved_;
    bool srgbBefore_ = false;
};

// Counts the halvings of the width down to 1, plus the first level: 128 gives 8 levels, 1 gives 1.
int32_t levelCount(const RenderTargetTexture& texture) {
    int32_t levels = 1;
    for (int32_t size = texture.getWidth(); size > 1; size /= 2) ++levels;
    return levels;
}

// Bit n of the mask selects face n, so 63 draws all six. The depth is the caller's variable and
// drops only for faces that are drawn, which lets it run on across several calls.
void drawFaces(GraphicsDevice& device, CubeFaceDrawState& state, RenderTargetTexture* target, int32_t level,
               int32_t faceMask, float& depth) {
    for (int32_t face = 0; face < 6; ++face) {
        if ((faceMask & (1 << face)) == 0) continue;
        drawCubeFaceQuad(device, state, target, level, face, depth);
        depth -= kFaceDepthStep;
    }
}

// The level is the mip written and sourceLevel the mip read. The latter is a float, so the glossy
// chain can ask for a place between two levels. The material must be set first, because the values
// go to whichever material the state holds.
void copyLevel(GraphicsDevice& device, CubeFaceDrawState& state, MaterialAsset* copy, TextureBase* from,
               RenderTargetTexture* into, int32_t level, float sourceLevel, int32_t faceMask, float& depth) {
    state.setMaterial(copy);
    state.setTexture(kCubemapSourceProperty, from);
    state.setFloat(kCubemapSourceMipProperty, sourceLevel);
    drawFaces(device, state, into, level, faceMask, depth);
}

}  // namespace

// Corner directions of the device's cube faces (+x, -x, +y, -y, +z, -z).
const float cubeFaceCornerTable[6][12] = {
    {1, 1, 1, 1, 1, -1, 1, -1, -1, 1, -1, 1},
    {-1, 1, -1, -1, 1, 1, -1, -1, 1, -1, -1, -1},
    {-1, 1, -1, 1, 1, -1, 1, 1, 1, -1, 1, 1},
    {-1, -1, 1, 1, -1, 1, 1, -1, -1, -1, -1, -1},
    {-1, 1, 1, 1, 1, 1, 1, -1, 1, -1, -1, 1},
    {1, 1, -1, -1, 1, -1, -1, -1, -1, 1, -1, -1},
};

// Only the ids are dropped; the materials themselves are not destroyed here.
void forgetCubemapMaterials() {
    gBlendMaterial = 0;
    gFilterMaterial = 0;
    gCopyMaterial = 0;
}

// The early return keeps the current pass, so callers may set the same material before every level
// at little cost. A null material clears the pass, and quads are then skipped.
void CubeFaceDrawState::setMaterial(MaterialAsset* next) {
    if (next == material) return;
    material = next;
    passIndex = 0;
    reapply();
}

void CubeFaceDrawState::setTexture(const char* property, TextureBase* texture) {
    // Without a material the value is dropped, not kept for a later one.
    if (material != nullptr) material->setTexture(propertyIdOf(property), texture);
}

void CubeFaceDrawState::setFloat(const char* property, float value) {
    if (material != nullptr) material->setFloat(propertyIdOf(property), value);
}

void CubeFaceDrawState::reapply() {
    // Cleared first, so that a missing material or context leaves null, which the quad drawing
    // takes as "draw nothing".
    passHandle = nullptr;
    ShaderPassContext* context = getShaderPassContext();
    if (material != nullptr && context != nullptr) passHandle = material->applyPass(passIndex, *context, 0, false);
}

void drawCubeFaceQuad(GraphicsDevice& device, CubeFaceDrawState& state, RenderTargetTexture* target,
                      int32_t mipLevel, int32_t face, float depth) {
    // The target is bound before the pass is checked, so the binding changes even when nothing is
    // drawn. The face must be 0 to 5, as it also indexes the corner table.
    setActiveRenderTarget(target, mipLevel, face, 0, 0);
    // The values set since the last draw reach the pass.
    state.reapply();
    if (state.passHandle == nullptr) return;
    const float* corners = cubeFaceCornerTable[face];
    // The quad runs (0,0), (0,1), (1,1), (1,0), while the table lists its corners the other way
    // round, hence 0, 3, 2, 1. For face 0 the second vertex, at (0,1), takes corner 3, the
    // direction (1, -1, 1). Changing one order without the other would mirror or twist the face.
    static constexpr int32_t kCornerOrder[4] = {0, 3, 2, 1};
    static constexpr float kQuad[4][2] = {{0.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 0.0f}};
    device.immediateBegin(kPrimitiveQuads, nullptr);
    for (int32_t i = 0; i < 4; ++i) {
        const float* direction = corners + 3 * kCornerOrder[i];
        device.immediateTexCoord(direction[0], direction[1], direction[2]);
        device.immediateVertex(kQuad[i][0], kQuad[i][1], depth);
    }
    device.immediateEnd();
}

void renderCubeFacesWithMaterial(MaterialAsset* material, int32_t faceMask, RenderTargetTexture* target) {
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (device == nullptr || material == nullptr || target == nullptr) return;
    CubePassFrame frame(*device, target);
    CubeFaceDrawState state;
    state.device = device;
    state.setMaterial(material);
    int32_t size = target->getWidth();
    for (int32_t level = 0;; ++level) {
        // Each target level reads the source level of the same number.
        state.setFloat(kCubemapSourceMipProperty, static_cast<float>(level));
        float depth = kStandardFaceDepth;
        drawFaces(*device, state, target, level, faceMask, depth);
        // Without a mip chain, or when the mips are generated automatically, only level 0 is
        // drawn. Otherwise a width of 4 gives levels 0, 1 and 2, and the test after the draw makes
        // sure that the 1x1 level is included.
        if (!target->mipChain() || target->autoGenerateMips() || size <= 1) break;
        size /= 2;
    }
}

bool blendCubemaps(TextureBase* first, TextureBase* second, float factor, RenderTargetTexture* target) {
    if (first == nullptr || second == nullptr || target == nullptr) return false;
    MaterialAsset* material = builtinMaterial(gBlendMaterial, kCubemapBlendShaderName);
    if (material == nullptr) return false;
    // Written as "keep when inside", so NaN becomes 0.
    const float clamped = factor >= 1.0f ? 1.0f : (factor > 0.0f ? factor : 0.0f);
    // These go straight to the material because the draw state is created only inside the call
    // below; its first quad applies the pass with them.
    material->setTexture(propertyIdOf(kCubemapBlendFirstProperty), first);
    material->setTexture(propertyIdOf(kCubemapBlendSecondProperty), second);
    material->setFloat(propertyIdOf(kCubemapBlendFactorProperty), clamped);
    renderCubeFacesWithMaterial(material, 63, target);
    return true;
}

// Approximates log2(n) - 1 with straight pieces between powers of two. For n = 3 the search stops
// at p = 0, the step is 2 and the result 0 + (3 - 2) / 2 = 0.5; at n = 4 the next piece starts at
// exactly 1.
float cubeFilterLevelOfDetail(float specularPower, bool oneByOneLevel) {
    if (oneByOneLevel) return static_cast<float>(kLargestLevelOfDetail);
    const float n = specularPower;
    // The negated test also sends NaN here.
    if (!(n >= 1.0f)) return -1.0f;
    int32_t p = kLargestLevelOfDetail;
    // From 256 upward p stays 7 and the last piece simply goes on, so the result can pass 7: 1024
    // gives 7 + 768 / 256 = 10.
    if (n < 256.0f) {
        p = -1;
        while (p + 1 < kLargestLevelOfDetail && std::ldexp(1.0f, p + 2) <= n) ++p;
    }
    const float step = std::ldexp(1.0f, p + 1);
    return static_cast<float>(p) + (n - step) / step;
}

int32_t filterCubemap(RenderTargetTexture* source, RenderTargetTexture* work, bool skipCopy, int32_t faceMask,
                      int32_t firstLevel, int32_t lastLevel, bool final) {
    // All the checks come before the first change of state, so a result of -1 leaves both
    // textures' filter modes as they were.
    if (source == nullptr || work == nullptr) return -1;
    MaterialAsset* filterMaterial = builtinMaterial(gFilterMaterial, kCubemapFilterShaderName);
    MaterialAsset* copyMaterial = builtinMaterial(gCopyMaterial, kCubemapCopyShaderName);
    if (filterMaterial == nullptr || copyMaterial == nullptr) return -1;
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (device == nullptr) return -1;

    source->setFilterMode(kPointFilter);
    work->setFilterMode(kPointFilter);
    // A device frame is begun, and later ended, only when the caller has not already opened one.
    const bool ownFrame = !device->insideFrame();
    if (ownFrame) device->beginFrame();
    int32_t result = 0;
    {
        // This object lives in an inner block so that its destructor restores the device before
        // endFrame is called.
        CubePassFrame frame(*device, source);
        CubeFaceDrawState state;
        state.device = device;
        const bool distinct = work != source;
        // Level 0 is the unfiltered input, so the work starts at half the width. The size and
        // texel always describe the level being drawn: a width of 128 starts with 64 and 1/64,
        // then 32 and 1/32.
        int32_t size = source->getWidth() / 2;
        float texel = size > 0 ? 1.0f / static_cast<float>(size) : 0.0f;
        int32_t level = 1;
        float depth = kStandardFaceDepth;
        bool reachedOneByOne = false;
        while (size > 0) {
            // Levels outside the range are still stepped over, which keeps the size, texel and
            // level number in step.
            if (level >= firstLevel && level <= lastLevel) {
                const bool odd = (level & 1) != 0;
                state.setMaterial(filterMaterial);
                state.setFloat(kCubemapTexelSizeProperty, texel);
                state.setFloat(kCubemapUnitProperty, 1.0f);
                state.setFloat(kCubemapFilterConstantProperty, kFilterConstant);
                state.setFloat(kCubemapSourceMipProperty, static_cast<float>(level - 1));
                // Level 1 reads level 0 of the source and goes to the work cube, level 2 reads
                // that and goes back to the source, and so on. With two distinct cubes no pass
                // samples the texture it draws into.
                state.setTexture(kCubemapSourceProperty, odd ? source : work);
                drawFaces(*device, state, odd ? work : source, level, faceMask, depth);
            } else if (level == firstLevel - 1 && (level & 1) != 0 && distinct && !skipCopy) {
                // An even first level reads the odd level below it from the work cube. Starting at
                // 4, level 3 is therefore brought over from the source first, unless the caller
                // says with skipCopy that this is not needed.
                copyLevel(*device, state, copyMaterial, source, work, level, static_cast<float>(level), faceMask,
                          depth);
            }
            // Ends up true for any source at least 2 wide, whatever lastLevel is; a narrower
            // source never enters the loop.
            reachedOneByOne = size == 1;
            size /= 2;
            texel *= 2.0f;
            ++level;
        }

        if (reachedOneByOne && final) {
            // Gather the whole downsampled chain into the work cube.
            const int32_t levels = levelCount(*source);
            for (int32_t l = 0; l < levels; ++l) {
                // Odd levels from firstLevel on were just drawn into the work cube, and the others
                // are taken from the source. With firstLevel 3 and a width of 16, levels 0, 1, 2
                // and 4 are copied and 3 stays.
                if (l < firstLevel || (l & 1) == 0) {
                    copyLevel(*device, state, copyMaterial, source, work, l, static_cast<float>(l), faceMask, depth);
                }
            }
            // The levels of detail below are mostly fractional, and trilinear filtering blends the
            // two nearest levels for them.
            work->setFilterMode(kTrilinearFilter);
            float gloss = kInitialGloss;
            const float width = static_cast<float>(source->getWidth());
            int32_t levelSize = source->getWidth() / 2;
            // Overwrites the source from level 1 down, which is why the whole chain had to be in
            // the work cube first. For a width of 128, level 1 has gloss 0.25, power 0.015625 x
            // 256 = 4 and level of detail 1; level 2 has gloss 0.375, power 13.5 and level of
            // detail 2.6875.
            for (int32_t c = 1; levelSize > 0; ++c, levelSize /= 2) {
                const float power = std::pow(gloss, kGlossExponent) * 2.0f * width;
                gloss += kGlossStep;
                const float lod = cubeFilterLevelOfDetail(power, levelSize == 1);
                copyLevel(*device, state, copyMaterial, work, source, c, lod, faceMask, depth);
            }
            result = (faceMask & (1 << kLastFace)) != 0 ? 1 : 0;
        } else if (distinct) {
            int32_t lastCopiedSize = 0;
            int32_t levelSize = source->getWidth() / 2;
            // Only odd levels need copying back, since the even ones were drawn into the source
            // directly; two levels per turn means a quarter of the size. A width of 128 visits
            // levels 1, 3, 5 and 7 with sizes 64, 16, 4 and 1.
            for (int32_t l = 1; levelSize > 0; l += 2, levelSize /= 4) {
                if (l < firstLevel || l > lastLevel) continue;
                copyLevel(*device, state, copyMaterial, work, source, l, static_cast<float>(l), faceMask, depth);
                lastCopiedSize = levelSize;
            }
            result = lastCopiedSize == 1 && (faceMask & (1 << kLastFace)) != 0 ? 1 : 0;
        }
    }
    if (ownFrame) device->endFrame();
    // Until a call returns 1 the source keeps point filtering, so work spread over several calls
    // goes on reading exact levels.
    if (result == 1) source->setFilterMode(kTrilinearFilter);
    return result;
}

}  // namespace engine
