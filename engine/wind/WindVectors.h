#pragma once
// The wind code's one normalisation rule: a vector of length 0 normalises to
// (0, 0, 0), never to NaN, so a source at its own sample point or a calm
// half-way direction simply contributes nothing.

#include <cmath>

#include "math/Vector3.h"

namespace engine {

inline Vector3 normalizeOrZero(const Vector3& v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (length == 0.0f) return Vector3(0.0f, 0.0f, 0.0f);
    return Vector3(v.x / length, v.y / length, v.z / length);
}

}  // namespace engine
