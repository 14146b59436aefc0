#pragma once
// 3x3 float matrix, column-major: the element of row r, column c is m[3c + r].
// Methods change the matrix they are called on and return it. Pure
// computation: any thread, no allocation, no reports.

#include <type_traits>

#include "math/Vector3.h"

namespace engine {

struct Matrix4x4;

struct Matrix3x3 {
    float m[9] = {};

    float& operator[](int index) { return m[index]; }
    const float& operator[](int index) const { return m[index]; }
    float& get(int row, int column) { return m[3 * column + row]; }
    float get(int row, int column) const { return m[3 * column + row]; }
    Vector3 getColumn(int column) const { return {m[3 * column], m[3 * column + 1], m[3 * column + 2]}; }
    void setColumn(int column, const Vector3& v) {
        m[3 * column] = v.x;
        m[3 * column + 1] = v.y;
        m[3 * column + 2] = v.z;
    }

    static Matrix3x3 identity();

    Matrix3x3& setIdentity();
    Matrix3x3& setZero();
    // The upper-left 3x3 of a 4x4.
    Matrix3x3& fromMatrix4x4(const Matrix4x4& other);
    // this = this·diag(s).
    Matrix3x3& scaleColumns(const Vector3& s);
    // this = this·other; other may be this.
    Matrix3x3& multiplyInPlace(const Matrix3x3& other);
    // Ry(y)·Rx(x)·Rz(z): rotates about z first, then x, then y (radians).
    Matrix3x3& setEulerAngles(const Vector3& angles);
    // Rodrigues matrix of a unit axis; a positive angle turns counter-clockwise
    // when looking down the axis toward the origin.
    Matrix3x3& setAxisAngle(const Vector3& axis, float angle);
    Matrix3x3& transpose();
    // transpose(inverse(this)); a singular matrix gives the zero matrix.
    Matrix3x3& invertTranspose();

    Vector3 multiplyVector3(const Vector3& v) const {
        return {m[0] * v.x + m[3] * v.y + m[6] * v.z, m[1] * v.x + m[4] * v.y + m[7] * v.z,
                m[2] * v.x + m[5] * v.y + m[8] * v.z};
    }
};

static_assert(sizeof(Matrix3x3) == 36);
static_assert(std::is_trivially_copyable_v<Matrix3x3> && std::is_standard_layout_v<Matrix3x3>);

// The rotation that takes unit vector from onto unit vector to.
void fromToRotation(Matrix3x3& out, const Vector3& from, const Vector3& to);
// Columns right, up', forward with forward along the given direction. A zero or
// non-finite forward, or an up that is parallel to it or not finite, gives the
// identity and false; a result that fails the orthonormality check gives false
// and leaves out as it was.
bool lookRotationMatrix(const Vector3& forward, const Vector3& up, Matrix3x3& out);

bool approximatelyEqual(const Matrix3x3& a, const Matrix3x3& b, float tolerance);

}  // namespace engine
