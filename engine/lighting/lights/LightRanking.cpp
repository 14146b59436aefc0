/*
 * Evaluates the attenuation curve for four lights, one per vector component.
 */
#include "lighting/lights/LightRanking.h"

#include "lighting/lights/LightConstants.h"

namespace engine {

namespace {

inline float attenuate(float squaredDistance, float squaredRange) {
    // Also turns away negative and NaN ranges before the division. Range 10 at distance 2 gives 1
    // / (25 / 100 x 4 + 1) = 0.5.
    if (!(squaredRange > 0.0f)) return 0.0f;
    return 1.0f / (kLightAttenuationFactor / squaredRange * squaredDistance + 1.0f);
}

}  // namespace

Vector4 computeAttenuation4(const Vector4& squaredDistances, const Vector4& squaredRanges) {
    return Vector4(attenuate(squaredDistances.x, squaredRanges.x), attenuate(squaredDistances.y, squaredRanges.y),
                   attenuate(squaredDistances.z, squaredRanges.z), attenuate(squaredDistances.w, squaredRanges.w));
}

}  // namespace engine
