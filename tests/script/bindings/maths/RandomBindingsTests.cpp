#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "MathsTestSupport.h"
#include "math/Random.h"

namespace engine::test {
namespace {

using RandomBindingsTest = MathsBindingTest;

// The generator written out from its formulas, apart from the engine's code.
struct FormulaGenerator {
    uint32_t x, y, z, w;
    explicit FormulaGenerator(uint32_t seed)
        : x(seed), y(1812433253u * x + 1u), z(1812433253u * y + 1u), w(1812433253u * z + 1u) {}
    uint32_t draw() {
        const uint32_t t = x ^ (x << 11);
        x = y;
        y = z;
        z = w;
        w = w ^ (w >> 19) ^ t ^ (t >> 8);
        return w;
    }
    int32_t range(int32_t a, int32_t b) {
        if (a == b) return a;
        const uint32_t r = draw();
        return a < b ? int32_t(uint32_t(a) + r % (uint32_t(b) - uint32_t(a)))
                     : int32_t(uint32_t(a) - r % (uint32_t(a) - uint32_t(b)));
    }
};

std::string words(std::initializer_list<long long> values) {
    std::ostringstream text;
    bool first = true;
    for (long long v : values) {
        text << (first ? "" : " ") << v;
        first = false;
    }
    return text.str();
}

TEST_F(RandomBindingsTest, SeedFortyTwoGivesTheStateAndDrawsOfTheSeedRule) {
    EXPECT_EQ(text("Randoms", "StateAfterSeed", {42}), "42 3107752595 1225807616 4076950273");
    EXPECT_EQ(text("Randoms", "Draws", {42, 3}), "4076870683 2922739962 1700172395");
    EXPECT_EQ(text("Randoms", "Integers", {42, 0, 100, 5}), "83 62 95 47 94");
    for (int32_t seed : {0, 1, -1, 123456789}) {
        FormulaGenerator formula{uint32_t(seed)};
        EXPECT_EQ(text("Randoms", "StateAfterSeed", {seed}), words({formula.x, formula.y, formula.z, formula.w}));
    }
}

TEST_F(RandomBindingsTest, RangesOfIntegersFollowTheRangeRule) {
    struct Case {
        int32_t first, second, low, high;
    };
    const Case cases[] = {{0, 1, 0, 0}, {10, 0, 1, 10}, {-3, 4, -3, 3}, {7, -7, -6, 7}};
    for (const Case& c : cases) {
        FormulaGenerator formula(9);
        std::ostringstream expected;
        for (int i = 0; i < 200; ++i) {
            const int32_t value = formula.range(c.first, c.second);
            EXPECT_GE(value, c.low);
            EXPECT_LE(value, c.high);
            expected << (i ? " " : "") << value;
        }
        EXPECT_EQ(text("Randoms", "Integers", {9, c.first, c.second, 200}), expected.str()) << c.first << ".." << c.second;
    }
    call("Randoms", "StateAfterSeed", {5});
    EXPECT_EQ(text("Randoms", "IntegerKeepsState", {5, 5}), "5 unchanged");
    EXPECT_EQ(text("Randoms", "IntegerKeepsState", {5, 6}), "5 moved");
}

TEST_F(RandomBindingsTest, RangesOfFloatsNeedNoOrderAndGiveTheSecondBoundAtAZeroDraw) {
    EXPECT_EQ(real("Randoms", "FloatAtZeroDraw", {2.0f, 1.0f}), 1.0f);
    EXPECT_EQ(real("Randoms", "FloatAtZeroDraw", {-3.0f, 8.0f}), 8.0f);
    const std::vector<float> values = floats("Randoms", "Floats", {77, 2.0f, 1.0f, 500});
    ASSERT_EQ(values.size(), 500u);
    FormulaGenerator formula(77);
    for (float value : values) {
        const float u = float(formula.draw() & 0x7FFFFF) * (1.0f / 8388608.0f);
        EXPECT_EQ(value, (1.0f - u) * 1.0f + u * 2.0f);
        EXPECT_GE(value, 1.0f);
        EXPECT_LE(value, 2.0f);
    }
}

TEST_F(RandomBindingsTest, GetSeedIsTheSeedUntilTheFirstDrawThenTheFormerSecondWord) {
    for (int32_t seed : {42, -17, 0}) {
        FormulaGenerator formula{uint32_t(seed)};
        EXPECT_EQ(text("Randoms", "SeedReads", {seed}), words({seed, int32_t(formula.y)}));
    }
}

TEST_F(RandomBindingsTest, SetStateReplacesTheFourWordsSharedWithTheEngine) {
    call("Randoms", "SetState", {1, 2, 3, 4});
    EXPECT_EQ(text("Randoms", "State", {}), "1 2 3 4");
    const RandomState& engineState = getGlobalRandomState();
    EXPECT_EQ(engineState.x, 1u);
    EXPECT_EQ(engineState.w, 4u);
    RandomState copy = engineState;
    copy.next();
    getGlobalRandomState().next();
    EXPECT_EQ(text("Randoms", "State", {}), words({copy.x, copy.y, copy.z, copy.w})) << "one sequence";
}

TEST_F(RandomBindingsTest, ShapesAreTheEnginesAndLieOnOrInsideThem) {
    struct Case {
        const char* shape;
        size_t width;
        std::vector<float> (*engine)(RandomState&);
    };
    const Case cases[] = {
        {"value", 1, [](RandomState& s) { return std::vector<float>{s.nextFloat()}; }},
        {"insideSphere", 3, [](RandomState& s) { return floatsOf(randomPointInUnitSphere(s)); }},
        {"insideCircle", 2, [](RandomState& s) { return floatsOf(randomPointInUnitCircle(s)); }},
        {"onSphere", 3, [](RandomState& s) { return floatsOf(randomPointOnUnitSphere(s)); }},
        {"rotationUniform", 4, [](RandomState& s) { return floatsOf(randomRotationUniform(s)); }},
        {"rotation", 4, [](RandomState& s) { return floatsOf(randomRotationNormalized(s)); }},
    };
    constexpr int kCount = 300;
    for (const Case& c : cases) {
        const std::vector<float> got = floats("Randoms", "Shapes", {c.shape, 31, kCount});
        ASSERT_EQ(got.size(), c.width * kCount) << c.shape;
        RandomState state{};
        state.seed(31);
        std::vector<float> expected;
        for (int i = 0; i < kCount; ++i) {
            const std::vector<float> one = c.engine(state);
            expected.insert(expected.end(), one.begin(), one.end());
        }
        EXPECT_TRUE(sameBits(expected, got)) << c.shape;
        for (size_t i = 0; i < got.size(); i += c.width) {
            float squared = 0;
            for (size_t k = 0; k < c.width; ++k) squared += got[i + k] * got[i + k];
            const std::string shape = c.shape;
            if (shape == "value") {
                EXPECT_LT(got[i], 1.0f);
                EXPECT_GE(got[i], 0.0f);
            } else if (shape == "onSphere" || shape.rfind("rotation", 0) == 0) {
                EXPECT_NEAR(squared, 1.0f, 1e-5f) << shape;
            } else {
                EXPECT_LE(squared, 1.0f + 1e-6f) << shape;
            }
            if (shape.rfind("rotation", 0) == 0) {
                EXPECT_GE(got[i + 3], 0.0f) << shape << ": w >= 0";
            }
        }
    }
}

}  // namespace
}  // namespace engine::test
