#pragma once
// xorshift128 random numbers (shifts 11, 19 and 8) on a 128-bit state.
//
// The global state serves the random functions offered to game scripts; it is
// not synchronised, so it belongs to the thread that runs the scripts (the main
// thread). Other code keeps its own RandomState or SimdRandom.

#include <cstdint>
#include <type_traits>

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

RandomState& getGlobalRandomState();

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
