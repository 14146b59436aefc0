#include <gtest/gtest.h>

#include "math/Random.h"

namespace engine {
namespace {

TEST(RandomState, SeedExpansion) {
    struct Case {
        uint32_t seed;
        uint32_t x, y, z, w;
    };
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
    RandomState saved = global;
    global.seed(5);
    RandomState expected{};
    expected.seed(5);
    EXPECT_EQ(getGlobalRandomState().next(), expected.next());
    global = saved;
}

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
        EXPECT_EQ(random.words[4 + k], 1812433253u * s + 1u + 1812433253u * 367u * k);
    }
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
    random.nextFloats(floats);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(floats[k], lanes[k].nextFloat());
    }
}

}  // namespace
}  // namespace engine
