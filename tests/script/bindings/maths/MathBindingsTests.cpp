/*
 * Checks the script's maths calls. Most go through the single script method Run, which takes a
 * call name and a flat list of floats and returns another flat list, so one table can cover
 * vectors, quaternions, matrices and boxes. Where the engine has the same function, its C++ result
 * on the same inputs is the expected value, compared bit for bit. Other tables hold values worked
 * out by hand, with a small tolerance where sines, square roots and the like may round
 * differently.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "MathsTestSupport.h"
#include "math/Bounds.h"
#include "math/ColorSpace.h"
#include "math/ColorText.h"
#include "math/EulerAngles.h"
#include "math/MathUtils.h"
#include "math/Matrix3x3.h"
#include "math/Matrix4x4.h"
#include "math/Quaternion.h"
#include "math/VectorHelpers.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

using MathBindingsTest = MathsBindingTest;

// A script call on inputs, and the engine's C++ result on the same inputs.
struct EngineCase {
    // The name passed to Run, which picks the operation on the script side.
    const char* call;
    std::vector<float> inputs;
    // Takes the same flat list as the script and must return its floats in the same order and
    // number. Cases with a known answer ignore the list and return constants.
    std::function<std::vector<float>(const std::vector<float>&)> engine;
};

// These readers take their floats from index i onwards without a bounds check, so a case must list
// as many inputs as its lambda reads.
Vector3 v3(const std::vector<float>& a, size_t i) { return {a[i], a[i + 1], a[i + 2]}; }
Quaternion q4(const std::vector<float>& a, size_t i) { return {a[i], a[i + 1], a[i + 2], a[i + 3]}; }
// Centre first, then half sizes: {0, 0, 0, 1, 2, 3} reaches from -1 to 1 in x, -2 to 2 in y and -3
// to 3 in z.
AABB box(const std::vector<float>& a, size_t i) { return {v3(a, i), v3(a, i + 3)}; }
// Copies the floats in the matrix's own storage order, so no row or column convention comes into
// play.
Matrix4x4 m16(const std::vector<float>& a, size_t i) {
    Matrix4x4 m;
    std::memcpy(m.m, &a[i], sizeof m.m);
    return m;
}
// Run returns floats, so a yes or no travels as 1 or 0.
float flag(bool value) { return value ? 1.0f : 0.0f; }

const Quaternion kTilted = normalize(Quaternion{0.3f, -0.2f, 0.5f, 0.8f});
const Quaternion kTurned = normalize(Quaternion{-0.6f, 0.1f, 0.2f, 0.7f});

// Two vectors in a[0] to a[5] and the fraction in a[6]. Clamping happens here, before the engine
// call: 1.7 becomes 1 for slerpVector and stays 1.7 for slerpVectorUnclamped.
std::vector<float> slerpVectorOf(const std::vector<float>& a, bool clamped) {
    Vector3 out;
    slerpVector(out, v3(a, 0), v3(a, 3), clamped ? clamp01(a[6]) : a[6]);
    return floatsOf(out);
}
// Two quaternions take eight floats, so the fraction is a[8].
std::vector<float> slerpOf(const std::vector<float>& a, bool clamped) {
    Quaternion out;
    slerp(q4(a, 0), q4(a, 4), clamped ? clamp01(a[8]) : a[8], out);
    return floatsOf(out);
}
// Returns 17 floats, the success flag and then the matrix. A failed inversion is thus also
// compared by what it leaves in the output.
std::vector<float> invertOf(const std::vector<float>& a) {
    Matrix4x4 out;
    const bool ok = Matrix4x4::invert(m16(a, 0), out);
    return joined({{flag(ok)}, floatsOf(out)});
}

TEST_F(MathBindingsTest, EveryCallEqualsTheEnginesOwnResultBitForBit) {
    const std::vector<float> tiltedPair = joined({floatsOf(kTilted), floatsOf(kTurned)});
    // Ten floats: position at 0, rotation at 3, scale at 7. The trs case feeds them to the script,
    // and the matrix built from them is the input of the inversion, transpose and determinant
    // cases.
    const std::vector<float> trsInputs = joined({{1.5f, -2.0f, 3.25f}, floatsOf(kTilted), {2.0f, 0.5f, 1.0f}});
    Matrix4x4 trs;
    trs.setTRS(v3(trsInputs, 0), q4(trsInputs, 3), v3(trsInputs, 7));
    // An all-zero matrix has determinant 0 and so no inverse, which exercises the failure path.
    const std::vector<float> singular(16, 0.0f);
    const EngineCase cases[] = {
        {"slerpVector", {1, 0, 0, 0, 2, 0, 0.3f}, [](auto& a) { return slerpVectorOf(a, true); }},
        {"slerpVector", {1, 0, 0, 0, 2, 0, 1.7f}, [](auto& a) { return slerpVectorOf(a, true); }},
        {"slerpVectorUnclamped", {1, 0, 0, 0, 2, 0, 1.7f}, [](auto& a) { return slerpVectorOf(a, false); }},
        {"slerpVectorUnclamped", {1, 2, 3, -3, 1, 0.5f, -0.25f}, [](auto& a) { return slerpVectorOf(a, false); }},
        {"orthoNormalize2", {3, 1, 0, 1, 4, 2},
         [](auto& a) {
             Vector3 x = v3(a, 0), y = v3(a, 3);
             orthonormalizePair(x, y);
             return joined({floatsOf(x), floatsOf(y)});
         }},
        {"orthoNormalize3", {3, 1, 0, 1, 4, 2, 0, 0, 0},
         [](auto& a) {
             // The third vector is zero and has no direction to keep, so the result shows what the
             // engine puts in its place.
             Vector3 x = v3(a, 0), y = v3(a, 3), z = v3(a, 6);
             orthonormalizeTriple(x, y, z);
             return joined({floatsOf(x), floatsOf(y), floatsOf(z)});
         }},
        {"rotateTowards", {1, 0, 0, 0, 0, 3, 0.5f, 0.25f},
         [](auto& a) {
             // The vectors are a quarter turn apart and have lengths 1 and 3, so both direction
             // and length have some way to go.
             Vector3 out;
             turnTowards(out, v3(a, 0), v3(a, 3), a[6], a[7]);
             return floatsOf(out);
         }},
        {"fromTo", {1, 2, 3, -2, 0.5f, 1},
         [](auto& a) {
             Quaternion out;
             fromToRotationQuaternion(v3(a, 0), v3(a, 3), out);
             return floatsOf(out);
         }},
        {"slerp", joined({tiltedPair, {0.35f}}), [](auto& a) { return slerpOf(a, true); }},
        {"slerp", joined({tiltedPair, {-0.5f}}), [](auto& a) { return slerpOf(a, true); }},
        {"slerpUnclamped", joined({tiltedPair, {1.25f}}), [](auto& a) { return slerpOf(a, false); }},
        {"fromEuler", {0.3f, -1.1f, 2.0f},
         [](auto& a) {
             Quaternion out;
             eulerToQuaternionForOrder(out, v3(a, 0), kRotationOrderZXY);
             return floatsOf(out);
         }},
        {"toEuler", floatsOf(kTilted),
         [](auto& a) {
             Vector3 out;
             // kTilted is already normalised, but normalising once more can still move the last
             // bit, and the comparison is bit for bit.
             quaternionToEulerForOrder(out, normalize(q4(a, 0)), kRotationOrderZXY);
             return floatsOf(out);
         }},
        {"lookRotation", {1, 2, 3, 0, 1, 0},
         [](auto& a) {
             Quaternion out;
             // The expectation confirms that this pair has a proper look rotation; the next case
             // covers a pair that has none.
             EXPECT_TRUE(lookRotationQuaternion(v3(a, 0), v3(a, 3), out));
             return floatsOf(out);
         }},
        {"lookRotation", {0, 5, 0, 0, 1, 0},
         [](auto& a) {
             // Forward (0, 5, 0) is parallel to the up vector, so the two span no frame. The
             // expected result is instead the rotation from +z to the forward direction, built as
             // a matrix and then converted. The order of steps matters for the bits, as does
             // scaling by the reciprocal length, since a plain division can round differently.
             Matrix3x3 rotation;
             const Vector3 forward = v3(a, 0);
             fromToRotation(rotation, Vector3{0, 0, 1}, forward * (1.0f / magnitude(forward)));
             Quaternion out;
             matrix3x3ToQuaternion(rotation, out);
             return floatsOf(out);
         }},
        {"invert", floatsOf(trs), invertOf},
        {"invert", singular, invertOf},
        {"invertInPlace", floatsOf(trs), invertOf},
        {"transpose", floatsOf(trs),
         [](auto& a) {
             Matrix4x4 m = m16(a, 0);
             m.transpose();
             return floatsOf(m);
         }},
        {"determinant", floatsOf(trs), [](auto& a) { return std::vector<float>{m16(a, 0).determinant()}; }},
        {"isIdentity", floatsOf(trs), [](auto&) { return std::vector<float>{0.0f}; }},
        {"isIdentity", floatsOf(Matrix4x4::identity()), [](auto&) { return std::vector<float>{1.0f}; }},
        {"trs", trsInputs, [trs](auto&) { return floatsOf(trs); }},
        {"ortho", {-2, 3, -1, 4, 0.5f, 100},
         [](auto& a) {
             Matrix4x4 m;
             m.setOrtho(a[0], a[1], a[2], a[3], a[4], a[5]);
             return floatsOf(m);
         }},
        {"perspective", {60, 1.5f, 0.3f, 1000},
         [](auto& a) {
             Matrix4x4 m;
             m.setPerspective(a[0], a[1], a[2], a[3]);
             return floatsOf(m);
         }},
        {"boxContains", {0, 0, 0, 1, 2, 3, 1, -2, 3}, [](auto& a) { return std::vector<float>{flag(aabbContainsPoint(box(a, 0), v3(a, 6)))}; }},
        {"boxContains", {0, 0, 0, 1, 2, 3, 1.001f, 0, 0}, [](auto&) { return std::vector<float>{0.0f}; }},
        {"boxSqrDistance", {0, 0, 0, 1, 2, 3, 4, -6, 0.5f}, [](auto& a) { return std::vector<float>{sqrDistancePointAABB(box(a, 0), v3(a, 6))}; }},
        {"boxSqrDistance", {0, 0, 0, 1, 2, 3, 0.5f, 0.5f, 0.5f}, [](auto&) { return std::vector<float>{0.0f}; }},
        {"boxClosest", {1, 1, 1, 1, 1, 1, 5, 0.5f, -3},
         [](auto& a) {
             // The box runs from 0 to 2 on each axis, so (5, 0.5, -3) is pulled to (2, 0.5, 0).
             // The engine also gives a distance, which is not part of the script's result.
             Vector3 out;
             float distance;
             closestPointOnAABB(v3(a, 6), box(a, 0), out, distance);
             return floatsOf(out);
         }},
        {"boxClosest", {1, 1, 1, 1, 1, 1, 0.5f, 1.5f, 1.25f}, [](auto& a) { return floatsOf(v3(a, 6)); }},
        {"rayBox", {-5, 0.5f, 0, 1, 0, 0, 0, 0, 0, 1, 1, 1},
         [](auto& a) {
             // The ray starts at x = -5 and meets the face at x = -1 after a distance of 4. The
             // case below starts at x = 5 and points away, and a miss must report distance 0.
             float distance = 0;
             const bool hit = rayHitsAABB(Ray{v3(a, 0), v3(a, 3)}, box(a, 6), distance);
             EXPECT_TRUE(hit);
             return std::vector<float>{flag(hit), distance};
         }},
        {"rayBox", {5, 0.5f, 0, 1, 0, 0, 0, 0, 0, 1, 1, 1}, [](auto&) { return std::vector<float>{0.0f, 0.0f}; }},
        {"gammaToLinear", {0.5f}, [](auto& a) { return std::vector<float>{gammaToLinear(a[0])}; }},
        {"linearToGamma", {0.2f}, [](auto& a) { return std::vector<float>{linearToGamma(a[0])}; }},
    };
    for (const EngineCase& c : cases) {
        std::vector<float> inputs = c.inputs;
        EXPECT_TRUE(sameBits(c.engine(inputs), floats("Maths", "Run", {c.call, c.inputs}))) << c.call;
    }
}

TEST_F(MathBindingsTest, QuaternionHelpersComputedInTheBindings) {
    // Four halves have squares that sum to 1, so q is a unit quaternion and comes back from nlerp
    // without any rescaling.
    const Quaternion q{0.5f, 0.5f, 0.5f, 0.5f};
    struct Case {
        const char* call;
        std::vector<float> inputs;
        std::vector<float> expected;
    };
    // A quaternion holds half the angle, so the 1.5 radians of the axisAngle case give sin and cos
    // of 0.75.
    const float s = std::sin(0.75f);
    // axisAngle takes the axis first and radians; angleAxis takes the angle first and in degrees.
    // Axes of length 2 and 4 must be normalised, and a zero axis gives the identity. A fraction of
    // 2 is clamped to 1 by nlerp. toAngleAxis returns the axis and then the angle, with (1, 0, 0)
    // as the axis when the quaternion has none.
    const Case cases[] = {
        // nlerp takes the shorter arc: q and -q are the same rotation.
        {"nlerp", joined({floatsOf(q), floatsOf(-q), {0.5f}}), floatsOf(q)},
        {"nlerp", joined({{0, 0, 0, 1}, {1, 0, 0, 0}, {2.0f}}), {1, 0, 0, 0}},
        {"nlerpUnclamped", joined({{0, 0, 0, 1}, {0, 0, 0, 1}, {3.0f}}), {0, 0, 0, 1}},
        {"inverse", {0.1f, -0.2f, 0.3f, 0.9f}, {-0.1f, 0.2f, -0.3f, 0.9f}},
        {"axisAngle", {0, 2, 0, 1.5f}, {0, s, 0, std::cos(0.75f)}},
        {"axisAngle", {0, 0, 0, 1.5f}, {0, 0, 0, 1}},
        {"angleAxis", {90, 0, 0, 4}, {0, 0, std::sin(degreesToRadians(90) * 0.5f), std::cos(degreesToRadians(90) * 0.5f)}},
        {"toAngleAxis", {0, 0, 0, 1}, {1, 0, 0, 0}},
        {"toAngleAxis", {0, 0, 0, 0}, {1, 0, 0, 0}},
        // A whole turn: no axis of its own, the default one rather than NaN.
        {"toAngleAxis", {0, 0, 0, -1}, {1, 0, 0, 2 * kPi}},
    };
    for (const Case& c : cases) {
        const std::vector<float> got = floats("Maths", "Run", {c.call, c.inputs});
        // Checked with an assertion that stops the test, because the loop below indexes expected
        // by the size of got.
        ASSERT_EQ(got.size(), c.expected.size()) << c.call;
        for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.expected[i], 1e-6f) << c.call << " " << i;
    }
    // A half turn about z: angle pi and the unit axis.
    const std::vector<float> halfTurn = floats("Maths", "Run", {"toAngleAxis", std::vector<float>{0, 0, 2, 0}});
    // The input has length 2, so it has to be normalised first: (0, 0, 1, 0) has w = 0, and twice
    // the arc cosine of 0 is pi.
    ASSERT_EQ(halfTurn.size(), 4u);
    EXPECT_NEAR(halfTurn[2], 1.0f, 1e-6f);
    EXPECT_NEAR(halfTurn[3], kPi, 1e-6f);
}

TEST_F(MathBindingsTest, ALookRotationWithAZeroForwardIsTheIdentityWithOneWarning) {
    // The capture has to exist before the call for the warning to be counted.
    ReportCapture capture;
    EXPECT_TRUE(sameBits({0, 0, 0, 1}, floats("Maths", "Run", {"lookRotation", std::vector<float>{0, 0, 0, 0, 1, 0}})));
    EXPECT_EQ(capture.count(), 1u);
    EXPECT_TRUE(capture.contains("view direction is zero"));
}

TEST_F(MathBindingsTest, PowersOfTwo) {
    struct Case {
        const char* call;
        uint32_t value;
        uint32_t expected;
    };
    // Zero counts as a power of two, and next leaves it at 0. Next of 0x80000001 would be 2^32,
    // which does not fit in 32 bits, and gives 0. Closest settles ties upwards: 3 lies midway
    // between 2 and 4 and gives 4, 6 gives 8. 0xC0000000 is a tie as well, but its upper neighbour
    // is 2^32, so the lower one is expected.
    const Case cases[] = {
        {"is", 0, 1},          {"is", 1, 1},           {"is", 6, 0},          {"is", 1024, 1},
        {"is", 0x80000000u, 1}, {"next", 0, 0},        {"next", 1, 1},        {"next", 17, 32},
        {"next", 32, 32},      {"next", 0x80000000u, 0x80000000u},            {"next", 0x80000001u, 0},
        {"closest", 0, 0},     {"closest", 3, 4},      {"closest", 5, 4},     {"closest", 6, 8},
        {"closest", 1, 1},     {"closest", 0xC0000000u, 0x80000000u},
    };
    for (const Case& c : cases) {
        // The script side takes and returns signed integers. The casts carry the 32 bits across,
        // so 0x80000000 is negative on the way and unsigned again when compared.
        EXPECT_EQ(uint32_t(integer("Maths", "PowerOfTwo", {c.call, int32_t(c.value)})), c.expected)
            << c.call << " " << c.value;
    }
}

TEST_F(MathBindingsTest, HalfFloatsDecodeSignsInfinitiesAndDenormals) {
    struct Case {
        int32_t bits;
        float expected;
    };
    // The edges of the format: 0x0001 is the smallest denormal, 2^-24; 0x03FF is the largest, 1023
    // * 2^-24; 0x7BFF is the largest finite value, 65504.
    const Case cases[] = {
        {0x7C00, std::numeric_limits<float>::infinity()},
        {0xFC00, -std::numeric_limits<float>::infinity()},
        {0x8000, -0.0f},
        {0x0000, 0.0f},
        {0x3C00, 1.0f},
        {0xC000, -2.0f},
        {0x0001, std::ldexp(1.0f, -24)},
        {0x03FF, std::ldexp(1023.0f, -24)},
        {0x7BFF, 65504.0f},
        {0x13C00, 1.0f},  // only the low 16 bits count
    };
    for (const Case& c : cases) {
        // A bit comparison is needed to tell -0 from 0, which compare equal as floats.
        EXPECT_TRUE(sameBits({c.expected}, {real("Maths", "HalfToFloat", {c.bits})})) << std::hex << c.bits;
    }
    // Many bit patterns are NaN, so this checks for NaN and leaves the pattern open.
    EXPECT_TRUE(std::isnan(real("Maths", "HalfToFloat", {0x7E00})));
}

TEST_F(MathBindingsTest, NoiseIsTheGradientNoiseRemappedToTheUnitRange) {
    const float points[][2] = {{0, 0}, {3, 7}, {-4, 2}, {0.5f, 0.25f}, {-0.5f, -0.25f}, {12.3f, -45.6f}, {100.7f, 3.3f}};
    for (const auto& p : points) {
        const float script = floats("Maths", "Run", {"noise", std::vector<float>{p[0], p[1]}})[0];
        // The same sum and division as the script's value, in the same order, so the bits can be
        // compared. Noise of 0 ends up at offset / scale, which the check at integer coordinates
        // below pins to 0.5.
        EXPECT_TRUE(sameBits({(gradientNoise2D(p[0], p[1]) + kScriptNoiseOffset) / kScriptNoiseScale}, {script}))
            << p[0] << ", " << p[1];
    }
    EXPECT_EQ(floats("Maths", "Run", {"noise", std::vector<float>{5, -9}})[0], 0.5f) << "0 at integers";
    // The sign is lost: the noise mirrors at both axes.
    EXPECT_EQ(floats("Maths", "Run", {"noise", std::vector<float>{-1.3f, 2.6f}})[0],
              floats("Maths", "Run", {"noise", std::vector<float>{1.3f, -2.6f}})[0]);
    // The steps of 0.37 and 0.41 land on many different fractions within the noise cells. This
    // sweep calls the C++ function directly and stops at the first value outside 0 to 1.
    for (float x = -8.0f; x <= 8.0f; x += 0.37f) {
        for (float y = -8.0f; y <= 8.0f; y += 0.41f) {
            const float value = scriptNoiseValue(x, y);
            ASSERT_GE(value, 0.0f) << x << ", " << y;
            ASSERT_LE(value, 1.0f) << x << ", " << y;
        }
    }
}

TEST_F(MathBindingsTest, ColourTextsParseAsTheEnginesColourText) {
    // Three, four, six and eight hex digits, names in either case, and texts of other shapes such
    // as five digits or nothing at all.
    const char* texts[] = {"#FF8000", "#f80", "#11223344", "#1234", "red", "WHITE", "#12345", "nonsense", ""};
    for (const char* text : texts) {
        ColorRGBA32 colour;
        const bool parsed = parseColorString(text, colour);
        // The four channels are part of the expected text even when parsing is refused, so the
        // script must also agree on the colour left behind by a failure.
        const std::string expected = std::string(parsed ? "ok" : "refused") + " " + std::to_string(colour.r) + " " +
                                     std::to_string(colour.g) + " " + std::to_string(colour.b) + " " +
                                     std::to_string(colour.a);
        // The loop variable hides the fixture's text method, hence this->.
        EXPECT_EQ(this->text("Maths", "ParseColour", {text}), expected) << text;
    }
    // A fixed answer that does not depend on the engine's parser: six digits carry no alpha, which
    // then reads 255.
    EXPECT_EQ(text("Maths", "ParseColour", {"#00FF00"}), "ok 0 255 0 255");
}

}  // namespace
}  // namespace engine::test
