#include <gtest/gtest.h>

#include <cmath>

#include "math/PolynomialRoots.h"

namespace engine {
namespace {

TEST(SolveQuadratic, CountsAndRoots) {
    struct Case {
        float a, b, c;
        int32_t count;
        float r0, r1;
    };
    const Case cases[] = {
        {1, -3, 2, 2, 2, 1},            // (x - 1)(x - 2)
        {2, 0, -8, 2, 2, -2},
        {1, 2, 1, 2, -1, -1},           // a double root
        {1, 0, 1, 0, 0, 0},             // none
        {0, 2, -4, 1, 2, 0},            // linear
        {1e-7f, 2, -4, 1, 2, 0},        // below the epsilon: still linear
        {0, 1e-7f, 3, 0, 0, 0},         // no equation
        {-1, 0, 4, 2, -2, 2},
    };
    for (const Case& c : cases) {
        float r0 = 99.0f, r1 = 99.0f;
        ASSERT_EQ(solveQuadratic(c.a, c.b, c.c, r0, r1), c.count) << c.a << " " << c.b << " " << c.c;
        EXPECT_FLOAT_EQ(r0, c.count >= 1 ? c.r0 : 99.0f);
        EXPECT_FLOAT_EQ(r1, c.count == 2 ? c.r1 : 99.0f);
    }
}

TEST(SolveQuadratic, RoundsTheDiscriminantAndTheReciprocalToFloat) {
    // b^2 - 4ac in double is 1e8 + 1 - 4; as a float the discriminant is 99999996.
    float r0 = 0.0f, r1 = 0.0f;
    ASSERT_EQ(solveQuadratic(3.0f, 10001.0f, 1.0f, r0, r1), 2);
    const float s = static_cast<float>(std::sqrt(static_cast<double>(static_cast<float>(10001.0 * 10001.0 - 12.0))));
    const float h = static_cast<float>(1.0 / 6.0);
    EXPECT_EQ(r0, static_cast<float>((double(s) - 10001.0) * h));
    EXPECT_EQ(r1, static_cast<float>((-double(s) - 10001.0) * h));
}

TEST(SolveCubic, OneOrThreeRealRoots) {
    struct Case {
        const char* what;
        double a, b, c;
        int32_t count;
        double roots[3];  // as returned, unused entries ignored
    };
    const Case cases[] = {
        // (x - 1)(x - 2)(x - 3): r0 is the largest, then the cosines' order.
        {"three distinct", -6, 11, -6, 3, {3, 1, 2}},
        {"three negative", 6, 11, 6, 3, {-1, -3, -2}},
        {"one real root", 0, 0, -8, 1, {2}},
        {"one real root, complex pair", 0, 1, 10, 1, {-2}},  // (x + 2)(x^2 - 2x + 5)
        // P = 0 and q > 0: s = 0, where P / u has no value; cbrt(-2q) - A.
        {"s zero", 3, 3, 2, 1, {-2}},                       // (x + 1)^3 + 1
        {"triple root", 3, 3, 1, 3, {-1, -1, -1}},          // (x + 1)^3
    };
    for (const Case& c : cases) {
        double r[3] = {99, 99, 99};
        ASSERT_EQ(solveCubic(c.a, c.b, c.c, r[0], r[1], r[2]), c.count) << c.what;
        for (int i = 0; i < 3; ++i) {
            if (i < c.count) {
                EXPECT_NEAR(r[i], c.roots[i], 1e-6) << c.what << " root " << i;
            } else {
                EXPECT_EQ(r[i], 99.0) << c.what << " root " << i << " is not written";
            }
        }
    }
}

}  // namespace
}  // namespace engine
