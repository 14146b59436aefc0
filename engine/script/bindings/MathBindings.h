#pragma once
// What the maths binding module computes itself, and the slot of the gradient
// noise it hands to scripts. The noise lives in a library above the bindings,
// which installs it at start-up; until then the noise reads as 0 (remapped).
//
// Threads: the slot is filled once at start-up, before scripts run.

#include <cstdint>

namespace engine {

// The remap of the noise for scripts: (noise + offset) / scale takes -1..1 to 0..1.
constexpr float kScriptNoiseOffset = 1.0f;
constexpr float kScriptNoiseScale = 2.0f;
constexpr uint32_t kLargestPowerOfTwo = 0x80000000u;

using ScriptNoiseFunction = float (*)(float x, float y);

// Null takes the noise out.
void installScriptNoiseFunction(ScriptNoiseFunction function);
// The installed noise at (x, y), remapped.
float scriptNoiseValue(float x, float y);

// True for 0 as well (no bit in common with its predecessor).
bool isPowerOfTwo(uint32_t value);
// The smallest power of two not below value; 0 for 0 and for values above
// kLargestPowerOfTwo (no such power fits in 32 bits).
uint32_t nextPowerOfTwo(uint32_t value);
// The nearer of the powers of two around value, halfway going up; values
// above kLargestPowerOfTwo give it.
uint32_t closestPowerOfTwo(uint32_t value);

void registerMathBindings();

}  // namespace engine
