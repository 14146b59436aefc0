/*
 * Pins the random generator to exact numbers, so that a given seed keeps producing the same
 * sequence. The tests start with seeding and single steps of the scalar state, then use that state
 * as the reference for the four-lane version, and finally check the ranges, shapes and rotations
 * drawn from it. Helpers advance the state they are given, so the number and order of draws are
 * part of what is tested. Comparing a state with a copy byte by byte shows how many draws a call
 * took.
 */
#include <gtest/gtest.h>

#include "math/Random.h"

#include <cmath>
#include <cstring>

#include "math/MathUtils.h"

namespace engine {
namespace {

TEST(RandomState, SeedExpansion) {
    struct Case {
        uint32_t seed;
        uint32_t x, y, z, w;
    };
    // Every word after the first is the previous one times 1812433253 plus 1, modulo 2^32. Seed 0
    // gives 0, then 1, then 1812433254.
    const Case cases[] = {
        {0, 0, 1, 1812433254u, 1900727103u},
        {12345, 12345, 2003863422u, 878305975u, 684417332u},
    };
    for (const Case& c : cases) {
        RandomState state{};
        state.seed(c.seed);
        EXPECT_EQ(state.x, c.x);
        EXPECT_EQ(state.y, c.y);
        EXPECT_EQ(state.z, c.z);
        EXPECT_EQ(state.w, c.w);
    }
}

TEST(RandomState, XorshiftSteps) {
    RandomState state{};
    state.seed(0);
    // With x = 0 the first draw depends on w alone: 1900727103 ^ (1900727103 >> 19) = 1900725526.
    EXPECT_EQ(state.next(), 1900725526u);
    EXPECT_EQ(state.next(), 1900725046u);
    EXPECT_EQ(state.next(), 559298752u);
    // The words shift down with each step.
    EXPECT_EQ(state.x, 1900727103u);
    EXPECT_EQ(state.y, 1900725526u);
    EXPECT_EQ(state.z, 1900725046u);
    EXPECT_EQ(state.w, 559298752u);
}

TEST(RandomState, FloatsLieInUnitInterval) {
    RandomState state{};
    state.seed(7);
    // Both start at the far end of the interval so that the draws replace them. The final bounds
    // show that the values spread over the interval and do not merely stay inside it.
    float low = 1, high = 0;
    for (int i = 0; i < 10000; ++i) {
        float value = state.nextFloat();
        ASSERT_GE(value, 0.0f);
        ASSERT_LT(value, 1.0f);
        low = value < low ? value : low;
        high = value > high ? value : high;
    }
    EXPECT_LT(low, 0.01f);
    EXPECT_GT(high, 0.99f);
}

TEST(RandomState, GlobalStateIsOneSharedRecord) {
    RandomState& global = getGlobalRandomState();
    EXPECT_EQ(&global, &getGlobalRandomState());
    // The record is shared by the whole process, so the test puts it back at the end. The checks
    // are EXPECT, which carry on after a failure, so the restoring line is still reached.
    RandomState saved = global;
    global.seed(5);
    RandomState expected{};
    expected.seed(5);
    EXPECT_EQ(getGlobalRandomState().next(), expected.next());
    global = saved;
}

// Word-major means that words 0 to 3 hold x of the four lanes, words 4 to 7 hold y, and so on.
// Lane k is seeded with seed + 367 * k.
TEST(SimdRandom, SeedsLanesWordMajor) {
    SimdRandom random;
    random.seed(0);
    EXPECT_EQ(random.words[0], 0u);
    EXPECT_EQ(random.words[1], 367u);
    EXPECT_EQ(random.words[2], 734u);
    EXPECT_EQ(random.words[3], 1101u);
    const uint32_t s = 99;
    random.seed(s);
    for (uint32_t k = 0; k < 4; ++k) {
        // This is the scalar rule applied to s + 367 * k and multiplied out; the unsigned
        // arithmetic wraps modulo 2^32 as the seeding does.
        EXPECT_EQ(random.words[4 + k], 1812433253u * s + 1u + 1812433253u * 367u * k);
    }
    // Lane 0's z, two seeding steps from s: 88293849 is 1812433253 squared modulo 2^32, and
    // 1812433254 is the multiplier plus 1.
    EXPECT_EQ(random.words[8], 88293849u * s + 1812433254u);
}

TEST(SimdRandom, EachLaneStepsLikeAScalarState) {
    SimdRandom random;
    random.seed(4242);
    RandomState lanes[4];
    for (uint32_t k = 0; k < 4; ++k) {
        lanes[k].seed(4242 + 367 * k);
    }
    for (int step = 0; step < 20; ++step) {
        uint32_t out[4];
        random.next(out);
        for (int k = 0; k < 4; ++k) {
            ASSERT_EQ(out[k], lanes[k].next()) << "step " << step << " lane " << k;
        }
    }
    float floats[4];
    // Takes one more step in every lane, so the scalar states must be in the same position after
    // the 20 integer steps.
    random.nextFloats(floats);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(floats[k], lanes[k].nextFloat());
    }
}

}  // namespace
// The draws of seed 42 and the range rule, from the generator's formulas.
TEST(RandomRanges, SeedFortyTwoAndTheIntegerRangeRule) {
    RandomState state{};
    state.seed(42);
    EXPECT_EQ(state.x, 42u);
    EXPECT_EQ(state.y, 3107752595u);
    EXPECT_EQ(state.z, 1225807616u);
    EXPECT_EQ(state.w, 4076950273u);
    // The raw draws are read from a copy so that state still stands at the start for the range
    // check below.
    RandomState draws = state;
    EXPECT_EQ(draws.next(), 4076870683u);
    EXPECT_EQ(draws.next(), 2922739962u);
    EXPECT_EQ(draws.next(), 1700172395u);
    // The result is the lower bound plus the draw modulo the span: 4076870683 % 100 = 83,
    // 2922739962 % 100 = 62.
    for (int32_t expected : {83, 62, 95, 47, 94}) EXPECT_EQ(randomRangeInt(state, 0, 100), expected);
}

TEST(RandomRanges, EqualBoundsTakeNoDrawAndReversedBoundsStayInsideTheirRange) {
    struct Case {
        int32_t first, second, low, high;
    };
    // The first bound can be returned and the second cannot, in either order: (10, 0) counts down
    // from 10 and yields 1 to 10. The INT32 rows have a span of 4294967295, which fits only in
    // unsigned arithmetic.
    const Case cases[] = {
        {0, 1, 0, 0},
        {10, 0, 1, 10},
        {-5, 5, -5, 4},
        {INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX - 1},
        {INT32_MAX, INT32_MIN, INT32_MIN + 1, INT32_MAX},
    };
    RandomState state{};
    state.seed(7);
    for (const Case& c : cases) {
        for (int i = 0; i < 500; ++i) {
            const int32_t value = randomRangeInt(state, c.first, c.second);
            ASSERT_GE(value, c.low) << c.first << ".." << c.second;
            ASSERT_LE(value, c.high) << c.first << ".." << c.second;
        }
    }
    const RandomState before = state;
    // Equal bounds give a span of 0, by which no remainder can be taken, so the bound is returned
    // and the state stays as it was.
    EXPECT_EQ(randomRangeInt(state, 5, 5), 5);
    EXPECT_EQ(std::memcmp(&before, &state, sizeof state), 0) << "no draw";
}

TEST(RandomRanges, FloatRangeGivesTheSecondBoundAtADrawOfZero) {
    // x = 0 and w = 0 with y = z = 0 make the first draw 0.
    RandomState state{0, 0, 0, 0};
    EXPECT_EQ(randomRangeFloat(state, 2.0f, 1.0f), 1.0f);
    state.seed(3);
    for (int i = 0; i < 1000; ++i) {
        const float value = randomRangeFloat(state, 2.0f, 1.0f);
        ASSERT_GE(value, 1.0f);
        ASSERT_LE(value, 2.0f);
    }
}

TEST(RandomShapes, PointsLieOnOrInsideTheirShapesAndRotationsHaveNonNegativeW) {
    RandomState state{};
    state.seed(11);
    for (int i = 0; i < 2000; ++i) {
        const Vector2 onCircle = randomPointOnUnitCircle(state);
        EXPECT_NEAR(onCircle.x * onCircle.x + onCircle.y * onCircle.y, 1.0f, 1e-5f);
        const Vector3 onSphere = randomPointOnUnitSphere(state);
        EXPECT_NEAR(dot(onSphere, onSphere), 1.0f, 1e-5f);
        const Vector2 inCircle = randomPointInUnitCircle(state);
        EXPECT_LE(inCircle.x * inCircle.x + inCircle.y * inCircle.y, 1.0f + 1e-6f);
        const Vector3 inSphere = randomPointInUnitSphere(state);
        EXPECT_LE(dot(inSphere, inSphere), 1.0f + 1e-6f);
        const Quaternion uniform = randomRotationUniform(state);
        // q and -q are the same rotation; a non-negative w selects one of the two.
        EXPECT_GE(uniform.w, 0.0f);
        EXPECT_NEAR(dot(uniform, uniform), 1.0f, 1e-5f);
        const Quaternion normalized = randomRotationNormalized(state);
        EXPECT_GE(normalized.w, 0.0f);
        EXPECT_NEAR(dot(normalized, normalized), 1.0f, 1e-5f);
    }
}

TEST(RandomShapes, UniformRotationFollowsItsThreeDraws) {
    RandomState state{};
    state.seed(42);
    RandomState copy = state;
    // Initialisers in one declaration run from left to right, so the draws are taken in a fixed
    // order. As arguments of one function call they would not be.
    const float u1 = copy.nextFloat(), u2 = copy.nextFloat(), u3 = copy.nextFloat();
    // 1 - (1 - u1) is not shortened to u1, because the two can round differently and the
    // comparison below is exact. The squares of a and b add up to 1, which gives the quaternion
    // unit length.
    const float a = std::sqrt(1.0f - (1.0f - u1)), b = std::sqrt(1.0f - u1);
    const float angle1 = (1.0f - u2) * kTwoPi, angle2 = (1.0f - u3) * kTwoPi;
    Quaternion expected{std::sin(angle1) * a, std::cos(angle1) * a, std::sin(angle2) * b, std::cos(angle2) * b};
    if (expected.w < 0.0f) expected = -expected;
    EXPECT_EQ(randomRotationUniform(state), expected);
    EXPECT_EQ(std::memcmp(&state, &copy, sizeof state), 0) << "three draws";
}

}  // namespace engine
