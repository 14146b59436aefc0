/*
 * Computes unit vectors, perpendicular frames and bounded or spherical movement between vectors,
 * with separate branches for inputs too short or too nearly parallel to divide by. The turning
 * functions measure lengths and the cosine first, fall back to straight-line movement where no
 * axis can be derived, and otherwise rotate a unit vector through Matrix3x3 before restoring a
 * length. Results go into reference parameters, and no state is kept between calls.
 */
#include "math/VectorHelpers.h"

#include <cmath>

#include "math/Matrix3x3.h"

namespace engine {

Vector3& anyPerpendicular(const Vector3& v, Vector3& out) {
    // The branch picks the two components whose squares sum to something well above zero, so the
    // root can be divided by. For (0, 0, 1) the first branch has k = 1 and gives (0, -1, 0).
    if (std::fabs(v.z) > kPerpendicularAxisBound) {
        float k = 1.0f / std::sqrt(v.y * v.y + v.z * v.z);
        out = Vector3{0.0f, -v.z * k, v.y * k};
    } else {
        float k = 1.0f / std::sqrt(v.x * v.x + v.y * v.y);
        out = Vector3{-v.y * k, v.x * k, 0.0f};
    }
    return out;
}

void normalizeByLargestComponent(const Vector3& v, float& ratio, float& largest, Vector3& unit) {
    // Working on a copy lets unit refer to the same vector as v.
    Vector3 c = v;
    for (int i = 0; i < 3; ++i) {
        if (std::fabs(c[i]) <= kVectorEpsilon) {
            c[i] = 0.0f;
        }
    }
    int index = std::fabs(c.y) > std::fabs(c.x) ? 1 : 0;
    if (std::fabs(c.z) > std::fabs(c[index])) {
        index = 2;
    }
    float l = std::fabs(c[index]);
    if (l == 0.0f) {
        ratio = 0.0f;
        largest = 1.0f;
        unit = Vector3{0.0f, 1.0f, 0.0f};
        return;
    }
    // The two remaining axes in cyclic order; for index 2 they are 0 and 1.
    int other1 = (index + 1) % 3;
    int other2 = (index + 2) % 3;
    float a = c[other1] / l;
    float b = c[other2] / l;
    // Dividing by l first keeps the squares at most 1, so they cannot overflow. (3, 0, 4) has l =
    // 4, a = 0.75, b = 0 and r = 0.8, giving unit (0.6, 0, 0.8).
    float r = 1.0f / std::sqrt(1.0f + a * a + b * b);
    ratio = r;
    largest = l;
    unit[other1] = a * r;
    unit[other2] = b * r;
    unit[index] = c[index] < 0.0f ? -r : r;
}

void normalizeWithInverseLength(const Vector3& v, Vector3& unit, float& inverseLength) {
    float ratio, largest;
    normalizeByLargestComponent(v, ratio, largest, unit);
    // ratio / largest is 1/|v|: for (3, 0, 4), 0.8 / 4 = 0.2. The zero case has ratio 0 and
    // largest 1, so it divides to 0.
    inverseLength = ratio / largest;
}

namespace {

// v/|v|, or the fallback when v is not longer than kVectorEpsilon.
Vector3 normalizeOr(const Vector3& v, const Vector3& fallback) {
    float length = Vector3::magnitude(v);
    return length > kVectorEpsilon ? v / length : fallback;
}

// Rotates v about the unit axis by angle radians.
Vector3 rotateAbout(const Vector3& v, const Vector3& axis, float angle) {
    Matrix3x3 rotation;
    rotation.setAxisAngle(axis, angle);
    return rotation.multiplyVector3(v);
}

}  // namespace

Vector3& orthonormalizePair(Vector3& a, Vector3& b) {
    a = normalizeOr(a, Vector3{1.0f, 0.0f, 0.0f});
    // Removes the part of b along a. This needs a at unit length, hence the normalising first.
    b -= a * dot(a, b);
    float length = Vector3::magnitude(b);
    if (length < kVectorEpsilon) {
        anyPerpendicular(a, b);
    } else {
        b /= length;
    }
    return b;
}

Vector3& orthonormalizeTriple(Vector3& a, Vector3& b, Vector3& c) {
    orthonormalizePair(a, b);
    c -= a * dot(a, c);
    // Uses c after a's part is gone; a and b are already perpendicular unit vectors, so this step
    // does not bring a's part back.
    c -= b * dot(b, c);
    float length = Vector3::magnitude(c);
    if (length <= kVectorEpsilon) {
        c = cross(a, b);
    } else {
        c /= length;
    }
    return b;
}

Vector3& stepTowards(Vector3& out, const Vector3& current, const Vector3& target, float maxDistance) {
    Vector3 delta = target - current;
    float squared = dot(delta, delta);
    // Within reach, the target is copied exactly, so repeated steps end on it rather than circling
    // it through rounding.
    if (squared <= maxDistance * maxDistance) {
        out = target;
        return out;
    }
    float distance = std::sqrt(squared);
    if (distance > kVectorEpsilon) {
        out = current + delta / distance * maxDistance;
    } else {
        out = current;
    }
    return out;
}

Vector3& turnTowards(Vector3& out, const Vector3& current, const Vector3& target, float maxRadians,
                     float maxLengthDelta) {
    float currentLength = Vector3::magnitude(current);
    float targetLength = Vector3::magnitude(target);
    // A vector this short has no usable direction, so the move becomes a straight step limited by
    // maxLengthDelta alone.
    if (currentLength <= kVectorEpsilon || targetLength <= kVectorEpsilon) {
        return stepTowards(out, current, target, maxLengthDelta);
    }
    Vector3 unitCurrent = current / currentLength;
    Vector3 unitTarget = target / targetLength;
    float d = dot(unitCurrent, unitTarget);
    if (d > kVectorSameDirectionDot) {
        return stepTowards(out, current, target, maxLengthDelta);
    }
    Vector3 axis;
    float turn;
    // Opposite vectors have a cross product near zero and so no axis of their own; a perpendicular
    // one is chosen instead.
    if (d < kVectorOppositeDirectionDot) {
        anyPerpendicular(unitCurrent, axis);
        turn = maxRadians;
    } else {
        axis = normalize(cross(unitCurrent, unitTarget));
        // Capping at the angle between the two directions keeps the turn from passing the target.
        turn = std::fmin(maxRadians, std::acos(d));
    }
    Vector3 rotated = rotateAbout(unitCurrent, axis, turn);
    float lengthDelta = targetLength - currentLength;
    // Length moves towards the target in either direction without overshooting: with
    // maxLengthDelta 1, 2 towards 5 gives 3, and 5 towards 2 gives 4.
    float newLength = lengthDelta > 0.0f ? currentLength + std::fmin(lengthDelta, maxLengthDelta)
                                         : currentLength - std::fmin(maxLengthDelta, -lengthDelta);
    out = rotated * newLength;
    return out;
}

Vector3& slerpVector(Vector3& out, const Vector3& a, const Vector3& b, float t) {
    float lengthA = Vector3::magnitude(a);
    float lengthB = Vector3::magnitude(b);
    if (lengthA < kVectorEpsilon || lengthB < kVectorEpsilon) {
        out = a + (b - a) * t;
        return out;
    }
    float length = lengthA + t * (lengthB - lengthA);
    float d = dot(a, b) / (lengthA * lengthB);
    // Nearly parallel inputs give a cross product too short to normalise, and here the straight
    // blend is almost the same as the arc.
    if (d > kVectorSameDirectionDot) {
        out = a + (b - a) * t;
        return out;
    }
    Vector3 unitA = a / lengthA;
    Vector3 rotated;
    if (d < kVectorOppositeDirectionDot) {
        Vector3 axis;
        anyPerpendicular(unitA, axis);
        rotated = rotateAbout(unitA, axis, t * kPi);
    } else {
        // For (1, 0, 0) and (0, 3, 0) at t = 0.5, the axis is (0, 0, 1), the turn is 45 degrees
        // and the blended length is 2.
        rotated = rotateAbout(unitA, normalize(cross(a, b)), t * std::acos(d));
    }
    out = rotated * length;
    return out;
}

}  // namespace engine
