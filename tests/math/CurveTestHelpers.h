#pragma once
// Curve builders shared by the curve suites.

#include <initializer_list>
#include <limits>
#include <vector>

#include "math/KeyframeCurve.h"

namespace engine::test {

constexpr float kInf = std::numeric_limits<float>::infinity();

inline KeyframeCurve makeCurve(std::initializer_list<Keyframe> keys) {
    KeyframeCurve curve;
    std::vector<Keyframe> list(keys);
    curve.assignKeys(list.data(), static_cast<int32_t>(list.size()));
    return curve;
}

}  // namespace engine::test
