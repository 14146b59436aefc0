#pragma once
// xorshift128 random numbers (shifts 11, 19 and 8) on a 128-bit state.
//
// The global state serves the random functions offered to game scripts; it is
// not synchronised, so it belongs to the thread that runs the scripts (the main
// thread). Other code keeps its own RandomState or SimdRandom.

#include <cstdint>
#include <type_traits>

#include "math/Quaternion.h"
#include "math/Vector2.h"
#include "math/Vector3.h"

namespace engine {

// x(0) = seed, x(i + 1) = 1812433253·x(i) + 1 (mod 2^32): the four state words.
constexpr uint32_t kRandomSeedMultiplier = 1812433253u;
// A random float is the low 23 bits of a step's result times this (0 <= value < 1).
constexpr float kRandomFloatFactor = 1.0f / 8388608.0f;

struct RandomState {
    uint32_t x, y, z, w;

    void seed(uint32_t seedValue);
    // One xorshift step; returns the new w.
    uint32_t next() {
        uint32_t t = x ^ (x << 11);
        x = y;
        y = z;
        z = w;
        w = w ^ (w >> 19) ^ t ^ (t >> 8);
        return w;
    }
    float nextFloat() { return static_cast<float>(next() & 0x007FFFFFu) * kRandomFloatFactor; }
};

static_assert(sizeof(RandomState) == 16);
static_assert(std::is_trivially_copyable_v<RandomState>);

namespace random_detail {
// The state behind getGlobalRandomState; seeded with 0.
extern constinit RandomState globalState;
}  // namespace random_detail

inline RandomState& getGlobalRandomState() { return random_detail::globalState; }

// Ranges and shapes drawn from a state; every step is computed in single
// precision. A range of integers (first a, second b) takes one draw r: a < b
// gives a + r mod (b - a) in [a, b), a > b gives a - r mod (a - b) in (b, a],
// and a = b gives a without a draw (the modulo is taken on unsigned words).
inline int32_t randomRangeInt(RandomState& state, int32_t first, int32_t second) {
    if (first == second) return first;
    const uint32_t r = state.next();
    const uint32_t a = static_cast<uint32_t>(first);
    const uint32_t b = static_cast<uint32_t>(second);
    if (first < second) return static_cast<int32_t>(a + r % (b - a));
    return static_cast<int32_t>(a - r % (a - b));
}
// One draw u: (1 - u)·second + u·first, so u = 0 gives second; no ordering check.
float randomRangeFloat(RandomState& state, float first, float second);
// One draw.
Vector2 randomPointOnUnitCircle(RandomState& state);
// Two draws: z from the first, the angle about z from the second.
Vector3 randomPointOnUnitSphere(RandomState& state);
// A point on the circle (one draw) scaled by sqrt(1 - u) of a second draw.
Vector2 randomPointInUnitCircle(RandomState& state);
// A point on the sphere (two draws) scaled by the cube root of a third draw.
Vector3 randomPointInUnitSphere(RandomState& state);
// Uniformly distributed rotation from three draws, with w >= 0.
Quaternion randomRotationUniform(RandomState& state);
// Four draws in -1..1 as (x, y, z, w), normalised (the identity when shorter
// than kRandomRotationMinimumLength), with w >= 0.
Quaternion randomRotationNormalized(RandomState& state);

constexpr float kRandomRotationMinimumLength = 1e-5f;

// Four independent states stored word-major: word i of lane k is words[4i + k].
struct alignas(16) SimdRandom {
    uint32_t words[16];

    // Lane k is seeded with seed + 367·k.
    void seed(uint32_t seedValue);
    // One xorshift step of every lane; out[k] receives lane k's new w.
    void next(uint32_t out[4]);
    // Four floats (0 <= value < 1), one per lane.
    void nextFloats(float out[4]);
};

static_assert(sizeof(SimdRandom) == 64);

}  // namespace engine
