// The maths that scripts hand to the engine: spherical blends, turns and
// orthonormalisation of vectors; quaternion construction, interpolation and
// conversion; 4x4 matrix inversion and builders; box tests; powers of two,
// colour-space and half-float conversion, gradient noise and colour texts.
// Every call is static and works on values passed by address; none touches an
// engine object, and none raises. Results go to the out address unless the
// call returns a scalar.

#include "script/bindings/MathBindings.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/log/Report.h"
#include "math/Bounds.h"
#include "math/ColorSpace.h"
#include "math/ColorText.h"
#include "math/EulerAngles.h"
#include "math/HalfFloat.h"
#include "math/MathUtils.h"
#include "math/Matrix3x3.h"
#include "math/Matrix4x4.h"
#include "math/Quaternion.h"
#include "math/VectorHelpers.h"
#include "script/bindings/BindingRegistration.h"
#include "script/bindings/InternalCallConventions.h"
#include "script/bindings/ScriptStringArg.h"

namespace engine {

namespace {

// The rotation order of Euler angles that scripts use: z, then x, then y.
constexpr int kScriptRotationOrder = kRotationOrderZXY;
// Angle and axis: a quaternion this close to no rotation gets the default axis.
constexpr float kNoRotationAngle = 0.0f;
// toAngleAxis hands this out when the rotation has no axis of its own, so a script gets a unit
// vector rather than a zero one.
constexpr Vector3 kDefaultRotationAxis{1.0f, 0.0f, 0.0f};
// The axis that the fallback in lookRotation turns onto the view direction.
constexpr Vector3 kForwardAxis{0.0f, 0.0f, 1.0f};

// Null until installScriptNoiseFunction sets it; scriptNoiseValue then takes the raw noise as 0.
ScriptNoiseFunction gNoiseFunction = nullptr;

// q normalised; shorter than the small epsilon it becomes the identity.
Quaternion normalizedOrIdentity(const Quaternion& q) {
    const float length = magnitude(q);
    // The length is tested before the division, so a zero quaternion never leads to 1 / 0.
    return length < kNormalizeEpsilon ? Quaternion::identity() : q * (1.0f / length);
}

// ---- Vectors ----

template <bool kClamped>
void slerpVector3(const Vector3* a, const Vector3* b, float t, Vector3* out) {
    // One body serves two script calls: the clamped form holds t to 0..1, the other passes t on
    // unchanged, so it can go beyond either end. The blend is built in a local and written last,
    // so out may be the same address as a or b.
    callStatic([&] {
        Vector3 result;
        slerpVector(result, readScriptValue<Vector3>(a), readScriptValue<Vector3>(b), kClamped ? clamp01(t) : t);
        writeScriptValue(out, result);
    });
}
// Both vectors are input and output. They are read into locals before either is written, and a
// goes to the helper as the first of the pair.
void orthoNormalize2(Vector3* a, Vector3* b) {
    callStatic([&] {
        Vector3 first = readScriptValue<Vector3>(a), second = readScriptValue<Vector3>(b);
        orthonormalizePair(first, second);
        writeScriptValue(a, first);
        writeScriptValue(b, second);
    });
}
void orthoNormalize3(Vector3* a, Vector3* b, Vector3* c) {
    callStatic([&] {
        Vector3 first = readScriptValue<Vector3>(a), second = readScriptValue<Vector3>(b), third = readScriptValue<Vector3>(c);
        orthonormalizeTriple(first, second, third);
        writeScriptValue(a, first);
        writeScriptValue(b, second);
        writeScriptValue(c, third);
    });
}
void rotateTowards(const Vector3* current, const Vector3* target, float maxRadians, float maxLengthChange,
                   Vector3* out) {
    callStatic([&] {
        Vector3 result;
        turnTowards(result, readScriptValue<Vector3>(current), readScriptValue<Vector3>(target), maxRadians, maxLengthChange);
        writeScriptValue(out, result);
    });
}

// ---- Quaternions ----

void fromToQuaternion(const Vector3* from, const Vector3* to, Quaternion* out) {
    callStatic([&] {
        Quaternion result;
        fromToRotationQuaternion(readScriptValue<Vector3>(from), readScriptValue<Vector3>(to), result);
        writeScriptValue(out, result);
    });
}
template <bool kClamped>
void slerpQuaternion(const Quaternion* a, const Quaternion* b, float t, Quaternion* out) {
    callStatic([&] {
        Quaternion result;
        slerp(readScriptValue<Quaternion>(a), readScriptValue<Quaternion>(b), kClamped ? clamp01(t) : t, result);
        writeScriptValue(out, result);
    });
}
// Blends the four components linearly and then rescales to unit length, where slerpQuaternion
// leaves the whole blend to slerp.
template <bool kClamped>
void nlerpQuaternion(const Quaternion* a, const Quaternion* b, float t, Quaternion* out) {
    callStatic([&] {
        const Quaternion from = readScriptValue<Quaternion>(a);
        Quaternion to = readScriptValue<Quaternion>(b);
        if (kClamped) t = clamp01(t);
        // q and -q are the same rotation, so the sign is flipped to blend along the shorter way.
        // From (0,0,0,1) to (0,0,0,-1) the dot product is -1; unflipped, t = 0.5 would give a zero
        // blend and a division by zero below. Flipped, the blend stays (0,0,0,1).
        if (dot(from, to) < 0.0f) to = -to;
        Quaternion blend;
        for (int i = 0; i < 4; ++i) blend[i] = from[i] + (to[i] - from[i]) * t;
        // With unit inputs, a dot product of at least 0 and t in 0..1, this length is never below
        // about 0.707. The unclamped form has no such bound on t.
        const float length = magnitude(blend);
        for (int i = 0; i < 4; ++i) blend[i] /= length;
        writeScriptValue(out, blend);
    });
}
// The conjugate equals the inverse only for a unit quaternion. Nothing is normalised here, so the
// caller must pass one of unit length.
void inverseQuaternion(const Quaternion* q, Quaternion* out) {
    callStatic([&] { writeScriptValue(out, conjugate(readScriptValue<Quaternion>(q))); });
}
// Takes radians. It must use the same rotation order as quaternionToEuler, or angles converted
// there and back would describe another rotation.
void eulerToQuaternion(const Vector3* radians, Quaternion* out) {
    callStatic([&] {
        Quaternion result;
        eulerToQuaternionForOrder(result, readScriptValue<Vector3>(radians), kScriptRotationOrder);
        writeScriptValue(out, result);
    });
}
void quaternionToEuler(const Quaternion* q, Vector3* out) {
    callStatic([&] {
        Vector3 result;
        // Normalising first means the conversion works on a unit quaternion; a nearly zero one is
        // read as no rotation.
        quaternionToEulerForOrder(result, normalizedOrIdentity(readScriptValue<Quaternion>(q)), kScriptRotationOrder);
        writeScriptValue(out, result);
    });
}
// The axis need not have unit length, because dividing the sine by its length normalises it on the
// way. Axis (0,2,0) with pi radians gives length 2 and s = 0.5, hence y = 1 and w = 0. An axis too
// short to give a direction yields the identity, whatever the angle.
Quaternion quaternionFromAxisAngle(const Vector3& axis, float radians) {
    const float length = magnitude(axis);
    if (length <= kNormalizeEpsilon) return Quaternion::identity();
    const float s = std::sin(radians * 0.5f) / length;
    return {axis.x * s, axis.y * s, axis.z * s, std::cos(radians * 0.5f)};
}
void angleAxisDegrees(float degrees, const Vector3* axis, Quaternion* out) {
    callStatic([&] { writeScriptValue(out, quaternionFromAxisAngle(readScriptValue<Vector3>(axis), degreesToRadians(degrees))); });
}
void axisAngleRadians(const Vector3* axis, float radians, Quaternion* out) {
    callStatic([&] { writeScriptValue(out, quaternionFromAxisAngle(readScriptValue<Vector3>(axis), radians)); });
}
void toAngleAxis(const Quaternion* q, Vector3* outAxis, float* outAngle) {
    callStatic([&] {
        const Quaternion unit = normalizedOrIdentity(readScriptValue<Quaternion>(q));
        // Rounding can leave w slightly outside -1..1, where acos returns NaN, hence the clamp.
        // The angle is in radians and runs from 0 to two pi; it is not reduced to the shorter
        // turn. For w = 0 it is pi.
        const float angle = 2.0f * std::acos(clamp(unit.w, -1.0f, 1.0f));
        // Written before the axis is worked out, so the early return below still delivers an
        // angle.
        writeScriptValue(outAngle, angle);
        // w = -1 is no rotation too (a whole turn): its vector part is as
        // empty as the identity's and gives no axis.
        const float sine = std::sqrt(std::max(0.0f, 1.0f - unit.w * unit.w));
        if (std::fabs(angle - kNoRotationAngle) <= kNormalizeEpsilon || sine <= kNormalizeEpsilon) {
            writeScriptValue(outAxis, kDefaultRotationAxis);
            return;
        }
        // For a unit quaternion the sine is the length of the vector part, so dividing by it gives
        // a unit axis. With w = 0.6 the sine is 0.8 and s is 1.25. The return above keeps a sine
        // near zero from reaching this division.
        const float s = 1.0f / sine;
        writeScriptValue(outAxis, Vector3{unit.x * s, unit.y * s, unit.z * s});
    });
}
void lookRotation(const Vector3* forward, const Vector3* up, Quaternion* out) {
    callStatic([&] {
        // Starts as the identity so that there is a rotation to write when the direction is too
        // short for the fallback as well.
        Quaternion result = Quaternion::identity();
        const Vector3 direction = readScriptValue<Vector3>(forward);
        if (!lookRotationQuaternion(direction, readScriptValue<Vector3>(up), result)) {
            const float length = magnitude(direction);
            // Fallback for a usable direction that lookRotationQuaternion refused together with
            // this up vector. It turns the forward axis onto the direction and ignores up, so the
            // roll is whatever fromToRotation produces.
            if (length > kVectorEpsilon) {
                Matrix3x3 rotation;
                fromToRotation(rotation, kForwardAxis, direction * (1.0f / length));
                matrix3x3ToQuaternion(rotation, result);
            } else {
                // Only a warning: control goes on to the write below, and the script still
                // receives a quaternion.
                reportError("Look rotation: the view direction is zero", 0, __FILE__, __LINE__, kReportWarning, 0);
            }
        }
        writeScriptValue(out, result);
    });
}

// ---- Matrices ----

uint8_t invertMatrixCopy(const Matrix4x4* m, Matrix4x4* out) {
    return callStatic([&] {
        const Matrix4x4 source = readScriptValue<Matrix4x4>(m);
        Matrix4x4 result;
        const bool inverted = Matrix4x4::invert(source, result);
        // Written whether or not the inversion succeeded, so the caller must check the returned
        // flag before using the matrix.
        writeScriptValue(out, result);
        return scriptBoolResult(inverted);
    });
}
// Works directly on the caller's two matrices, without the local copies of invertMatrixCopy.
// Whether m and out may be the same matrix therefore depends on Matrix4x4::invert.
uint8_t invertMatrixInto(const Matrix4x4* m, Matrix4x4* out) {
    return callStatic([&] { return scriptBoolResult(Matrix4x4::invert(*m, *out)); });
}
void transposeMatrix(const Matrix4x4* m, Matrix4x4* out) {
    callStatic([&] {
        Matrix4x4 copy = readScriptValue<Matrix4x4>(m);
        // The transpose happens in place on the local copy, so the source matrix changes only if
        // out points to it.
        copy.transpose();
        writeScriptValue(out, copy);
    });
}
uint8_t isIdentityMatrix(const Matrix4x4* m) {
    // The comparison has a tolerance, so a matrix with small rounding errors can still count as
    // the identity.
    return callStatic([&] { return scriptBoolResult(readScriptValue<Matrix4x4>(m).isIdentity(kVectorEpsilon)); });
}
float matrixDeterminant(const Matrix4x4* m) {
    return callStatic([&] { return readScriptValue<Matrix4x4>(m).determinant(); });
}
void matrixTRS(const Vector3* position, const Quaternion* rotation, const Vector3* scale, Matrix4x4* out) {
    callStatic([&] {
        Matrix4x4 result;
        result.setTRS(readScriptValue<Vector3>(position), readScriptValue<Quaternion>(rotation), readScriptValue<Vector3>(scale));
        writeScriptValue(out, result);
    });
}
void matrixOrtho(float left, float right, float bottom, float top, float nearPlane, float farPlane, Matrix4x4* out) {
    callStatic([&] {
        Matrix4x4 result;
        result.setOrtho(left, right, bottom, top, nearPlane, farPlane);
        writeScriptValue(out, result);
    });
}
void matrixPerspective(float fovDegrees, float aspect, float nearPlane, float farPlane, Matrix4x4* out) {
    callStatic([&] {
        Matrix4x4 result;
        result.setPerspective(fovDegrees, aspect, nearPlane, farPlane);
        writeScriptValue(out, result);
    });
}

// ---- Boxes ----

uint8_t boxContainsPoint(const AABB* box, const Vector3* point) {
    return callStatic([&] { return scriptBoolResult(aabbContainsPoint(readScriptValue<AABB>(box), readScriptValue<Vector3>(point))); });
}
float boxSqrDistance(const AABB* box, const Vector3* point) {
    return callStatic([&] { return sqrDistancePointAABB(readScriptValue<AABB>(box), readScriptValue<Vector3>(point)); });
}
// The ray arrives as its origin and direction.
uint8_t rayHitsBox(const Vector3* origin, const Vector3* direction, const AABB* box, float* outDistance) {
    return callStatic([&] {
        float distance = 0.0f;
        const Ray ray{readScriptValue<Vector3>(origin), readScriptValue<Vector3>(direction)};
        const bool hit = rayHitsAABB(ray, readScriptValue<AABB>(box), distance);
        // The distance is written on a miss too, so it means something only when the returned flag
        // is true.
        writeScriptValue(outDistance, distance);
        return scriptBoolResult(hit);
    });
}
void closestPointOnBox(const AABB* box, const Vector3* point, Vector3* out) {
    callStatic([&] {
        Vector3 closest;
        // The helper requires this output, but the script does not get it here; boxSqrDistance is
        // the call that returns a squared distance.
        float sqrDistance = 0.0f;
        closestPointOnAABB(readScriptValue<Vector3>(point), readScriptValue<AABB>(box), closest, sqrDistance);
        writeScriptValue(out, closest);
    });
}

// ---- Numbers, colours and noise ----

uint8_t isPowerOfTwoCall(uint32_t value) {
    return callStatic([value] { return scriptBoolResult(isPowerOfTwo(value)); });
}
uint32_t nextPowerOfTwoCall(uint32_t value) {
    return callStatic([value] { return nextPowerOfTwo(value); });
}
uint32_t closestPowerOfTwoCall(uint32_t value) {
    return callStatic([value] { return closestPowerOfTwo(value); });
}
float gammaToLinearCall(float value) {
    return callStatic([value] { return gammaToLinear(value); });
}
float linearToGammaCall(float value) {
    return callStatic([value] { return linearToGamma(value); });
}
float halfToFloatCall(int32_t bits) {
    // The script passes a 32-bit integer, of which only the low 16 bits count: 0x13C00 is read as
    // 0x3C00, which is 1.0 as a half float.
    return callStatic([bits] { return halfToFloat(static_cast<uint16_t>(bits & 0xFFFF)); });
}
float noise2D(float x, float y) {
    return callStatic([x, y] { return scriptNoiseValue(x, y); });
}
uint8_t parseColor(ScriptString* text, ColorRGBA32* out) {
    return callStatic([&] {
        // The converted text is kept in a local because the pointer from c_str() is valid only
        // while that string lives.
        const EngineString utf8 = ScriptStringArg(text).asStdString();
        ColorRGBA32 colour;
        const bool parsed = parseColorString(utf8.c_str(), colour);
        // Written even when parsing fails; the returned flag tells the script whether the colour
        // came from the text.
        writeScriptValue(out, colour);
        return scriptBoolResult(parsed);
    });
}

// The list is included twice with different macro bodies, once for names and once for addresses.
// Both arrays thus share one order, and a name and its function have the same index. Each ends
// with a null entry.
#define ENGINE_MATH_CALL(name, thunk) name,
constexpr const char* kNames[] = {
#include "script/bindings/MathCalls.inc"
    nullptr,
};
#undef ENGINE_MATH_CALL
// The cast drops the function's signature, so the compiler cannot check a thunk's parameters
// against the script's declaration. A change to a thunk's parameters must be matched there by
// hand.
#define ENGINE_MATH_CALL(name, thunk) reinterpret_cast<const void*>(&thunk),
const void* const kFunctions[] = {
#include "script/bindings/MathCalls.inc"
    nullptr,
};
#undef ENGINE_MATH_CALL

}  // namespace

// Subtracting 1 flips the lowest set bit and the zeros below it, so the result is 0 when no higher
// bit is set: 8 & 7 is 0, but 6 & 5 is 4. Zero passes the test as well.
bool isPowerOfTwo(uint32_t value) { return (value & (value - 1u)) == 0; }

uint32_t nextPowerOfTwo(uint32_t value) {
    // Zero and values above the largest power have no answer here and return 0, which callers must
    // treat as a special case.
    if (value == 0 || value > kLargestPowerOfTwo) return 0;
    // Subtracting 1 first makes an exact power return itself. The shifts then copy the top bit
    // into every lower position, and adding 1 carries to the next power: 5 becomes 4, then 6, then
    // 7, and the result is 8.
    uint32_t v = value - 1u;
    v |= v >> 1;
    v |= v >> 2;
    v |= v >> 4;
    v |= v >> 8;
    v |= v >> 16;
    return v + 1u;
}

uint32_t closestPowerOfTwo(uint32_t value) {
    // Needed before the call below, which would return 0 for such a value and make the distances
    // meaningless.
    if (value > kLargestPowerOfTwo) return kLargestPowerOfTwo;
    const uint32_t next = nextPowerOfTwo(value);
    const uint32_t previous = next >> 1;
    // A tie goes to the larger power: 6 lies 2 from both 4 and 8 and gives 8, while 5 gives 4. An
    // exact power has distance 0 to next and stays as it is; 0 gives 0.
    return value - previous < next - value ? previous : next;
}

// Replaces any function set before; passing null brings back the constant result of
// scriptNoiseValue.
void installScriptNoiseFunction(ScriptNoiseFunction function) { gNoiseFunction = function; }

float scriptNoiseValue(float x, float y) {
    const float noise = gNoiseFunction != nullptr ? gNoiseFunction(x, y) : 0.0f;
    // The offset is added before the division, so without an installed function every point gives
    // kScriptNoiseOffset / kScriptNoiseScale rather than 0.
    return (noise + kScriptNoiseOffset) / kScriptNoiseScale;
}

void registerMathBindings() { registerInternalCalls(kNames, kFunctions); }

}  // namespace engine
