#include "gfx/textures/images/HalfValue.h"

namespace engine {

namespace {

constexpr HalfExponentTable makeHalfExponentTable() {
    HalfExponentTable table{};
    buildHalfExponentTable(table);
    return table;
}

}  // namespace

// Complete before any code runs: constant-initialised, in read-only data.
constinit const HalfToFloatTable halfToFloatTable = initHalfToFloatTable();
constinit const HalfExponentTable halfExponentTable = makeHalfExponentTable();

uint16_t HalfValue::convert(uint32_t i) {
    const uint32_t s = (i >> 16) & 0x8000u;
    int32_t e = static_cast<int32_t>((i >> 23) & 0xFFu) - 112;
    uint32_t m = i & 0x007FFFFFu;
    if (e <= 0) {
        if (e < -10) return 0;
        m = (m | 0x00800000u) >> (1 - e);
        if (m & 0x1000u) m += 0x2000u;
        return static_cast<uint16_t>(s | (m >> 13));
    }
    if (e == 143) {
        return static_cast<uint16_t>(s | 0x7C00u | (m >> 13));
    }
    if (m & 0x1000u) {
        m += 0x2000u;
        if (m & 0x00800000u) {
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

void HalfValue::overflow() {
    // The squarings go through memory, so the optimiser can neither fold nor drop them.
    volatile float f = 1e10f;
    for (int i = 0; i < 10; ++i) f = f * f;
}

}  // namespace engine
