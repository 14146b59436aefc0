/*
 * Solves quadratics and monic cubics for their real roots in closed form and returns how many were
 * written through the reference arguments. Outputs past that count keep their old values, so a
 * caller must check the count before reading them. The two solvers are independent and keep no
 * state; the cubic picks a cube-root or a cosine formula by the sign of its discriminant.
 */
#include "math/PolynomialRoots.h"

#include <cmath>

namespace engine {

int32_t solveQuadratic(float a, float b, float c, float& root0, float& root1) {
    if (std::fabs(a) < kQuadraticEpsilon) {
        if (std::fabs(b) > kQuadraticEpsilon) {
            root0 = static_cast<float>(-static_cast<double>(c) / static_cast<double>(b));
            return 1;
        }
        return 0;
    }
    const double bd = b;
    const float discriminant = static_cast<float>(bd * bd - 4.0 * static_cast<double>(a) * static_cast<double>(c));
    if (discriminant < 0.0f) return 0;
    const float s = static_cast<float>(std::sqrt(static_cast<double>(discriminant)));
    // A negative a makes h negative, so root0 is then the smaller root: a = -1, b = 3, c = -2
    // gives s = 1, h = -0.5 and the roots 1 and 2.
    const float h = static_cast<float>(1.0 / (2.0 * static_cast<double>(a)));
    root0 = static_cast<float>((static_cast<double>(s) - bd) * h);
    root1 = static_cast<float>((-static_cast<double>(s) - bd) * h);
    return 2;
}

int32_t solveCubic(double a, double b, double c, double& root0, double& root1, double& root2) {
    const double shift = a / 3.0;
    // Substituting x = t - shift removes the square term and leaves t^3 + 3pt + 2q = 0.
    const double q = shift * shift * shift - shift * b / 2.0 + c / 2.0;
    const double p = b / 3.0 - shift * shift;
    const double discriminant = q * q + p * p * p;
    if (discriminant > 0.0) {
        const double s = std::sqrt(discriminant) - q;
        // std::pow gives NaN for a negative base with a fractional exponent, so the sign is taken
        // out first.
        const double u = s > 0.0 ? std::pow(s, 1.0 / 3.0) : -std::pow(-s, 1.0 / 3.0);
        if (u == 0.0 || p == 0.0) {
            // p = 0 and q > 0 make s = 0, where p / u has no value; the
            // equation is then (x + A)^3 = -2q.
            root0 = std::cbrt(-2.0 * q) - shift;
        } else {
            root0 = u - (p / u + shift);
        }
        return 1;
    }
    const double r = std::sqrt(-(p * p * p));
    // Rounding can put -q / r a hair outside [-1, 1]; acos would give NaN.
    const double cosine = r > 0.0 ? std::fmax(-1.0, std::fmin(1.0, -q / r)) : 1.0;
    const double theta = std::acos(cosine);
    const double m = std::cbrt(r);
    const double g = m > 0.0 ? m - p / m : 0.0;
    constexpr double kTwoPi = 6.283185307179586476925286766559;
    // theta / 3 lies between 0 and 60 degrees, so the roots come out as largest, smallest, middle:
    // x^3 - 6x^2 + 11x - 6 gives 3, 1, 2.
    root0 = g * std::cos(theta / 3.0) - shift;
    root1 = g * std::cos((theta + kTwoPi) / 3.0) - shift;
    root2 = g * std::cos((theta + 2.0 * kTwoPi) / 3.0) - shift;
    return 3;
}

}  // namespace engine
