// The world-space walks of TransformHierarchy: each starts at a node's own
// record and combines its ancestors' on the way up; nothing is cached.

#include <cmath>
#include <cstring>

#include "math/EulerAngles.h"
#include "math/MathUtils.h"
#include "objects/transform/TransformHierarchy.h"

namespace engine {

namespace {

// Reads the sign bit itself, so -0.0 counts as negative here while a test v < 0 would not. The
// mirror rules below all use it and therefore agree with the raw bit test in mirrorAdjust.
inline bool negativeSign(float v) { return std::signbit(v); }

// Negates x when sy·sz < 0, y when sx·sz < 0, z when sx·sy < 0 (signs from the sign bits).
inline Quaternion mirrorAdjust(const Quaternion& q, const TrsVector& s) {
    // Decided by the scale alone (one test of the three sign bits), so the
    // common case keeps the rotation chain free of the adjustment.
    uint32_t bits[3];
    // Copies x, y and z only, the first three floats of TrsVector. The w lane carries no meaning,
    // so its sign must stay out of the test.
    std::memcpy(bits, &s, sizeof(bits));
    if (__builtin_expect(((bits[0] | bits[1] | bits[2]) & 0x80000000u) == 0, 1)) return q;
    // Scale (-1, 1, 1) gives nx alone: x is kept, y and z are negated. Three negative axes flip
    // nothing, because each component depends on whether the other two signs differ. Applying the
    // same adjustment twice restores q, which is why the inverse walks can use it too.
    const bool nx = negativeSign(s.x), ny = negativeSign(s.y), nz = negativeSign(s.z);
    return {(ny != nz) ? -q.x : q.x, (nx != nz) ? -q.y : q.y, (nx != ny) ? -q.z : q.z, q.w};
}

// Reciprocal that never divides by a near-zero scale: below kVectorEpsilon the factor is 1, so a
// flattened axis passes through the inverse unscaled instead of becoming infinite. A NaN scale
// fails the comparison, gives a NaN reciprocal and also ends as 1.
inline float safeInverse(float s) {
    if (std::fabs(s) < kVectorEpsilon) return 1.0f;
    const float r = 1.0f / s;
    return std::isnan(r) ? 1.0f : r;
}

inline Vector3 safeInverseScale(const TrsVector& s) { return {safeInverse(s.x), safeInverse(s.y), safeInverse(s.z)}; }

// Reflects a vector by the signs of the scale without its size. Each component follows the sign of
// its own axis, unlike mirrorAdjust, where a quaternion component follows the other two.
inline Vector3 negateWhereNegative(const Vector3& v, const TrsVector& s) {
    return {negativeSign(s.x) ? -v.x : v.x, negativeSign(s.y) ? -v.y : v.y, negativeSign(s.z) ? -v.z : v.z};
}

inline Matrix3x3 rotationMatrix(const Quaternion& q) {
    Matrix3x3 m;
    quaternionToMatrix3x3(q, m);
    return m;
}

// Three columns in 16-byte lanes: the form the hot walks combine in.
struct Columns3 {
    TrsVector c[3];
};

// Computes a * s + b on x, y and z. The fourth lane is written as 0 and never computed.
inline TrsVector madd(const TrsVector& a, float s, const TrsVector& b) {
    return {a.x * s + b.x, a.y * s + b.y, a.z * s + b.z, 0.0f};
}
inline TrsVector mul(const TrsVector& a, float s) { return {a.x * s, a.y * s, a.z * s, 0.0f}; }

// R(q)·diag(s) by columns.
inline Columns3 rotationScaleColumns(const TransformTrs& t) {
    // The expansion assumes a unit quaternion; another length would leak into the result as extra
    // scale. For a quarter turn about z, q is about (0, 0, 0.707, 0.707), so zz and wz are 1, and
    // a scale.x of 2 makes the first column (0, 2, 0).
    const Quaternion& q = t.rotation;
    const float x2 = q.x + q.x, y2 = q.y + q.y, z2 = q.z + q.z;
    const float xx = q.x * x2, yy = q.y * y2, zz = q.z * z2;
    const float xy = q.x * y2, xz = q.x * z2, yz = q.y * z2;
    const float wx = q.w * x2, wy = q.w * y2, wz = q.w * z2;
    const TrsVector& s = t.scale;
    return {{{(1.0f - (yy + zz)) * s.x, (xy + wz) * s.x, (xz - wy) * s.x, 0.0f},
             {(xy - wz) * s.y, (1.0f - (xx + zz)) * s.y, (yz + wx) * s.y, 0.0f},
             {(xz + wy) * s.z, (yz - wx) * s.z, (1.0f - (xx + yy)) * s.z, 0.0f}}};
}

// a·v for a 3-vector in a lane set.
inline TrsVector apply(const Columns3& a, const TrsVector& v) {
    return madd(a.c[0], v.x, madd(a.c[1], v.y, mul(a.c[2], v.z)));
}

// Product a·b: each column of b is carried through a, so b acts first on a vector.
inline Columns3 multiply(const Columns3& a, const Columns3& b) {
    return {{apply(a, b.c[0]), apply(a, b.c[1]), apply(a, b.c[2])}};
}

inline Matrix3x3 toMatrix3x3(const Columns3& a) {
    Matrix3x3 m;
    for (int c = 0; c < 3; ++c) m.setColumn(c, a.c[c].xyz());
    return m;
}


// diag(1/s)·R(q)ᵀ, with the safe inverse scale.
inline Matrix3x3 inverseRotationScale(const TransformTrs& t) {
    Matrix3x3 m = rotationMatrix(conjugate(t.rotation));
    const Vector3 si = safeInverseScale(t.scale);
    // The inverse scale stands left of the rotation, so it multiplies rows: row 0 by 1/s.x, row 1
    // by 1/s.y, row 2 by 1/s.z. Scaling columns would apply it before the inverse rotation and
    // would not undo R·diag(s).
    for (int c = 0; c < 3; ++c) {
        m.get(0, c) *= si.x;
        m.get(1, c) *= si.y;
        m.get(2, c) *= si.z;
    }
    return m;
}

inline Matrix3x3 multiply3x3(const Matrix3x3& a, const Matrix3x3& b) {
    Matrix3x3 r = a;
    r.multiplyInPlace(b);
    return r;
}

inline AffineColumns columnsOf(const Matrix3x3& m, const Vector3& t) {
    AffineColumns out;
    for (int c = 0; c < 3; ++c) out.column[c] = TrsVector::of(m.getColumn(c));
    out.column[3] = TrsVector::of(t);
    return out;
}

// Turns a rotation vector, whose direction is the axis and whose length is the angle in radians,
// into a quaternion. Dividing the half-angle sine by theta normalises the axis in the same
// multiplication, so a zero length has to leave early.
Quaternion polynomialAxisAngle(const Vector3& rotationVector) {
    const float theta = magnitude(rotationVector);
    if (theta == 0.0f) return Quaternion::identity();
    float s;
    float c;
    polynomialSinCos(theta * 0.5f, &s, &c);
    const float k = s / theta;
    return {rotationVector.x * k, rotationVector.y * k, rotationVector.z * k, c};
}

}  // namespace

// Works on the angle exactly as passed. The callers here, polynomialAxisAngle and eulerRotation,
// halve it beforehand to get quaternion terms.
void polynomialSinCos(float angle, float* sine, float* cosine) {
    // Range reduction to [-pi, pi], then to [-pi/2, pi/2] with the cosine's sign.
    float x = angle - kTwoPi * std::nearbyint(angle * (1.0f / kTwoPi));
    float sign = 1.0f;
    // Folding about a quarter turn keeps the sine and negates the cosine. For angle 3.0 the first
    // reduction changes nothing, x becomes about 0.1416 and sign -1, giving a sine near 0.141 and
    // a cosine near -0.990.
    if (x > kHalfPi) {
        x = kPi - x;
        sign = -1.0f;
    } else if (x < -kHalfPi) {
        x = -kPi - x;
        sign = -1.0f;
    }
    // Both series are in powers of x squared, up to x^11 for the sine and x^12 for the cosine.
    // They are accurate to float precision only because x now lies within a quarter turn of zero,
    // so the folding above must come first.
    const float x2 = x * x;
    *sine = x * (1.0f + x2 * (-1.0f / 6 + x2 * (1.0f / 120 + x2 * (-1.0f / 5040 + x2 * (1.0f / 362880 +
                                                                                         x2 * (-1.0f / 39916800))))));
    *cosine = sign * (1.0f + x2 * (-0.5f + x2 * (1.0f / 24 + x2 * (-1.0f / 720 + x2 * (1.0f / 40320 +
                                                                                       x2 * (-1.0f / 3628800 +
                                                                                             x2 / 479001600.0f))))));
}

Vector3 TransformHierarchy::worldPosition(int32_t index) const {
    // The node's own rotation and scale do not move its origin, so the walk begins with the
    // parent. A local (1, 0, 0) under a root at (5, 0, 0) with scale 2 and no rotation ends at (7,
    // 0, 0).
    Vector3 p = trs[index].position.xyz();
    for (int32_t at = parentIndex[index]; at != -1; at = parentIndex[at]) {
        const TransformTrs& a = trs[at];
        p = a.position.xyz() + rotateVector(a.rotation, scale(a.scale.xyz(), p));
    }
    return p;
}

Quaternion TransformHierarchy::worldRotation(int32_t index) const {
    Quaternion q = trs[index].rotation;
    for (int32_t at = parentIndex[index]; at != -1; at = parentIndex[at]) {
        // The parent's scale acts between the two rotations, so its mirroring is moved across the
        // child's accumulated rotation before the parent's is multiplied on the left. Scale sizes
        // are ignored, so any shear from non-uniform scale shows only in the matrix walks.
        q = trs[at].rotation * mirrorAdjust(q, trs[at].scale);
    }
    return q;
}

// Gives the results of worldPosition and worldRotation in one walk. The outputs are written only
// at the end, from local copies.
void TransformHierarchy::worldPositionRotation(int32_t index, Vector3& position, Quaternion& rotation) const {
    Vector3 p = trs[index].position.xyz();
    Quaternion q = trs[index].rotation;
    for (int32_t at = parentIndex[index]; at != -1; at = parentIndex[at]) {
        const TransformTrs& a = trs[at];
        p = a.position.xyz() + rotateVector(a.rotation, scale(a.scale.xyz(), p));
        q = a.rotation * mirrorAdjust(q, a.scale);
    }
    position = p;
    rotation = q;
}

Matrix3x3 TransformHierarchy::worldRotationScale(int32_t index) const {
    Columns3 m = rotationScaleColumns(trs[index]);
    // Each ancestor multiplies from the left, since its rotation and scale act after those of
    // everything below it.
    for (int32_t at = parentIndex[index]; at != -1; at = parentIndex[at]) m = multiply(rotationScaleColumns(trs[at]), m);
    return toMatrix3x3(m);
}

Matrix3x3 TransformHierarchy::inverseWorldRotationScale(int32_t index) const {
    Matrix3x3 m = inverseRotationScale(trs[index]);
    // The inverse of a product reverses its order, so ancestors are appended on the right here,
    // the opposite side from worldRotationScale.
    for (int32_t at = parentIndex[index]; at != -1; at = parentIndex[at]) m.multiplyInPlace(inverseRotationScale(trs[at]));
    return m;
}

// What remains of the world rotation-scale once the given rotation is taken off its left. Under
// rotated, non-uniformly scaled ancestors it can have off-diagonal terms, which is why it is a
// matrix and not three factors.
Matrix3x3 TransformHierarchy::worldScaleMatrix(int32_t index, const Quaternion& world) const {
    return multiply3x3(rotationMatrix(conjugate(world)), worldRotationScale(index));
}

AffineColumns TransformHierarchy::localToWorldMatrix(int32_t index) const {
    Columns3 m = rotationScaleColumns(trs[index]);
    TrsVector t = trs[index].position;
    for (int32_t at = parentIndex[index]; at != -1; at = parentIndex[at]) {
        const Columns3 a = rotationScaleColumns(trs[at]);
        m = multiply(a, m);
        // The translation gathered so far is a point in this ancestor's space: it takes the
        // ancestor's rotation and scale first and its position afterwards.
        const TrsVector moved = apply(a, t);
        const TrsVector& p = trs[at].position;
        t = {moved.x + p.x, moved.y + p.y, moved.z + p.z, 0.0f};
    }
    return AffineColumns{{m.c[0], m.c[1], m.c[2], t}};
}

AffineColumns TransformHierarchy::worldToLocalMatrix(int32_t index) const {
    Matrix3x3 m = inverseRotationScale(trs[index]);
    // Undoing x' = M·x + p gives M⁻¹·x' - M⁻¹·p, so the translation of an inverse step is the
    // negated position carried through the inverse matrix.
    Vector3 t = -m.multiplyVector3(trs[index].position.xyz());
    for (int32_t at = parentIndex[index]; at != -1; at = parentIndex[at]) {
        const Matrix3x3 a = inverseRotationScale(trs[at]);
        const Vector3 at3 = -a.multiplyVector3(trs[at].position.xyz());
        // Must run before m takes in a: the ancestor's inverse translation is expressed in the
        // space that the steps below it, still held in m, map from.
        t = m.multiplyVector3(at3) + t;
        m.multiplyInPlace(a);
    }
    return columnsOf(m, t);
}

// Frame of world position and rotation without scale in its columns. Ancestor scales still count
// in the position, and their signs in the rotation.
AffineColumns TransformHierarchy::localToWorldRigid(int32_t index) const {
    Vector3 p;
    Quaternion q;
    worldPositionRotation(index, p, q);
    return columnsOf(rotationMatrix(q), p);
}

AffineColumns TransformHierarchy::worldToLocalRigid(int32_t index) const {
    Vector3 p;
    Quaternion q;
    worldPositionRotation(index, p, q);
    Matrix3x3 m = rotationMatrix(q);
    // For a pure rotation the transpose is the inverse, so no scale guard is needed here.
    m.transpose();
    return columnsOf(m, -m.multiplyVector3(p));
}

Matrix4x4 TransformHierarchy::toMatrix4x4(const AffineColumns& columns) {
    Matrix4x4 out;
    for (int c = 0; c < 4; ++c) {
        // Stores column after column, with the translation in elements 12 to 14. The fourth row is
        // written as constants because the w lanes of AffineColumns are unset.
        out.m[4 * c] = columns.column[c].x;
        out.m[4 * c + 1] = columns.column[c].y;
        out.m[4 * c + 2] = columns.column[c].z;
        out.m[4 * c + 3] = c == 3 ? 1.0f : 0.0f;
    }
    return out;
}

Vector3 TransformHierarchy::transformPoint(int32_t index, const Vector3& point) const {
    Vector3 p = point;
    // Starts at the node itself, unlike worldPosition: the point lies in the node's local space,
    // so the node's own scale, rotation and position apply first.
    for (int32_t at = index; at != -1; at = parentIndex[at]) {
        const TransformTrs& a = trs[at];
        p = a.position.xyz() + rotateVector(a.rotation, scale(a.scale.xyz(), p));
    }
    return p;
}

Vector3 TransformHierarchy::transformVector(int32_t index, const Vector3& vector) const {
    Vector3 v = vector;
    for (int32_t at = index; at != -1; at = parentIndex[at]) v = rotateVector(trs[at].rotation, scale(trs[at].scale.xyz(), v));
    return v;
}

Vector3 TransformHierarchy::transformDirection(int32_t index, const Vector3& direction) const {
    // The node's own scale is left out altogether; only the signs of ancestor scales count, so the
    // length of the direction is kept under unit rotations.
    Vector3 d = rotateVector(trs[index].rotation, direction);
    for (int32_t at = parentIndex[index]; at != -1; at = parentIndex[at]) {
        d = rotateVector(trs[at].rotation, negateWhereNegative(d, trs[at].scale));
    }
    return d;
}

Vector3 TransformHierarchy::inverseTransformPoint(int32_t index, const Vector3& point) const {
    // Recursion reaches the root before any step is applied, because a world point has to be taken
    // out of the outermost space first. Its depth equals the number of ancestors.
    const Vector3 p = parentIndex[index] != -1 ? inverseTransformPoint(parentIndex[index], point) : point;
    const TransformTrs& t = trs[index];
    // Reverses the forward step in order: subtract the position, undo the rotation, then the
    // scale. An axis with zero scale is divided by 1, so the round trip through transformPoint
    // does not restore it.
    return scale(safeInverseScale(t.scale), rotateVector(conjugate(t.rotation), p - t.position.xyz()));
}

Vector3 TransformHierarchy::inverseTransformVector(int32_t index, const Vector3& vector) const {
    const Vector3 v = parentIndex[index] != -1 ? inverseTransformVector(parentIndex[index], vector) : vector;
    const TransformTrs& t = trs[index];
    return scale(safeInverseScale(t.scale), rotateVector(conjugate(t.rotation), v));
}

namespace {

// The ancestors' steps of inverseTransformDirection, root first.
Vector3 inverseDirectionThroughAncestors(const TransformHierarchy& h, int32_t index, const Vector3& direction) {
    if (index == -1) return direction;
    const Vector3 d = inverseDirectionThroughAncestors(h, h.parentIndex[index], direction);
    // The forward step flips signs and then rotates, so the inverse rotates back first and flips
    // afterwards.
    return negateWhereNegative(rotateVector(conjugate(h.trs[index].rotation), d), h.trs[index].scale);
}

}  // namespace

Vector3 TransformHierarchy::inverseTransformDirection(int32_t index, const Vector3& direction) const {
    const Vector3 d = inverseDirectionThroughAncestors(*this, parentIndex[index], direction);
    // The last step has no sign flip, matching transformDirection, which ignores the node's own
    // scale.
    return rotateVector(conjugate(trs[index].rotation), d);
}

// The result is relative to the space inside index, where its children live, and so includes the
// mirroring of index's own scale. To obtain a local rotation for a node, pass its parent, as
// rotateInWorld does.
Quaternion TransformHierarchy::inverseTransformRotation(int32_t index, const Quaternion& rotation) const {
    const Quaternion q = parentIndex[index] != -1 ? inverseTransformRotation(parentIndex[index], rotation) : rotation;
    return mirrorAdjust(conjugate(trs[index].rotation) * q, trs[index].scale);
}

void TransformHierarchy::inverseTransformPositionRotation(int32_t index, Vector3& position,
                                                          Quaternion& rotation) const {
    // Position and rotation are updated in place: on return from this call they are already in the
    // parent's space, which is what the steps below expect.
    if (parentIndex[index] != -1) inverseTransformPositionRotation(parentIndex[index], position, rotation);
    const TransformTrs& t = trs[index];
    const Quaternion inverse = conjugate(t.rotation);
    position = scale(safeInverseScale(t.scale), rotateVector(inverse, position - t.position.xyz()));
    rotation = mirrorAdjust(inverse * rotation, t.scale);
}

bool TransformHierarchy::setWorldPosition(int32_t index, const Vector3& position) {
    // The target is converted through the parent, not the node, because a local position is stored
    // in the parent's space. A root's local position is its world position.
    const Vector3 local = parentIndex[index] != -1 ? inverseTransformPoint(parentIndex[index], position) : position;
    return setLocalPosition(index, local);
}

Quaternion TransformHierarchy::eulerRotation(const Vector3& angles, int32_t order) {
    // Per order: the axes in the sequence they are applied (the product takes the last first).
    static constexpr int8_t kAxes[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}, {1, 0, 2}, {2, 0, 1}, {2, 1, 0}};
    // Has to precede the table lookup, since order indexes kAxes directly.
    if (order < 0 || order > 5) order = kRotationOrderDefault;
    float s[3];
    float c[3];
    // Sines and cosines are stored by axis, not by step, so the order only changes how they are
    // combined. An angle of 90 gives a half angle of about 0.785 and both terms near 0.707.
    for (int axis = 0; axis < 3; ++axis) polynomialSinCos(angles[axis] * kTransformAngleToRadians * 0.5f, &s[axis], &c[axis]);
    Quaternion q = Quaternion::identity();
    for (int step = 0; step < 3; ++step) {
        const int axis = kAxes[order][step];
        Quaternion r{0.0f, 0.0f, 0.0f, c[axis]};
        r[axis] = s[axis];
        // Multiplying on the left makes each later step act about the fixed axes. Order 3 lists y,
        // x, z and yields Z·X·Y.
        q = r * q;
    }
    return q;
}

bool TransformHierarchy::setLocalEulerAngles(int32_t index, const Vector3& angles, int32_t order) {
    return setLocalRotation(index, eulerRotation(angles, order));
}

bool TransformHierarchy::rotateInWorld(int32_t index, const Vector3& axis, float angle) {
    const float squared = sqrMagnitude(axis);
    Quaternion turn = Quaternion::identity();
    // Guards the division by the length; a shorter axis leaves turn as the identity.
    if (squared > kNormalizeEpsilon) {
        const Vector3 unit = axis * (1.0f / std::sqrt(squared));
        turn = polynomialAxisAngle(unit * (angle * kTransformAngleToRadians));
    }
    // On the left the turn acts about world axes; on the right it would act about the node's own.
    // The result is then brought into the parent's space for storing.
    Quaternion world = turn * worldRotation(index);
    if (parentIndex[index] != -1) world = inverseTransformRotation(parentIndex[index], world);
    return setLocalRotation(index, world);
}

// Sets the local values that reproduce a world placement, with scaleMatrix relative to the given
// rotation, the form worldScaleMatrix returns.
bool TransformHierarchy::setWorldPositionRotationScale(int32_t index, const Vector3& position,
                                                       const Quaternion& rotation, const Matrix3x3& scaleMatrix) {
    Vector3 p = position;
    Quaternion q = rotation;
    const int32_t parent = parentIndex[index];
    if (parent != -1) inverseTransformPositionRotation(parent, p, q);
    const bool placed = setLocalPositionRotation(index, p, q);
    Matrix3x3 w = multiply3x3(rotationMatrix(rotation), scaleMatrix);
    if (parent != -1) w = multiply3x3(inverseWorldRotationScale(parent), w);
    // Reads the rotation back from the record, so position and rotation must be set before this.
    // Taking it off the left leaves the local scale matrix.
    const Matrix3x3 l = multiply3x3(rotationMatrix(conjugate(trs[index].rotation)), w);
    // Only the diagonal can be stored as a local scale; off-diagonal shear is dropped, so under
    // skewing ancestors the world scale is matched approximately.
    const bool scaled = setLocalScale(index, TrsVector{l.get(0, 0), l.get(1, 1), l.get(2, 2), 0.0f});
    // Both setters have already run, so the short-circuit skips no work; true means that at least
    // one of them changed something.
    return placed || scaled;
}

}  // namespace engine
