/*
 * Checks the 27 coefficients of second-order spherical harmonics, stored as nine for red, nine for
 * green and nine for blue. Basis values are first compared on the axes and then integrated over
 * the sphere; the light tests then reuse the evaluated basis as their reference. Directional
 * lights also depend on factors shared by the whole program, so a test that changes them must hold
 * a guard that puts them back.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "math/SphericalHarmonics.h"

namespace engine {
namespace {

// Restores the shared directional-light factors after a test changes them.
class SHFactorsGuard {
public:
    SHFactorsGuard() : saved_(getSHDirectionalLightFactors()) {}
    // Runs on leaving the scope, also when a failed ASSERT returns from the test early.
    ~SHFactorsGuard() { setSHDirectionalLightFactors(saved_); }

private:
    // Held by value, so setting new factors cannot change the saved ones.
    SHDirectionalLightFactors saved_;
};

TEST(SphericalHarmonics, ClearThenAmbientFillsCoefficientZeroPerChannel) {
    SphericalHarmonicsL2 sh;
    for (float& c : sh.coefficients) c = 5;
    sh.clear();
    sh.addAmbient({1, 2, 3, 1});
    for (int k = 0; k < 27; ++k) {
        // The constant term of each channel sits at 0, 9 and 18; everything else must be 0, which
        // also proves that clear removed the 5s.
        float expected = k == 0 ? 1 : (k == 9 ? 2 : (k == 18 ? 3 : 0));
        EXPECT_EQ(sh[k], expected) << k;
    }
}

TEST(SphericalHarmonics, AddAndAddWeighted) {
    SphericalHarmonicsL2 a, b;
    for (int k = 0; k < 27; ++k) {
        a[k] = float(k);
        b[k] = 1.0f;
    }
    a.add(b);
    a.addWeighted(b, -2.0f);
    for (int k = 0; k < 27; ++k) {
        EXPECT_EQ(a[k], float(k) - 1.0f);
    }
}

TEST(SphericalHarmonics, BasisOfAxisDirections) {
    struct Case {
        Vector4 direction;
        float expected[9];
    };
    const float k0 = kSHBasis0, k1 = kSHBasis1, k6 = kSHBasis6, c6 = kSHBasis6Offset, k8 = kSHBasis8;
    const Case cases[] = {
        {{0, 0, 1, 123}, {k0, 0, k1, 0, 0, 0, (1 - c6) * k6, 0, 0}},
        {{1, 0, 0, 0}, {k0, 0, 0, -k1, 0, 0, -c6 * k6, 0, k8}},
        {{0, 1, 0, 0}, {k0, -k1, 0, 0, 0, 0, -c6 * k6, 0, -k8}},
    };
    for (const Case& c : cases) {
        SHBasis basis;
        evaluateSHBasis(c.direction, basis);
        for (int i = 0; i < 9; ++i) {
            EXPECT_NEAR(basis.values[i], c.expected[i], 1e-6f) << "value " << i;
        }
        // The basis fills three groups of four floats; the spare lanes repeat value 8.
        for (int lane = 9; lane < 12; ++lane) {
            EXPECT_EQ(basis.values[lane], basis.values[8]);
        }
    }
}

TEST(SphericalHarmonics, BasisIsOrthonormalOverTheSphere) {
    // Integrates products of basis functions over an even spiral of directions;
    // this pins the normalisation constants and the signs of the mixed terms.
    constexpr int kSamples = 20000;
    double gram[9][9] = {};
    for (int s = 0; s < kSamples; ++s) {
        // Equal steps in z cut the sphere into bands of equal area, so every sample has the same
        // weight, 4 * pi / kSamples. The half-step offset keeps z off the poles: the first value
        // is 0.99995.
        double z = 1.0 - (2.0 * s + 1.0) / kSamples;
        double r = std::sqrt(1.0 - z * z);
        double phi = s * 2.399963229728653;  // golden angle
        SHBasis basis;
        evaluateSHBasis({float(r * std::cos(phi)), float(r * std::sin(phi)), float(z), 0}, basis);
        for (int i = 0; i < 9; ++i) {
            for (int j = 0; j < 9; ++j) {
                gram[i][j] += double(basis.values[i]) * basis.values[j];
            }
        }
    }
    for (int i = 0; i < 9; ++i) {
        for (int j = 0; j < 9; ++j) {
            EXPECT_NEAR(gram[i][j] * 4.0 * kPi / kSamples, i == j ? 1.0 : 0.0, 2e-3) << i << "," << j;
        }
    }
}

TEST(SphericalHarmonics, DirectionalLightIsLinearInColour) {
    Vector4 direction{0.48f, 0.6f, 0.64f, 0};
    SphericalHarmonicsL2 twice, once;
    twice.addDirectionalLight(direction, {0.5f, 1.0f, 0.25f, 1});
    twice.addDirectionalLight(direction, {0.5f, 1.0f, 0.25f, 1});
    once.addDirectionalLight(direction, {1.0f, 2.0f, 0.5f, 1});
    for (int k = 0; k < 27; ++k) {
        EXPECT_NEAR(twice[k], once[k], 1e-6f) << k;
    }
}

TEST(SphericalHarmonics, DirectionalLightAppliesBasisAndChannelFactors) {
    // Must be created before the factors are set, or it would save the changed ones.
    SHFactorsGuard guard;
    SHDirectionalLightFactors factors = {{2, 1, 1, 1, 1, 1, 1, 1, 0.5f}, {1, 10, 100}};
    setSHDirectionalLightFactors(factors);
    Vector4 direction{1, 0, 0, 0};
    SHBasis basis;
    evaluateSHBasis(direction, basis);
    SphericalHarmonicsL2 sh;
    sh.addDirectionalLight(direction, {1, 1, 1, 1});
    EXPECT_NEAR(sh[0], 2 * basis.values[0], 1e-6f);
    EXPECT_NEAR(sh[8], 0.5f * basis.values[8], 1e-6f);
    // Basis and channel factors multiply: index 9 + 3 gets 1 * 10, and index 18 + 8 gets 0.5 * 100
    // = 50. The tolerances grow with the factors.
    EXPECT_NEAR(sh[9 + 3], 10 * basis.values[3], 1e-5f);
    EXPECT_NEAR(sh[18 + 8], 100 * 0.5f * basis.values[8], 1e-4f);

    SphericalHarmonicsL2 weighted;
    weighted.addWeightedBasis(basis, 1, 2, 3);
    // The shared factors are still in force here, yet the weight is 2 and not 2 * 10: this method
    // uses only the weights it is given.
    EXPECT_EQ(weighted[9 + 6], 2 * basis.values[6]);
    EXPECT_EQ(weighted[18 + 1], 3 * basis.values[1]);
}

}  // namespace
}  // namespace engine
