#pragma once
// The fixed numbers of the wind code, in one place: the gust and curve
// constants of the responder simulation, the pulse of the sources, the
// manager's thresholds and pool size, and the defaults of the stored settings.

#include <cstdint>

namespace engine {

// Responder simulation.
// A gust draw's low 23 bits times this: 0 to 0x7FFFFF onto [0, 1], the top value giving 1.
constexpr float kWindUnitFactor = 1.0f / 8388607.0f;
// Chance scale of a gust start: an advance starts one when gustRate x this exceeds a uniform draw.
constexpr float kWindGustChance = 0.05f;
// Wind level 0..1 onto a curve position 0..9 of the 10-point curves.
constexpr float kWindCurveTableScale = 9.0f;
// A rate below this counts as stopped: its band period (V10.y, V13.y) is 0.
constexpr float kWindMinimumRate = 0.0001f;
constexpr int32_t kWindCurvePoints = 10;
constexpr int32_t kWindPhaseCount = 10;
constexpr int32_t kWindOutputVectorCount = 15;

// Source pulse: phase h = frequency x (t x kWindPulseTimeScale) + (x + z) x kWindPulsePositionScale,
// pulse = (cos(h x A) + cos(h) + cos(h x B)) x kWindPulseSumScale x magnitude + 1.
constexpr float kWindPulseTimeScale = 6.2831855f;
constexpr float kWindPulsePositionScale = 0.1f;
constexpr float kWindPulseFactorA = 0.31f;
constexpr float kWindPulseFactorB = 1.73f;
constexpr float kWindPulseSumScale = 1.0f / 3.0f;

// Manager: a wind vector this close to length 0 is calm; a local copy whose
// settled wind lies this close to the global wind goes back to the shared state.
constexpr float kWindCalmThreshold = 1e-5f;
constexpr float kWindReleaseTolerance = 0.01f;
// Bytes per chunk of the local-copy pool (the pool rounds up to whole pages).
constexpr uint32_t kWindLocalCopyChunkBytes = 16384;

// Settings defaults. Equal names stand for equal values where the stored
// record repeats one (group scalars, band scalars, the source radius).
constexpr float kWindDefaultStrengthBlendTime = 2.0f;
constexpr float kWindDefaultDirectionBlendTime = 3.0f;
constexpr float kWindDefaultV1Divisor = 1.0f;
constexpr float kWindDefaultV1W = 1.0f;
constexpr float kWindDefaultV14Z = 1.0f;
constexpr float kWindDefaultExtra1 = 0.1f;
constexpr float kWindDefaultExtra2 = 0.2f;
constexpr float kWindDefaultExtra3 = 0.3f;
constexpr float kWindDefaultSharedBand = 0.25f;   // extra0 and band scalar4
constexpr float kWindDefaultScrollSpeed = 1.0f;
constexpr float kWindDefaultExtra6 = 2.0f;
constexpr float kWindDefaultGustHoldMax = 3.0f;
constexpr float kWindDefaultGroupScalar = 0.5f;   // curve-group scalar0 and scalar2, band scalar3
constexpr float kWindDefaultGroupScalar1 = 1.5f;
constexpr float kWindDefaultReach = 20.0f;        // band scalar0 and the spherical source's radius

// Sources.
constexpr float kWindSourcePulseFrequency = 0.25f;

}  // namespace engine
