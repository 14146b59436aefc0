#include "math/Random.h"

#include "math/internal/Simd.h"

namespace engine {

namespace {

constexpr RandomState expandSeed(uint32_t seed) {
    RandomState state{seed, 0, 0, 0};
    state.y = kRandomSeedMultiplier * state.x + 1u;
    state.z = kRandomSeedMultiplier * state.y + 1u;
    state.w = kRandomSeedMultiplier * state.z + 1u;
    return state;
}

constinit RandomState gGlobalRandomState = expandSeed(0);

}  // namespace

void RandomState::seed(uint32_t seedValue) { *this = expandSeed(seedValue); }

RandomState& getGlobalRandomState() { return gGlobalRandomState; }

void SimdRandom::seed(uint32_t seedValue) {
    for (uint32_t lane = 0; lane < 4; ++lane) {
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
        out[lane] = static_cast<float>(bits[lane] & 0x007FFFFFu) * kRandomFloatFactor;
    }
}

}  // namespace engine
