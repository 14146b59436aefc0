#include "math/ColorSpace.h"

#include <cmath>
#include <cstdint>

namespace engine {

namespace {

// The published sRGB constants.
constexpr float kGammaThreshold = 0.04045f;      // in gamma space, compared in single precision
constexpr double kLinearThreshold = 0.0031308;   // in linear space, compared in double precision
constexpr float kSegmentSlope = 12.92f;
constexpr double kPowerOffset = 0.055;
constexpr double kPowerScale = 1.055;
constexpr double kSegmentExponent = 2.4;
// Values above 1 (high-range colours) follow the plain power curve.
constexpr double kPlainExponent = 2.2;

// Truncation toward zero that saturates instead of leaving the integer range;
// a NaN gives 0.
int32_t truncateSaturated(float value) {
    if (!(value == value)) return 0;
    if (value >= 2147483648.0f) return INT32_MAX;
    if (value <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(value);
}

}  // namespace

float gammaToLinear(float value) {
    if (value <= kGammaThreshold) return value / kSegmentSlope;
    if (value < 1.0f) {
        const float quotient = static_cast<float>((static_cast<double>(value) + kPowerOffset) / kPowerScale);
        return static_cast<float>(std::pow(static_cast<double>(quotient), kSegmentExponent));
    }
    if (value == 1.0f) return 1.0f;
    return static_cast<float>(std::pow(static_cast<double>(value), kPlainExponent));
}

float linearToGamma(float value) {
    if (value <= 0.0f) return 0.0f;
    if (static_cast<double>(value) <= kLinearThreshold) return value * kSegmentSlope;
    if (value < 1.0f) {
        const float power = static_cast<float>(std::pow(static_cast<double>(value), 1.0 / kSegmentExponent));
        return static_cast<float>(static_cast<double>(power) * kPowerScale - kPowerOffset);
    }
    if (value == 1.0f) return 1.0f;
    return static_cast<float>(std::pow(static_cast<double>(value), 1.0 / kPlainExponent));
}

int32_t floatToByteRounded(float value) {
    float v = value == value ? value : 0.0f;
    if (value < 0.0f) v = 0.0f;
    if (value > 1.0f) v = 1.0f;
    const float scaled = v * 255.0f;
    const float biased = scaled + 0.5f;
    return static_cast<int32_t>(biased);
}

float clampUnitFloat(const float* value) {
    const float v = *value;
    if (v < 0.0f) return 0.0f;
    if (v > 1.0f) return 1.0f;
    return v;
}

int32_t roundFloatToInt(float value) {
    const float u = static_cast<float>(static_cast<double>(value) + 0.5);
    if (u >= 0.0f) return truncateSaturated(u);
    return truncateSaturated(u - 1.0f);
}

int32_t roundHalfUpNonNegative(float value) { return truncateSaturated(value + 0.5f); }

}  // namespace engine
