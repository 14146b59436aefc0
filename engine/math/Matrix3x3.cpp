/*
 * Builds, combines and inverts 3x3 matrices whose columns are the images of the x, y and z axes.
 * Member functions overwrite the nine floats in place and return the matrix so calls can be
 * chained; inversion goes through a temporary 4x4 and back. The free functions build rotations
 * from directions and write them to an output argument, handling degenerate directions before they
 * divide.
 */
#include "math/Matrix3x3.h"

#include <cmath>
#include <cstring>

#include "math/Matrix4x4.h"

namespace engine {

Matrix3x3 Matrix3x3::identity() {
    Matrix3x3 result;
    result.setIdentity();
    return result;
}

Matrix3x3& Matrix3x3::setIdentity() {
    static constexpr float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::memcpy(m, kIdentity, sizeof(m));
    return *this;
}

Matrix3x3& Matrix3x3::setZero() {
    std::memset(m, 0, sizeof(m));
    return *this;
}

Matrix3x3& Matrix3x3::fromMatrix4x4(const Matrix4x4& other) {
    for (int column = 0; column < 3; ++column) {
        for (int row = 0; row < 3; ++row) {
            // The source steps four floats per column and the target three, so row 1 of column 2
            // moves from index 9 to index 7; the fourth row and the translation are dropped.
            m[3 * column + row] = other.m[4 * column + row];
        }
    }
    return *this;
}

Matrix3x3& Matrix3x3::scaleColumns(const Vector3& s) {
    for (int column = 0; column < 3; ++column) {
        for (int row = 0; row < 3; ++row) {
            m[3 * column + row] *= s[column];
        }
    }
    return *this;
}

Matrix3x3& Matrix3x3::multiplyInPlace(const Matrix3x3& other) {
    // Each result column reads all of the left matrix, so writing into m without this copy would
    // corrupt the later columns.
    Matrix3x3 a = *this;
    Matrix3x3 b = other;
    for (int column = 0; column < 3; ++column) {
        for (int row = 0; row < 3; ++row) {
            m[3 * column + row] = a.m[row] * b.m[3 * column] + a.m[3 + row] * b.m[3 * column + 1] +
                                  a.m[6 + row] * b.m[3 * column + 2];
        }
    }
    return *this;
}

Matrix3x3& Matrix3x3::setEulerAngles(const Vector3& angles) {
    float sx = std::sin(angles.x), cx = std::cos(angles.x);
    float sy = std::sin(angles.y), cy = std::cos(angles.y);
    float sz = std::sin(angles.z), cz = std::cos(angles.z);
    // Ry(y)·Rx(x)·Rz(z), expanded.
    m[0] = cy * cz + sx * sy * sz;
    m[1] = cx * sz;
    m[2] = cy * sx * sz - cz * sy;
    m[3] = cz * sx * sy - cy * sz;
    m[4] = cx * cz;
    m[5] = cy * cz * sx + sy * sz;
    m[6] = cx * sy;
    m[7] = -sx;
    m[8] = cx * cy;
    return *this;
}

// The axis is not normalised here, and another length gives a matrix that is no rotation. For axis
// (0, 0, 1) and a quarter turn, s = 1, c = 0 and t = 1, so column 0 becomes (0, 1, 0): x turns to
// y.
Matrix3x3& Matrix3x3::setAxisAngle(const Vector3& axis, float angle) {
    float s = std::sin(angle);
    float c = std::cos(angle);
    float t = 1.0f - c;
    float x = axis.x, y = axis.y, z = axis.z;
    m[0] = t * x * x + c;
    m[1] = t * x * y + s * z;
    m[2] = t * x * z - s * y;
    m[3] = t * x * y - s * z;
    m[4] = t * y * y + c;
    m[5] = t * y * z + s * x;
    m[6] = t * x * z + s * y;
    m[7] = t * y * z - s * x;
    m[8] = t * z * z + c;
    return *this;
}

Matrix3x3& Matrix3x3::transpose() {
    float t;
    t = m[1]; m[1] = m[3]; m[3] = t;
    t = m[2]; m[2] = m[6]; m[6] = t;
    t = m[5]; m[5] = m[7]; m[7] = t;
    return *this;
}

Matrix3x3& Matrix3x3::invertTranspose() {
    Matrix4x4 wide;
    // The widened matrix has no translation and a last row of 0 0 0 1, so the upper 3x3 of its
    // inverse is the inverse of this matrix. A scale of (2, 1, 1) ends as (0.5, 1, 1).
    wide.fromMatrix3x3(*this);
    // A singular matrix leaves wide all zeros, which is the defined result here.
    Matrix4x4::invert(wide, wide);
    fromMatrix4x4(wide);
    return transpose();
}

void fromToRotation(Matrix3x3& out, const Vector3& from, const Vector3& to) {
    float e = dot(from, to);
    // Within about 0.08 degrees the cross product below is nearly zero, and its squared length is
    // a divisor.
    if (e > kSameDirectionDot) {
        out.setIdentity();
        return;
    }
    if (e < kOppositeDirectionDot) {
        // A half turn about an axis perpendicular to from.
        Vector3 left{0.0f, from.z, -from.y};
        // When from lies almost along x, the first candidate vanishes, while this second one has
        // nearly unit length.
        if (dot(left, left) < kSquaredTolerance) {
            left = Vector3{-from.z, 0.0f, from.x};
        }
        left = normalize(left);
        Vector3 up = cross(left, from);
        const Vector3& f = from;
        for (int column = 0; column < 3; ++column) {
            for (int row = 0; row < 3; ++row) {
                // Keeps up and negates from and left. For from = (1, 0, 0), left is (0, 0, 1) and
                // up is (0, 1, 0), giving the diagonal -1, 1, -1.
                out.m[3 * column + row] = up[row] * up[column] - f[row] * f[column] - left[row] * left[column];
            }
        }
        return;
    }
    Vector3 v = cross(from, to);
    // For unit input this equals 1 / (1 + e), as the squared length of v is 1 - e * e.
    float h = (1.0f - e) / dot(v, v);
    float hvx = h * v.x, hvz = h * v.z, hvxy = hvx * v.y, hvxz = hvx * v.z, hvyz = hvz * v.y;
    out.m[0] = e + hvx * v.x;
    out.m[3] = hvxy - v.z;
    out.m[6] = hvxz + v.y;
    out.m[1] = hvxy + v.z;
    out.m[4] = e + h * v.y * v.y;
    out.m[7] = hvyz - v.x;
    out.m[2] = hvxz - v.y;
    out.m[5] = hvyz + v.x;
    out.m[8] = e + hvz * v.z;
}

namespace {

// Lengths that cannot be divided by: too short, infinite or NaN. NaN fails every
// comparison, so a plain "length < epsilon" test would let it through.
inline bool isUnusableLength(float length) { return !(length >= kNormalizeEpsilon) || !std::isfinite(length); }

}  // namespace

bool lookRotationMatrix(const Vector3& forward, const Vector3& up, Matrix3x3& out) {
    float length = Vector3::magnitude(forward);
    if (isUnusableLength(length)) {
        out.setIdentity();
        return false;
    }
    Vector3 f = forward / length;
    Vector3 right = cross(up, f);
    float rightLength = Vector3::magnitude(right);
    // This length is that of up times the sine of its angle to forward, so up need not be unit
    // length, but a very short one fails like a parallel one.
    if (isUnusableLength(rightLength)) {
        out.setIdentity();
        return false;
    }
    right /= rightLength;
    Vector3 upOrtho = cross(f, right);
    if (std::fabs(dot(upOrtho, upOrtho) - 1.0f) > kSquaredTolerance) {
        return false;
    }
    out.setColumn(0, right);
    out.setColumn(1, upOrtho);
    out.setColumn(2, f);
    return true;
}

bool approximatelyEqual(const Matrix3x3& a, const Matrix3x3& b, float tolerance) {
    for (int i = 0; i < 9; ++i) {
        // The negated test makes a NaN difference count as unequal; a difference of exactly the
        // tolerance still passes.
        if (!(std::fabs(a.m[i] - b.m[i]) <= tolerance)) {
            return false;
        }
    }
    return true;
}

}  // namespace engine
