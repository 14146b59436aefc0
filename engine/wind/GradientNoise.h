#pragma once
// Two-dimensional gradient noise of two floats, about -1..1: the plane z = 0
// of an improved gradient noise over a fixed permutation, evaluated on the
// absolute values of its arguments (mirrored at both axes). It is 0 at every
// pair of integers, repeats every 256 units in x and y, and is smooth
// between integers (its fade has zero first and second derivatives there).
//
// No state: any thread.

namespace engine {

float gradientNoise2D(float x, float y);

}  // namespace engine
