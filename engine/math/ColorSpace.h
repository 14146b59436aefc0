#pragma once
// One colour channel between gamma (sRGB-shaped) and linear space, the packing
// of a channel into a byte, the unit clamp and two float-to-integer roundings.
// Lights, fog, ambient colours, textures and probes convert with these whenever
// the engine renders in linear space; image and pixel-rectangle code rounds
// with them. Every result is rounded to single precision, so the values are the
// same on every target.
//
// Pure functions: callable from any thread, no allocation, no reports.

#include <cstdint>

namespace engine {

// The sRGB transfer curve: a linear segment up to its threshold, the power
// segment below 1, 1 maps to 1 exactly, and values above 1 take the plain
// exponent. Negative input takes the linear segment (and stays negative).
float gammaToLinear(float value);
// The inverse curve; 0 for input at or below 0.
float linearToGamma(float value);
// linearToGamma for code that converts once per drawn item on workers: the
// power segment by table-driven logarithm and exponential in double precision
// instead of the library power, within one single-precision step of
// linearToGamma for every input (the other segments are the same code).
float linearToGammaFast(float value);

// Clamped to 0..1, times 255, plus one half, truncated: 0..255 (a NaN gives 0).
int32_t floatToByteRounded(float value);

// 0 below 0, 1 above 1, else the value itself (a NaN stays NaN).
float clampUnitFloat(const float* value);

// Half-up rounding to the nearest integer for either sign: 2.5 gives 3,
// -0.5 gives 0, -1.5 gives -2. The roundings saturate outside the int32 range
// and give 0 for a NaN.
int32_t roundFloatToInt(float value);
// value + 0.5 truncated toward zero; meant for non-negative input (negative
// values round toward zero: -0.7 gives 0).
int32_t roundHalfUpNonNegative(float value);

}  // namespace engine
