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
    const float h = static_cast<float>(1.0 / (2.0 * static_cast<double>(a)));
    root0 = static_cast<float>((static_cast<double>(s) - bd) * h);
    root1 = static_cast<float>((-static_cast<double>(s) - bd) * h);
    return 2;
}

}  // namespace engine
