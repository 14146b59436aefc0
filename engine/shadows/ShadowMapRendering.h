#pragma once
// Drawing a light's shadow map from its finished ShadowMapJob, and the
// screen-space shadow mask of a directional light.
//
// renderShadowMap takes a map from the temporary render-target pool, spreads
// the job's casters over parallel render contexts (the device records them on
// its workers, or one after another on the calling thread) and draws every
// caster item with its shadow-caster pass into each cascade tile, cube face or
// the spot view, items sorted by two 64-bit keys so that items of one material
// and mesh follow each other and batch.
//
// Threads: renderShadowMap and renderScreenSpaceShadows on the main thread;
// renderShadowCastersInContext runs once per context, on any thread, writing
// only its own context, caster share and device state. The job's fence orders
// the matrix job before drawing. Memory: contexts and large key arrays kMemFrame.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "gfx/device/ShaderPassContext.h"
#include "shadows/ShadowMapJob.h"

namespace engine {

class CameraComponent;
class GraphicsDevice;
class LightSharedData;
class RenderTargetTexture;
struct RenderNode;

// Casters per context of a flat map, and the cube map's steps.
constexpr int32_t kShadowCastersPerContext = 128;
constexpr int32_t kCubeContextStepTwo = 256;
constexpr int32_t kCubeContextStepThree = 384;
constexpr int32_t kCubeContextStepSix = 768;
constexpr int32_t kMaxShadowRenderContexts = 6;
// Arrays below this many bytes stay on the stack.
constexpr int32_t kShadowStackArrayBytes = 2000;
// View depth 0..1 becomes 16 key bits.
constexpr float kShadowDepthKeyScale = 65535.0f;
// The normal bias of soft shadows is scaled by this.
constexpr float kSoftNormalBiasFactor = 1.5f;
// The type-byte device state: two-sided casters, the others, unset.
constexpr int32_t kCasterCullStateTwoSided = 0;
constexpr int32_t kCasterCullStateDefault = 255;
constexpr int32_t kCasterCullStateUnset = -1;
// Keyword bits the caster drawing touches.
constexpr int32_t kKeywordCasterCleared = 24;
constexpr int32_t kKeywordStereo = 25;

// Light events of the shadow map (before and after drawing) and of the mask.
constexpr int32_t kLightEventBeforeShadowMap = 0;
constexpr int32_t kLightEventAfterShadowMap = 1;
constexpr int32_t kLightEventBeforeScreenShadows = 2;
constexpr int32_t kLightEventAfterScreenShadows = 3;

// The screen mask's passes, by the value of the tag kScreenShadowPassTag.
constexpr const char* kScreenShadowPassTag = "ScreenShadowVariant";
constexpr const char* kScreenShadowSoftCustomProjection = "SoftCustomProjection";
constexpr const char* kScreenShadowSoft = "Soft";
constexpr const char* kScreenShadowHardCustomProjection = "HardCustomProjection";

struct ShadowRenderContext : RefCountedData {
    explicit ShadowRenderContext(ShadowMapJob& shadowJob);
    ~ShadowRenderContext() override;

    int32_t reserved = 0;
    ShadowMapJob* job = nullptr;
    ShaderPassContext passContext;
    DynamicArray<ShadowCasterRecord> casters;
    uint8_t batching = 0;
    int32_t firstFace = 0;
    int32_t lastFace = 5;
    // The map being drawn.
    RenderTargetTexture* target = nullptr;
};

// Sort key of one caster item: ordered by first, then second.
struct ShadowCasterSortKey {
    uint64_t first = 0;
    uint64_t second = 0;
};
inline bool operator<(const ShadowCasterSortKey& a, const ShadowCasterSortKey& b) {
    return a.first != b.first ? a.first < b.first : a.second < b.second;
}
// Bit 63 of the first word: the node's type byte has its top bit set and
// the next clear (its casters draw two-sided).
constexpr uint64_t kCasterKeyTwoSidedBit = 1ull << 63;
// Bits 40-63: the material value and the two-sided flag.
constexpr uint64_t kCasterKeyMaterialMask = ~((1ull << 40) - 1);

// The number of contexts for `casterCount` casters of a light with `workers`
// workers able to record (1 when the context records serially); never below 1.
int32_t computeShadowRenderContextCount(int32_t lightType, int32_t casterCount, int32_t workers);
// With the job's casters and the workers of the job scheduler when the pass
// context allows parallel recording.
int32_t getShadowRenderContextCount(const ShadowMapJob& job, const ShaderPassContext& passContext);
// Fills contexts[0..count): flat maps split the records in order (c / n
// each, the last the remainder); cube maps give each all records and 6 / n faces.
void splitShadowCastersAmongContexts(ShadowRenderContext** contexts, int32_t count, ShadowMapJob& job,
                                     const ShaderPassContext& passContext, RenderTargetTexture* target);
// The body each context runs (JobCallback form: a ShadowRenderContext*).
void renderShadowCastersInContext(void* context);

// Keys of the items whose record has bit `index` in its mask, sorted.
int32_t buildShadowCasterSortKeys(const Matrix4x4& viewProjection, int32_t index,
                                  const DynamicArray<ShadowCasterRecord>& casters,
                                  const DynamicArray<ShadowCasterItem>& items, const RenderNode* nodes,
                                  ShadowCasterSortKey* keys);
void drawShadowCasters(int32_t index, ShaderPassContext& passContext, const DynamicArray<ShadowCasterRecord>& casters,
                       const DynamicArray<ShadowCasterItem>& items, const RenderNode* nodes, bool batching,
                       const Vector4& bias);

// The scissor of a single-cascade tile, one texel inside its border.
void shadowTileScissor(int32_t column, int32_t row, int32_t tileWidth, int32_t tileHeight, int32_t rect[4]);

// The light's map from its job, or null (no pool target, or its surfaces could
// not be made). The caller hands the map back to the pool when done.
RenderTargetTexture* renderShadowMap(ShadowMapJob& job, ShaderPassContext& passContext);

// The screen-sized mask of a directional light's map, or null when the mask
// shader is missing (reported once; the light then draws unshadowed). The
// shadow map goes back to the pool unless the camera renders stereo.
RenderTargetTexture* renderScreenSpaceShadows(CameraComponent& camera, LightSharedData& light,
                                              RenderTargetTexture* shadowMap, int32_t shadowType,
                                              int32_t screenShadowLightType, ShaderPassContext& passContext);
void drawScreenShadowQuad(GraphicsDevice& device, CameraComponent& camera, bool stereo);
// Forgets the cached mask material (the built-in shader table changed).
void resetScreenShadowShaderCache();

}  // namespace engine
