#pragma once
// Euler angles (radians, a Vector3 of the angles about x, y and z) and the six
// rotation orders. Pure computation: any thread, no allocation, no reports.

#include <cstdint>

#include "math/Quaternion.h"
#include "math/Vector3.h"

namespace engine {

// The sequence in which the three axis rotations are applied to a vector.
enum RotationOrder : int32_t {
    kRotationOrderXYZ = 0,
    kRotationOrderXZY = 1,
    kRotationOrderYZX = 2,
    kRotationOrderYXZ = 3,
    kRotationOrderZXY = 4,
    kRotationOrderZYX = 5,
    kRotationOrderDefault = kRotationOrderZXY,
};

// At or above this value of half the arc-sine argument the middle axis is
// treated as locked at ±90 degrees.
constexpr float kGimbalLockThreshold = 0.499999f;

// The quaternion of the three axis rotations applied in the given order.
// An order outside 0-5 leaves out unchanged. Returns out.
Quaternion& eulerToQuaternionForOrder(Quaternion& out, const Vector3& angles, int order);

// The angles that eulerToQuaternionForOrder turns back into q (unit length),
// with the middle angle within ±90 degrees. At gimbal lock the first-applied
// angle is 0 and the last-applied angle carries the remaining rotation. An order
// outside 0-5 leaves out unchanged. Returns out.
Vector3& quaternionToEulerForOrder(Vector3& out, const Quaternion& q, int order);

}  // namespace engine
