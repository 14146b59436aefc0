#include "math/ColorSpace.h"

#include <cmath>
#include <cstdint>
#include <cstring>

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

// The power segment's x^a (a = 1/2.4) for kLinearThreshold < x < 1, with x
// = m 2^e (1 <= m < 2, -9 <= e <= -1): 2^(a e) from a table by exponent, c^a
// for the centre c of the mantissa's cell from a table by the mantissa's top
// bits, and (m / c)^a = (1 + r)^a by its binomial series. With 512 cells |r|
// is below 2^-10 and the series' seventh term below 1e-20, so the double
// result lies within a few units of the last place of the true power.
// The tables are built by the compiler, in extended precision: the
// logarithm by its series in (c - 1) / (c + 1), the exponential by its Taylor
// series, both summed far past the last bit of a double.
constexpr long double constantLog(long double c) {
    const long double z = (c - 1.0L) / (c + 1.0L);
    const long double z2 = z * z;
    long double term = z;
    long double sum = 0.0L;
    for (int32_t k = 0; k < 60; ++k) {
        sum += term / static_cast<long double>(2 * k + 1);
        term *= z2;
    }
    return 2.0L * sum;
}

constexpr long double constantExp(long double x) {
    long double term = 1.0L;
    long double sum = 1.0L;
    for (int32_t k = 1; k < 60; ++k) {
        term *= x / static_cast<long double>(k);
        sum += term;
    }
    return sum;
}

struct PowerSegmentTables {
    static constexpr int32_t kCellBits = 9;
    static constexpr int32_t kCells = 1 << kCellBits;
    static constexpr int32_t kLowestExponent = -9;
    constexpr PowerSegmentTables() {
        const long double a = static_cast<long double>(1.0 / kSegmentExponent);
        for (int32_t i = 0; i < kCells; ++i) {
            const double centre = 1.0 + (static_cast<double>(i) + 0.5) / kCells;
            cells[i][0] = 1.0 / centre;
            cells[i][1] = static_cast<double>(constantExp(a * constantLog(centre)));
        }
        const long double ln2 = constantLog(2.0L);
        for (int32_t e = kLowestExponent; e < 0; ++e) {
            exponents[e - kLowestExponent] = static_cast<double>(constantExp(a * static_cast<long double>(e) * ln2));
        }
    }
    double cells[kCells][2] = {};  // 1 / c, c^a
    double exponents[-kLowestExponent] = {};
};

constexpr PowerSegmentTables kPowerSegmentTables;

double powerSegment(float x) {
    constexpr double a = 1.0 / kSegmentExponent;
    constexpr double c1 = a;
    constexpr double c2 = c1 * (a - 1.0) / 2.0;
    constexpr double c3 = c2 * (a - 2.0) / 3.0;
    constexpr double c4 = c3 * (a - 3.0) / 4.0;
    constexpr double c5 = c4 * (a - 4.0) / 5.0;
    constexpr double c6 = c5 * (a - 5.0) / 6.0;
    const PowerSegmentTables& t = kPowerSegmentTables;
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof(bits));
    const int32_t exponent = static_cast<int32_t>(bits >> 23) - 127;
    const uint32_t cell = (bits >> (23 - PowerSegmentTables::kCellBits)) & (PowerSegmentTables::kCells - 1);
    const uint64_t mantissaBits = (static_cast<uint64_t>(bits & 0x7FFFFFu) << 29) | 0x3FF0000000000000ull;
    double mantissa;
    std::memcpy(&mantissa, &mantissaBits, sizeof(mantissa));
    const double r = mantissa * t.cells[cell][0] - 1.0;
    // In pairs (Estrin's scheme) rather than nested: the chain of dependent
    // operations is half as long.
    const double r2 = r * r;
    const double series = (c1 + c2 * r) + r2 * ((c3 + c4 * r) + r2 * (c5 + c6 * r));
    const double scale = t.exponents[exponent - PowerSegmentTables::kLowestExponent] * t.cells[cell][1];
    return scale + scale * (r * series);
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

float linearToGammaFast(float value) {
    if (value <= 0.0f) return 0.0f;
    if (static_cast<double>(value) <= kLinearThreshold) return value * kSegmentSlope;
    if (value < 1.0f) {
        const float power = static_cast<float>(powerSegment(value));
        return static_cast<float>(static_cast<double>(power) * kPowerScale - kPowerOffset);
    }
    return linearToGamma(value);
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
