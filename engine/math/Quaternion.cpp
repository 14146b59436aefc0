/*
 * Converts rotations between quaternions, matrices and direction vectors, measures the angle
 * between two and blends them. The matrix and direction inputs all end in matrix3x3ToQuaternion:
 * each caller first builds a Matrix3x3 and then extracts the quaternion from it, so a change there
 * reaches every one of them. The functions share no state.
 */
#include "math/Quaternion.h"

#include <cmath>

#include "math/Matrix3x3.h"
#include "math/Matrix4x4.h"

namespace engine {

float Quaternion::angleBetween(const Quaternion& a, const Quaternion& b) {
    // q and -q are the same rotation, hence the absolute value. The clamp keeps rounding above 1
    // from turning acos into NaN; a NaN dot also fails the comparison and gives angle 0.
    float d = std::fabs(dot(a, b));
    return 2.0f * std::acos(d < 1.0f ? d : 1.0f);
}

namespace {

}  // namespace

void quaternionToMatrix3x3(const Quaternion& q, Matrix3x3& out) {
    writeQuaternionRotation<3>(q, out.m);
}

// For a rotation matrix the trace is 4w² - 1, so a positive trace means w is large enough to
// divide by. Otherwise the largest diagonal element picks the largest of x, y and z as the
// divisor. A half turn about x has diagonal (1, -1, -1): i = 0, s = 2, and the result is (1, 0, 0,
// 0).
void matrix3x3ToQuaternion(const Matrix3x3& m, Quaternion& out) {
    auto at = [&m](int row, int column) { return m.m[3 * column + row]; };
    Quaternion q;
    float trace = at(0, 0) + at(1, 1) + at(2, 2);
    if (trace > 0.0f) {
        float s = std::sqrt(trace + 1.0f);
        q.w = s * 0.5f;
        s = 0.5f / s;
        q.x = (at(2, 1) - at(1, 2)) * s;
        q.y = (at(0, 2) - at(2, 0)) * s;
        q.z = (at(1, 0) - at(0, 1)) * s;
    } else {
        int i = 0;
        if (at(1, 1) > at(0, 0)) {
            i = 1;
        }
        if (at(2, 2) > at(i, i)) {
            i = 2;
        }
        static constexpr int kNext[3] = {1, 2, 0};
        int j = kNext[i];
        int k = kNext[j];
        float s = std::sqrt(at(i, i) - at(j, j) - at(k, k) + 1.0f);
        float* v = &q.x;
        v[i] = s * 0.5f;
        s = 0.5f / s;
        q.w = (at(k, j) - at(j, k)) * s;
        v[j] = (at(j, i) + at(i, j)) * s;
        v[k] = (at(k, i) + at(i, k)) * s;
    }
    float inverseLength = 1.0f / magnitude(q);
    out = q * inverseLength;
}

void matrix4x4ToQuaternion(const Matrix4x4& m, Quaternion& out) {
    Matrix3x3 rotation;
    rotation.fromMatrix4x4(m);
    matrix3x3ToQuaternion(rotation, out);
}

void slerp(const Quaternion& a, const Quaternion& b, float t, Quaternion& out) {
    Quaternion target = b;
    float d = dot(a, b);
    // Negating one end keeps its rotation but makes the blend take the shorter arc.
    if (d < 0.0f) {
        target = -target;
        d = -d;
    }
    // Close to d = 1 the sine approaches zero and its inverse grows without bound, so such pairs
    // take the linear blend below.
    if (d < kSlerpLinearDot) {
        float theta = std::acos(d);
        // sin(theta) of an angle whose cosine is d; the same value as std::sin(theta).
        float inverseSin = 1.0f / std::sqrt(1.0f - d * d);
        // The weights are 1 and 0 at t = 0, and 0 and 1 at t = 1. t is not clamped, so values
        // outside 0..1 extrapolate.
        float wa = std::sin((1.0f - t) * theta) * inverseSin;
        float wb = std::sin(t * theta) * inverseSin;
        // Both inputs are read before out is written, so out may be the same object as a or b.
        out = Quaternion{a.x * wa + target.x * wb, a.y * wa + target.y * wb, a.z * wa + target.z * wb,
                         a.w * wa + target.w * wb};
        return;
    }
    Quaternion blend{a.x + t * (target.x - a.x), a.y + t * (target.y - a.y), a.z + t * (target.z - a.z),
                     a.w + t * (target.w - a.w)};
    out = normalize(blend);
}

bool lookRotationQuaternion(const Vector3& forward, const Vector3& up, Quaternion& out) {
    Matrix3x3 rotation;
    if (!lookRotationMatrix(forward, up, rotation)) {
        return false;
    }
    matrix3x3ToQuaternion(rotation, out);
    return true;
}

void fromToRotationQuaternion(const Vector3& from, const Vector3& to, Quaternion& out) {
    float fromLength = Vector3::magnitude(from);
    float toLength = Vector3::magnitude(to);
    // NaN fails every comparison, so the test is written to let only usable lengths through.
    auto usable = [](float length) { return length >= kNormalizeEpsilon && std::isfinite(length); };
    if (!usable(fromLength) || !usable(toLength)) {
        out = Quaternion::identity();
        return;
    }
    fromToRotationQuaternionUnit(out, from / fromLength, to / toLength);
}

// Does no length check of its own; fromToRotationQuaternion filters out unusable lengths before
// dividing and calling it.
void fromToRotationQuaternionUnit(Quaternion& out, const Vector3& from, const Vector3& to) {
    Matrix3x3 rotation;
    fromToRotation(rotation, from, to);
    matrix3x3ToQuaternion(rotation, out);
}

}  // namespace engine
