#pragma once
// The 16-bit float of the half-float texture formats and the pixel converters:
// conversion from float rounds to nearest (ties away from zero), keeps
// subnormals, overflows to infinity and raises the processor's overflow flag;
// zero and values that underflow become +0. Half to float is a lookup in a
// table of all 65536 values.
//
// Both tables are built at compile time, read-only and safe from any thread.
// (Block decoding and the half scaling kernels use the truncating floatToHalf of
// math/HalfFloat.h instead.)

#include <cstdint>
#include <cstring>

#include "math/HalfFloat.h"

namespace engine {

// Float bits of every half, entry h = halfBitsToFloatBits(h).
struct HalfToFloatTable {
    constexpr uint32_t operator[](uint32_t half) const { return entries[half]; }
    uint32_t entries[65536];
};
// Indexed by a float's sign and exponent (its top nine bits): (E - 112) << 10 for
// the exponents that stay normal halves (E 113-141), plus 0x8000 for negative
// floats; 0 elsewhere.
struct HalfExponentTable {
    constexpr uint16_t operator[](uint32_t index) const { return entries[index]; }
    uint16_t entries[512];
};

extern const HalfToFloatTable halfToFloatTable;
extern const HalfExponentTable halfExponentTable;

constexpr void buildHalfExponentTable(HalfExponentTable& table) {
    for (uint32_t i = 0; i < 512; ++i) {
        const uint32_t exponent = i & 0xFFu;
        uint16_t entry = 0;
        if (exponent >= 113 && exponent <= 141) {
            entry = static_cast<uint16_t>(((exponent - 112) << 10) | ((i & 0x100u) << 7));
        }
        table.entries[i] = entry;
    }
}

struct HalfTables {
    HalfToFloatTable toFloat;
    HalfExponentTable exponent;
};

// Both tables; evaluated at compile time for the two globals.
constexpr HalfTables initHalfTables() {
    HalfTables tables{};
    for (uint32_t h = 0; h < 65536; ++h) tables.toFloat.entries[h] = halfBitsToFloatBits(static_cast<uint16_t>(h));
    buildHalfExponentTable(tables.exponent);
    return tables;
}

struct HalfValue {
    HalfValue() = default;
    explicit HalfValue(float value) {
        uint32_t i;
        std::memcpy(&i, &value, sizeof(i));
        // Zeros (of either sign) have table entry 0 and become +0 in convert.
        const uint32_t e = halfExponentTable[i >> 23];
        bits = e != 0 ? static_cast<uint16_t>(e + (((i & 0x007FFFFFu) + 0x1000u) >> 13)) : convert(i);
    }

    // The general conversion of float bits: subnormals, overflow, infinities and NaNs.
    static uint16_t convert(uint32_t i) {
        const uint32_t s = (i >> 16) & 0x8000u;
        int32_t e = static_cast<int32_t>((i >> 23) & 0xFFu) - 112;
        uint32_t m = i & 0x007FFFFFu;
        if (e <= 0) {
            if (e < -10) return 0;
            m = (m | 0x00800000u) >> (1 - e);
            if (m & 0x1000u) m += 0x2000u;
            return static_cast<uint16_t>(s | (m >> 13));
        }
        if (e == 143) return static_cast<uint16_t>(s | 0x7C00u | (m >> 13));  // infinity or NaN
        if (m & 0x1000u) {
            m += 0x2000u;
            if (m & 0x00800000u) {  // the rounding carried out of the fraction
                m = 0;
                e += 1;
            }
        }
        if (e > 30) {
            overflow();
            return static_cast<uint16_t>(s | 0x7C00u);
        }
        return static_cast<uint16_t>(s | (static_cast<uint32_t>(e) << 10) | (m >> 13));
    }
    // Raises the floating-point overflow condition; nothing else.
    static void overflow();

    float toFloat() const {
        float value;
        const uint32_t floatBits = halfToFloatTable[bits];
        std::memcpy(&value, &floatBits, sizeof(value));
        return value;
    }

    uint16_t bits = 0;
};

inline float halfTableToFloat(uint16_t half) {
    float value;
    const uint32_t floatBits = halfToFloatTable[half];
    std::memcpy(&value, &floatBits, sizeof(value));
    return value;
}

}  // namespace engine
