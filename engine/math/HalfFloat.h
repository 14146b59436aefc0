#pragma once
// Float to half-float conversion through two tables indexed by the biased
// exponent of the float. The engine's tables are built at compile time, so a
// conversion can never see them unfilled; they are read-only and safe from any thread.
// Half to float is exact (subnormals, infinities and NaNs included): the one
// definition that the texture code's lookup table, pixel reads and vertex data share.

#include <cstdint>
#include <cstring>

namespace engine {

struct HalfFloatTables {
    uint16_t base[256];
    uint8_t shift[256];
};

// The tables for every biased exponent e (u = e - 127): zero below 2^-24,
// half subnormals, normals, overflow to infinity, and infinities and NaNs.
constexpr HalfFloatTables buildHalfFloatTables() {
    HalfFloatTables tables{};
    for (int e = 0; e < 256; ++e) {
        int u = e - 127;
        if (u < -24) {
            tables.base[e] = 0;
            tables.shift[e] = 24;
        } else if (u < -14) {
            tables.base[e] = static_cast<uint16_t>(0x0400 >> (-u - 14));
            tables.shift[e] = static_cast<uint8_t>(-u - 1);
        } else if (u <= 15) {
            tables.base[e] = static_cast<uint16_t>((u + 15) << 10);
            tables.shift[e] = 13;
        } else if (u <= 127) {
            tables.base[e] = 0x7C00;
            tables.shift[e] = 24;
        } else {
            tables.base[e] = 0x7C00;
            tables.shift[e] = 13;
        }
    }
    return tables;
}

extern const HalfFloatTables gHalfFloatTables;

// Truncating conversion (no rounding). Infinities stay infinite and every NaN
// stays a NaN, including NaNs whose payload lies only in the low 13 bits.
inline uint16_t floatToHalf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    uint32_t exponent = (bits >> 23) & 0xFFu;
    uint32_t mantissa = bits & 0x007FFFFFu;
    uint32_t half = gHalfFloatTables.base[exponent] | (mantissa >> gHalfFloatTables.shift[exponent]);
    if (exponent == 0xFFu && mantissa != 0 && (half & 0x03FFu) == 0) {
        half |= 0x0200u;  // the payload shifted out entirely: keep it a (quiet) NaN
    }
    return static_cast<uint16_t>(half | ((bits >> 16) & 0x8000u));
}

// The float bits of a half's value. Subnormal halves become normal floats;
// infinities stay infinite and a NaN keeps its payload in the top fraction bits.
constexpr uint32_t halfBitsToFloatBits(uint16_t half) {
    const uint32_t sign = static_cast<uint32_t>(half & 0x8000u) << 16;
    const uint32_t exponent = (half >> 10) & 0x1Fu;
    uint32_t mantissa = half & 0x03FFu;
    if (exponent == 0) {
        if (mantissa == 0) return sign;
        uint32_t shifts = 0;
        while ((mantissa & 0x0400u) == 0) {
            mantissa <<= 1;
            ++shifts;
        }
        mantissa &= 0x03FFu;
        return sign | ((113u - shifts) << 23) | (mantissa << 13);
    }
    if (exponent == 31) return sign | (255u << 23) | (mantissa << 13);
    return sign | ((exponent + 112u) << 23) | (mantissa << 13);
}

inline float halfToFloat(uint16_t half) {
    const uint32_t bits = halfBitsToFloatBits(half);
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

}  // namespace engine
