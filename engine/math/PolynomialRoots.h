#pragma once
// Real roots of small polynomials, as the probe interpolation and the outline
// simplifier solve them. Pure computation: any thread, no allocation.

#include <cstdint>

namespace engine {

// |a| (and, for the linear fallback, |b|) below this counts as zero: the
// quadratic degenerates to a line, or to no equation at all. The probe
// interpolation's quadratic cells share it.
constexpr float kQuadraticEpsilon = 1e-6f;

// Real roots of a x^2 + b x + c = 0, with the products in double and the
// discriminant, its square root and 1 / (2a) each rounded to float. Returns
// the number of roots written: 0; 1 (only root0: the linear case, |a| below
// kQuadraticEpsilon); or 2 (root0 with the positive square root, root1 with
// the negative one, equal when the discriminant is zero).
int32_t solveQuadratic(float a, float b, float c, float& root0, float& root1);

// Real roots of x^3 + a x^2 + b x + c = 0, all in double. Returns 1 (only
// root0 written) or 3 (the trigonometric form; repeated roots appear more
// than once). In the one-root case with P = b/3 - a^2/9 exactly zero the
// root is the real cube root of -2q less a/3, q = A^3 - A b / 2 + c / 2.
int32_t solveCubic(double a, double b, double c, double& root0, double& root1, double& root2);

}  // namespace engine
