#pragma once
// The stored form of a set of second-order harmonics: 27 named floats in
// memory order (red 0-8, green 9-17, blue 18-26). The scene environment's
// ambient probe and the baked probes' coefficients share it.

#include <cstdint>

#include "math/SphericalHarmonics.h"

namespace engine {

inline constexpr const char* kHarmonicsCoefficientNames[27] = {
    "sh[ 0]", "sh[ 1]", "sh[ 2]", "sh[ 3]", "sh[ 4]", "sh[ 5]", "sh[ 6]", "sh[ 7]", "sh[ 8]",
    "sh[ 9]", "sh[10]", "sh[11]", "sh[12]", "sh[13]", "sh[14]", "sh[15]", "sh[16]", "sh[17]",
    "sh[18]", "sh[19]", "sh[20]", "sh[21]", "sh[22]", "sh[23]", "sh[24]", "sh[25]", "sh[26]",
};

// A record over the harmonics it transfers.
struct HarmonicsRecord {
    static constexpr const char* kTypeName = "SphericalHarmonicsL2";
    static constexpr uint32_t kMinimumStoredSize = 27 * 4;
    SphericalHarmonicsL2& probe;

    template <typename Kind>
    void transferFields(Kind& kind) {
        for (int32_t i = 0; i < 27; ++i) kind.field(kHarmonicsCoefficientNames[i], probe.coefficients[i]);
    }
};

}  // namespace engine
