#include "gfx/textures/images/HalfValue.h"

namespace engine {

namespace {

constexpr HalfTables kHalfTables = initHalfTables();

}  // namespace

// Complete before any code runs: constant-initialised, in read-only data.
constinit const HalfToFloatTable halfToFloatTable = kHalfTables.toFloat;
constinit const HalfExponentTable halfExponentTable = kHalfTables.exponent;

void HalfValue::overflow() {
    // The squarings go through memory, so the optimiser can neither fold nor drop them.
    volatile float f = 1e10f;
    for (int i = 0; i < 10; ++i) f = f * f;
}

}  // namespace engine
