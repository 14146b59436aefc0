/*
 * Converts between Euler angles and quaternions for six rotation orders. Both directions compute
 * their shared products once and then switch on the order, so an order's two cases must stay
 * inverse to each other. The way back reads the middle angle from an arc sine and the outer two
 * from arc tangents, with a separate path where the outer angles cannot be told apart.
 */
#include "math/EulerAngles.h"

#include <cmath>

#include "math/MathUtils.h"

namespace engine {

Quaternion& eulerToQuaternionForOrder(Quaternion& out, const Vector3& angles, int order) {
    // Half angles, as a rotation by an angle about an axis has the quaternion axis · sin(angle /
    // 2), cos(angle / 2). Angles (90°, 0, 0) give about (0.7071, 0, 0, 0.7071) in all six orders.
    float sx = std::sin(angles.x * 0.5f), cx = std::cos(angles.x * 0.5f);
    float sy = std::sin(angles.y * 0.5f), cy = std::cos(angles.y * 0.5f);
    float sz = std::sin(angles.z * 0.5f), cz = std::cos(angles.z * 0.5f);
    // The products of the axis quaternions, expanded with their zero components dropped.
    float sxcycz = sx * cy * cz, cxsysz = cx * sy * sz;
    float cxsycz = cx * sy * cz, sxcysz = sx * cy * sz;
    float cxcysz = cx * cy * sz, sxsycz = sx * sy * cz;
    float cxcycz = cx * cy * cz, sxsysz = sx * sy * sz;
    // The orders differ in the sign of the second product of each component, and reversing an
    // order, such as XYZ to ZYX, flips all four signs.
    switch (order) {
        case kRotationOrderXYZ:  // qz·qy·qx
            out = Quaternion{sxcycz - cxsysz, cxsycz + sxcysz, cxcysz - sxsycz, cxcycz + sxsysz};
            break;
        case kRotationOrderXZY:  // qy·qz·qx
            out = Quaternion{sxcycz + cxsysz, cxsycz + sxcysz, cxcysz - sxsycz, cxcycz - sxsysz};
            break;
        case kRotationOrderYZX:  // qx·qz·qy
            out = Quaternion{sxcycz - cxsysz, cxsycz - sxcysz, cxcysz + sxsycz, cxcycz + sxsysz};
            break;
        case kRotationOrderYXZ:  // qz·qx·qy
            out = Quaternion{sxcycz - cxsysz, cxsycz + sxcysz, cxcysz + sxsycz, cxcycz - sxsysz};
            break;
        case kRotationOrderZXY:  // qy·qx·qz
            out = Quaternion{sxcycz + cxsysz, cxsycz - sxcysz, cxcysz - sxsycz, cxcycz + sxsysz};
            break;
        case kRotationOrderZYX:  // qx·qy·qz
            out = Quaternion{sxcycz + cxsysz, cxsycz - sxcysz, cxcysz + sxsycz, cxcycz - sxsysz};
            break;
        default:
            break;
    }
    return out;
}

namespace {

// True when the absolute arc-sine argument is at least 0.999998, which puts the middle angle
// within about 0.11 degrees of ±90.
inline bool isGimbalLocked(float arcSineArgument) { return std::fabs(arcSineArgument) * 0.5f >= kGimbalLockThreshold; }

}  // namespace

// Reads the angles from entries of the rotation matrix written out in quaternion terms, which is
// why q must have unit length. For 90° about z, q is about (0, 0, 0.7071, 0.7071); in order XYZ s
// is 0, x is atan2(0, 1) = 0 and z is atan2(1, 0) = 90°.
Vector3& quaternionToEulerForOrder(Vector3& out, const Quaternion& q, int order) {
    float x = q.x, y = q.y, z = q.z, w = q.w;
    float xy = x * y, xz = x * z, yz = y * z, xw = x * w, yw = y * w, zw = z * w;
    float xx = x * x, yy = y * y, zz = z * z, ww = w * w;
    Vector3 angles;
    float s;
    // The middle letter of the order names the angle that comes from the arc sine. In XYZ, YZX and
    // ZXY the matrix entry is the negative sine, hence the factor −1.
    switch (order) {
        case kRotationOrderXYZ:
            s = 2.0f * (xz - yw);
            angles.y = scaledArcSine(-1.0f, s);
            // Both arguments of the usual arc tangents carry the cosine of the middle angle as a
            // factor. It cancels normally but approaches zero here, leaving mostly rounding noise,
            // so x is fixed at 0 and z takes the whole remaining turn.
            if (isGimbalLocked(s)) {
                angles.x = 0.0f;
                angles.z = atan2Float(2.0f * zw, ww - zz);
            } else {
                angles.x = atan2Float(2.0f * (xw + yz), ww - xx - yy + zz);
                angles.z = atan2Float(2.0f * (xy + zw), ww + xx - yy - zz);
            }
            break;
        case kRotationOrderXZY:
            s = 2.0f * (xy + zw);
            angles.z = scaledArcSine(1.0f, s);
            if (isGimbalLocked(s)) {
                angles.x = 0.0f;
                angles.y = atan2Float(2.0f * yw, ww - yy);
            } else {
                angles.x = atan2Float(2.0f * (xw - yz), ww - xx + yy - zz);
                angles.y = atan2Float(2.0f * (yw - xz), ww + xx - yy - zz);
            }
            break;
        case kRotationOrderYZX:
            s = 2.0f * (xy - zw);
            angles.z = scaledArcSine(-1.0f, s);
            if (isGimbalLocked(s)) {
                angles.y = 0.0f;
                angles.x = atan2Float(2.0f * xw, ww - xx);
            } else {
                angles.x = atan2Float(2.0f * (xw + yz), ww - xx + yy - zz);
                angles.y = atan2Float(2.0f * (xz + yw), ww + xx - yy - zz);
            }
            break;
        case kRotationOrderYXZ:
            s = 2.0f * (xw + yz);
            angles.x = scaledArcSine(1.0f, s);
            if (isGimbalLocked(s)) {
                angles.y = 0.0f;
                angles.z = atan2Float(2.0f * zw, ww - zz);
            } else {
                angles.y = atan2Float(2.0f * (yw - xz), ww - xx - yy + zz);
                angles.z = atan2Float(2.0f * (zw - xy), ww - xx + yy - zz);
            }
            break;
        case kRotationOrderZXY:
            s = 2.0f * (yz - xw);
            angles.x = scaledArcSine(-1.0f, s);
            if (isGimbalLocked(s)) {
                angles.z = 0.0f;
                angles.y = atan2Float(2.0f * yw, ww - yy);
            } else {
                angles.y = atan2Float(2.0f * (xz + yw), ww - xx - yy + zz);
                angles.z = atan2Float(2.0f * (xy + zw), ww - xx + yy - zz);
            }
            break;
        case kRotationOrderZYX:
            s = 2.0f * (xz + yw);
            angles.y = scaledArcSine(1.0f, s);
            if (isGimbalLocked(s)) {
                angles.z = 0.0f;
                angles.x = atan2Float(2.0f * xw, ww - xx);
            } else {
                angles.x = atan2Float(2.0f * (xw - yz), ww - xx - yy + zz);
                angles.z = atan2Float(2.0f * (zw - xy), ww + xx - yy - zz);
            }
            break;
        default:
            // Returns before the assignment below, so the unfilled local angles never reach out.
            return out;
    }
    out = angles;
    return out;
}

}  // namespace engine
