/*
 * Draws floats, points and rotations from a caller's xorshift state, and runs four such generators
 * side by side in SimdRandom. One seed expansion serves the global state, RandomState::seed and
 * each SIMD lane. The shape functions advance the state by a fixed number of draws in a fixed
 * order, so adding, dropping or swapping a draw changes every later result from the same seed.
 */
#include "math/Random.h"

#include <cmath>

#include "math/MathUtils.h"
#include "math/internal/Simd.h"

namespace engine {

namespace {

// The + 1 keeps the state from being all zero, which xorshift could not leave: seed 0 gives x = 0,
// y = 1, z = 1812433254.
constexpr RandomState expandSeed(uint32_t seed) {
    RandomState state{seed, 0, 0, 0};
    state.y = kRandomSeedMultiplier * state.x + 1u;
    state.z = kRandomSeedMultiplier * state.y + 1u;
    state.w = kRandomSeedMultiplier * state.z + 1u;
    return state;
}

}  // namespace

namespace random_detail {
// constinit makes the seeding happen at compile time, so static initialisers elsewhere already
// find a seeded state.
constinit RandomState globalState = expandSeed(0);
}  // namespace random_detail

void RandomState::seed(uint32_t seedValue) { *this = expandSeed(seedValue); }

namespace {

// The angle of a draw: (1 - u)·2pi + u·0.
float angleOfDraw(float u) { return (1.0f - u) * kTwoPi; }

// The sign rule of every rotation: w >= 0.
Quaternion withPositiveW(const Quaternion& q) { return q.w < 0.0f ? -q : q; }

}  // namespace

// With first = 2, second = 10 and u = 0.25 the result is 0.75·10 + 0.25·2 = 8.
float randomRangeFloat(RandomState& state, float first, float second) {
    const float u = state.nextFloat();
    return (1.0f - u) * second + u * first;
}

Vector2 randomPointOnUnitCircle(RandomState& state) {
    const float angle = angleOfDraw(state.nextFloat());
    return {std::cos(angle), std::sin(angle)};
}

Vector3 randomPointOnUnitSphere(RandomState& state) {
    // Equal slices of height cover equal areas of a sphere, so a uniform z spreads the points
    // evenly. u stays below 1, so z stays above -1.
    const float z = 1.0f - 2.0f * state.nextFloat();
    const float angle = angleOfDraw(state.nextFloat());
    const float r = std::sqrt(1.0f - z * z);
    return {std::cos(angle) * r, std::sin(angle) * r, z};
}

Vector2 randomPointInUnitCircle(RandomState& state) {
    const Vector2 onCircle = randomPointOnUnitCircle(state);
    const float u = state.nextFloat();
    // Area grows with the square of the radius, so the root keeps the density even: u = 0.75 gives
    // radius 0.5, and the quarter of draws above it fall in the inner quarter of the area.
    const float scale = std::sqrt(1.0f - u);
    return {onCircle.x * scale, onCircle.y * scale};
}

Vector3 randomPointInUnitSphere(RandomState& state) {
    const Vector3 onSphere = randomPointOnUnitSphere(state);
    // Volume grows with the cube of the radius: a draw of 0.125 gives radius 0.5, which encloses
    // an eighth of the volume.
    const float scale = std::pow(state.nextFloat(), 1.0f / 3.0f);
    return onSphere * scale;
}

Quaternion randomRotationUniform(RandomState& state) {
    // Separate statements fix the order of the draws; C++ leaves the evaluation order of function
    // arguments open.
    const float u1 = state.nextFloat();
    const float u2 = state.nextFloat();
    const float u3 = state.nextFloat();
    const float angle1 = angleOfDraw(u2);
    const float angle2 = angleOfDraw(u3);
    const float c = 1.0f - u1;
    // a² + b² = 1, so the result has unit length without normalising: u1 = 0.36 gives a = 0.6 and
    // b = 0.8.
    const float a = std::sqrt(1.0f - c);
    const float b = std::sqrt(c);
    return withPositiveW({std::sin(angle1) * a, std::cos(angle1) * a, std::sin(angle2) * b, std::cos(angle2) * b});
}

Quaternion randomRotationNormalized(RandomState& state) {
    Quaternion q;
    // The draws fill a cube, not a ball, so after normalising, directions towards its corners are
    // more frequent than in randomRotationUniform.
    for (int i = 0; i < 4; ++i) q[i] = 1.0f - 2.0f * state.nextFloat();
    const float length = magnitude(q);
    if (length < kRandomRotationMinimumLength) return Quaternion::identity();
    return withPositiveW(q * (1.0f / length));
}

void SimdRandom::seed(uint32_t seedValue) {
    for (uint32_t lane = 0; lane < 4; ++lane) {
        // Each lane follows the sequence of a RandomState seeded the same way: seed 5 puts seed
        // 739 in lane 2. Two seeds 367 apart therefore share three lane sequences.
        RandomState state = expandSeed(seedValue + 367u * lane);
        words[lane] = state.x;
        words[4 + lane] = state.y;
        words[8 + lane] = state.z;
        words[12 + lane] = state.w;
    }
}

void SimdRandom::next(uint32_t out[4]) {
#if ENGINE_MATH_SSE
    __m128i* groups = reinterpret_cast<__m128i*>(words);
    // x and w must be loaded before the stores below shift the groups down over them. The aligned
    // loads rely on the struct's alignas(16); out carries no such promise and gets an unaligned
    // store.
    __m128i x = _mm_load_si128(groups);
    __m128i w = _mm_load_si128(groups + 3);
    __m128i t = _mm_xor_si128(x, _mm_slli_epi32(x, 11));
    _mm_store_si128(groups, _mm_load_si128(groups + 1));
    _mm_store_si128(groups + 1, _mm_load_si128(groups + 2));
    _mm_store_si128(groups + 2, w);
    w = _mm_xor_si128(_mm_xor_si128(w, _mm_srli_epi32(w, 19)), _mm_xor_si128(t, _mm_srli_epi32(t, 8)));
    _mm_store_si128(groups + 3, w);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), w);
#else
    for (int lane = 0; lane < 4; ++lane) {
        uint32_t x = words[lane];
        uint32_t w = words[12 + lane];
        uint32_t t = x ^ (x << 11);
        words[lane] = words[4 + lane];
        words[4 + lane] = words[8 + lane];
        words[8 + lane] = w;
        w = w ^ (w >> 19) ^ t ^ (t >> 8);
        words[12 + lane] = w;
        out[lane] = w;
    }
#endif
}

void SimdRandom::nextFloats(float out[4]) {
    uint32_t bits[4];
    next(bits);
    for (int lane = 0; lane < 4; ++lane) {
        // Same mask and factor as RandomState::nextFloat, so a lane matches a scalar generator in
        // the same state.
        out[lane] = static_cast<float>(bits[lane] & 0x007FFFFFu) * kRandomFloatFactor;
    }
}

}  // namespace engine
