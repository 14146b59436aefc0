/*
 * Fills the deferred path's callback slot with functions that cap a light's shadow type and turn a
 * light type and shadow type into keyword bits on a pass context.
 */
#include "shadows/DeferredShadowKeywords.h"

#include "app/settings/QualitySettings.h"
#include "render/culling/CullingTypes.h"
#include "render/paths/DeferredLights.h"
#include "shadows/ShadowSupport.h"

namespace engine {
namespace {

int32_t shadowLightTypeOf(int32_t lightType) {
    switch (lightType) {
        case kCasterLightSun:
            return kShadowLightDirectional;
        case kCasterLightPoint:
            return kShadowLightPoint;
        case kCasterLightSpot:
            return kShadowLightSpot;
        default:
            return kShadowLightArea;
    }
}

int32_t allowedShadowType(int32_t shadowType) {
    // Values up to 1 pass through without consulting the quality settings; higher ones count as
    // soft and may drop to 1.
    if (shadowType <= 1) return shadowType;
    const QualityLevelManager* quality = getQualityLevelManager();
    // With no manager or no levels, the current level's values are not read and a request of 2
    // yields 1.
    const bool levels = quality != nullptr && quality->levelCount() > 0;
    const bool soft = levels && softShadowsAvailable(true, true, quality->shadowMode(), quality->shadowDistance());
    return soft ? shadowType : 1;
}

void setShadowKeywords(ShaderPassContext& context, int32_t lightType, int32_t shadowType, int32_t) {
    const int32_t type = shadowLightTypeOf(lightType);
    // Softness follows from shadowType alone; quality limits are not rechecked here.
    setLightKeywordBits(context, type, shadowType, kShadowLightDirectional, type == kShadowLightDirectional,
                        shadowType > 1);
}

}  // namespace

void installDeferredShadowKeywords() {
    DeferredShadowKeywords& slot = deferredShadowKeywords();
    slot.allowedShadowType = allowedShadowType;
    slot.setShadowKeywords = setShadowKeywords;
    slot.clearShadowKeywords = clearPassStateBits;
}

}  // namespace engine
