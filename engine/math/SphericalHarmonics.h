#pragma once
// Second-order (bands 0-2) spherical harmonics per colour channel, as the
// lighting code stores incoming light. Pure computation apart from the shared
// directional-light factor table; no allocation, no reports.

#include <type_traits>

#include "math/Color.h"
#include "math/Vector4.h"

namespace engine {

// 27 floats, channel-major: coefficient i of channel c (0 red, 1 green, 2 blue)
// is element 9c + i. Within a channel the order of (l, m) is (0, 0), (1, -1),
// (1, 0), (1, 1), (2, -2), (2, -1), (2, 0), (2, 1), (2, 2).
struct SphericalHarmonicsL2 {
    float coefficients[27] = {};

    float& operator[](int index) { return coefficients[index]; }
    const float& operator[](int index) const { return coefficients[index]; }

    void clear();
    void add(const SphericalHarmonicsL2& other);
    void addWeighted(const SphericalHarmonicsL2& other, float weight);
    // Adds r, g and b to coefficient 0 of the three channels, without a normalisation factor.
    void addAmbient(const ColorRGBAf& color);
    // this[9c + i] += basis[i]·weight of channel c.
    void addWeightedBasis(const struct SHBasis& basis, float redWeight, float greenWeight, float blueWeight);
    // Adds a light from the unit direction (fourth lane ignored), weighted by
    // the shared directional-light factors.
    void addDirectionalLight(const Vector4& direction, const ColorRGBAf& color);
};

static_assert(sizeof(SphericalHarmonicsL2) == 108);
static_assert(std::is_trivially_copyable_v<SphericalHarmonicsL2>);

// The nine basis values of one direction in three groups of four: values 0-3,
// 4-7, and value 8 repeated in all four lanes of the last group.
struct alignas(16) SHBasis {
    float values[12];
};

static_assert(sizeof(SHBasis) == 48);

// Normalisation constants of the orthonormal real basis (Condon-Shortley phase).
constexpr float kSHBasis0 = 0.282094791773878f;  // 1 / (2 sqrt(pi))
constexpr float kSHBasis1 = 0.488602511902920f;  // sqrt(3) / (2 sqrt(pi)), also 2 and 3
constexpr float kSHBasis4 = 1.092548430592079f;  // sqrt(15) / (2 sqrt(pi)), also 5 and 7
constexpr float kSHBasis6 = 0.946174695757560f;  // 3 sqrt(5) / (4 sqrt(pi))
constexpr float kSHBasis6Offset = 1.0f / 3.0f;   // subtracted from z² in basis function 6
constexpr float kSHBasis8 = 0.546274215296040f;  // sqrt(15) / (4 sqrt(pi))

// Basis values of a unit direction (fourth lane ignored).
void evaluateSHBasis(const Vector4& direction, SHBasis& out);

// Per-coefficient weights applied to a directional light's basis and per-channel
// factors applied to its colour. The lighting code owns the values and shares
// them with the environment-map projection; both default to 1. Set them at
// start-up, before lights are added: the table is read without a lock.
struct SHDirectionalLightFactors {
    float basisWeights[9];
    float channelFactors[3];
};

const SHDirectionalLightFactors& getSHDirectionalLightFactors();
void setSHDirectionalLightFactors(const SHDirectionalLightFactors& factors);

}  // namespace engine
