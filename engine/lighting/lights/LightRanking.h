#pragma once
// The terms by which lights are ranked for an object: the distance
// attenuation curve evaluated four lights at a time and the bias each render
// mode adds to a light's score.

#include <cstdint>

#include "math/Vector4.h"

namespace engine {

// Added to the score of an automatic, important and not-important light; the
// important entry is also the limit of the per-pixel fade.
constexpr float kLightRenderModeScoreBias[3] = {0.0f, 1000.0f, -1000.0f};

// A mode outside 0..2 counts as automatic.
inline float getRenderModeScoreBias(int32_t renderMode) {
    return renderMode >= 0 && renderMode < 3 ? kLightRenderModeScoreBias[renderMode] : kLightRenderModeScoreBias[0];
}

// Four attenuations 1 / ((K / range^2) x distance^2 + 1) at once (K the
// record's attenuation factor); a range of 0 gives 0.
Vector4 computeAttenuation4(const Vector4& squaredDistances, const Vector4& squaredRanges);

}  // namespace engine
