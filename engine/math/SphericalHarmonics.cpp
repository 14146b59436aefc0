/*
 * Accumulates light into nine coefficients for each of three colour channels. A directional light
 * is turned into basis values, scaled by the shared factor table and then added per channel;
 * ambient colour goes straight into the constant terms. The add functions build on what is already
 * stored, so reusing an object for new lighting needs clear() first. The factor table is the only
 * shared state.
 */
#include "math/SphericalHarmonics.h"

#include <cstring>

#include "math/internal/Simd.h"

namespace engine {

namespace {

SHDirectionalLightFactors gDirectionalLightFactors = {{1, 1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1}};

}  // namespace

// The reference is to the live table, so a later setSHDirectionalLightFactors shows through it.
const SHDirectionalLightFactors& getSHDirectionalLightFactors() { return gDirectionalLightFactors; }

void setSHDirectionalLightFactors(const SHDirectionalLightFactors& factors) { gDirectionalLightFactors = factors; }

void SphericalHarmonicsL2::clear() { std::memset(coefficients, 0, sizeof(coefficients)); }

void SphericalHarmonicsL2::add(const SphericalHarmonicsL2& other) {
    for (int k = 0; k < 27; ++k) {
        coefficients[k] += other.coefficients[k];
    }
}

void SphericalHarmonicsL2::addWeighted(const SphericalHarmonicsL2& other, float weight) {
    for (int k = 0; k < 27; ++k) {
        coefficients[k] += other.coefficients[k] * weight;
    }
}

void SphericalHarmonicsL2::addAmbient(const ColorRGBAf& color) {
    coefficients[0] += color.r;
    coefficients[9] += color.g;
    coefficients[18] += color.b;
}

void SphericalHarmonicsL2::addWeightedBasis(const SHBasis& basis, float redWeight, float greenWeight,
                                            float blueWeight) {
    const float weights[3] = {redWeight, greenWeight, blueWeight};
    for (int channel = 0; channel < 3; ++channel) {
        float* target = coefficients + 9 * channel;
        // Stops at nine because values 9 to 11 of the basis only repeat value 8. Green (channel 1)
        // with i = 4 lands in element 13.
        for (int i = 0; i < 9; ++i) {
            target[i] += basis.values[i] * weights[channel];
        }
    }
}

// The constants and the z² - 1/3 term assume unit length; the direction is not normalised here.
// Straight along z, (0, 0, 1), only values 0, 2 and 6 are non-zero: about 0.282, 0.489 and 2/3 ·
// 0.946 = 0.631.
void evaluateSHBasis(const Vector4& direction, SHBasis& out) {
    // Negating x and y gives the Condon-Shortley signs; each group is one
    // four-lane product with its constants.
    float x = -direction.x;
    // Only values 1, 3, 5 and 7 change sign through this; in x·y and x² - y² the two negations
    // cancel.
    float y = -direction.y;
    float z = direction.z;
#if ENGINE_MATH_SSE
    const __m128 k0 = _mm_setr_ps(kSHBasis0, kSHBasis1, kSHBasis1, kSHBasis1);
    const __m128 k1 = _mm_setr_ps(kSHBasis4, kSHBasis4, kSHBasis6, kSHBasis4);
    _mm_store_ps(out.values, _mm_mul_ps(_mm_setr_ps(1.0f, y, z, x), k0));
    // _mm_setr_ps lists the lowest lane first, so the third entry, value 6, pairs with kSHBasis6
    // in k1. The aligned stores depend on SHBasis being alignas(16).
    _mm_store_ps(out.values + 4, _mm_mul_ps(_mm_setr_ps(x * y, y * z, z * z - kSHBasis6Offset, x * z), k1));
    _mm_store_ps(out.values + 8, _mm_mul_ps(_mm_set1_ps(x * x - y * y), _mm_set1_ps(kSHBasis8)));
#else
    out.values[0] = kSHBasis0;
    out.values[1] = y * kSHBasis1;
    out.values[2] = z * kSHBasis1;
    out.values[3] = x * kSHBasis1;
    out.values[4] = x * y * kSHBasis4;
    out.values[5] = y * z * kSHBasis4;
    out.values[6] = (z * z - kSHBasis6Offset) * kSHBasis6;
    out.values[7] = x * z * kSHBasis4;
    float value8 = (x * x - y * y) * kSHBasis8;
    // Fills the whole last group, as the SSE branch does, so no lane is left unset.
    for (int i = 8; i < 12; ++i) {
        out.values[i] = value8;
    }
#endif
}

void SphericalHarmonicsL2::addDirectionalLight(const Vector4& direction, const ColorRGBAf& color) {
    // The factors are applied as the light is added, so changing the table later does not alter
    // coefficients already accumulated.
    const SHDirectionalLightFactors& factors = gDirectionalLightFactors;
    SHBasis basis;
    evaluateSHBasis(direction, basis);
    for (int i = 0; i < 9; ++i) {
        basis.values[i] *= factors.basisWeights[i];
    }
    addWeightedBasis(basis, color.r * factors.channelFactors[0], color.g * factors.channelFactors[1],
                     color.b * factors.channelFactors[2]);
}

}  // namespace engine
