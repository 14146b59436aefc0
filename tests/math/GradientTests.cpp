#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "math/Gradient.h"

namespace engine {
namespace {

const ColorRGBA32 kWhite(255, 255, 255, 255);

ColorRGBA32 evaluateOne(const Gradient& g, float t, bool stepped = false) {
    const float times[4] = {t, t, t, t};
    ColorRGBA32 out[4];
    if (stepped) {
        evaluateGradientStepped(g, times, out);
    } else {
        evaluateGradientBlended(g, times, out);
    }
    return out[0];
}

std::vector<GradientColorKey> colorKeys(std::initializer_list<std::pair<ColorRGBAf, float>> list) {
    std::vector<GradientColorKey> keys;
    for (auto& [color, time] : list) keys.push_back({color, time});
    return keys;
}

TEST(Gradient, DefaultIsOpaqueWhiteWithTwoKeys) {
    Gradient g;
    EXPECT_EQ(g.keys[0].toWord(), 0xFFFFFFFFu);
    EXPECT_EQ(g.keys[1].toWord(), 0xFFFFFFFFu);
    for (int i = 2; i < 8; ++i) EXPECT_EQ(g.keys[i].toWord(), 0u);
    EXPECT_EQ(g.colorTimes[0], 0);
    EXPECT_EQ(g.colorTimes[1], 65535);
    EXPECT_EQ(g.alphaTimes[1], 65535);
    EXPECT_EQ(g.colorKeyCount, 2);
    EXPECT_EQ(g.alphaKeyCount, 2);
    EXPECT_EQ(g.blendMode, 0);
    for (float t : {-1.0f, 0.0f, 0.3f, 0.999f, 1.0f, 5.0f, std::numeric_limits<float>::quiet_NaN()}) {
        EXPECT_EQ(evaluateOne(g, t), kWhite) << t;
        EXPECT_EQ(evaluateOne(g, t, true), kWhite) << t;
    }
}

TEST(Gradient, DefaultTableEndsWithAFiniteZeroLengthSegment) {
    GradientEvalTable table;
    Gradient().buildEvaluationTable(table);
    ASSERT_EQ(table.count, 3);
    EXPECT_EQ(table.times[0], 0.0f);
    EXPECT_EQ(table.times[1], 1.0f);
    EXPECT_EQ(table.times[2], 1.0f);
    EXPECT_EQ(table.times[3], 1.0f);
    EXPECT_EQ(table.inverseWidths[0], 1.0f);
    // The appended end repeats the key at 1.0; its width is one time step, not zero.
    EXPECT_TRUE(std::isfinite(table.inverseWidths[1]));
    EXPECT_FLOAT_EQ(table.inverseWidths[1], 65535.0f);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(table.colors[i], kWhite) << i;
}

TEST(Gradient, SetColorKeysSortsAndLeavesAlphaAlone) {
    Gradient g;
    const GradientAlphaKey alpha[] = {{0.2f, 0.1f}, {0.6f, 0.9f}};
    g.setAlphaKeys(alpha, 2);
    auto keys = colorKeys({{{1, 0, 0, 0.0f}, 0.7f}, {{0, 1, 0, 0.0f}, 0.2f}});
    g.setColorKeys(keys.data(), 2);
    EXPECT_EQ(g.colorKeyCount, 2);
    EXPECT_EQ(g.colorTimes[0], 13107);  // 0.2 · 65535 rounded
    EXPECT_EQ(g.colorTimes[1], 45875);
    EXPECT_EQ(g.keys[0], ColorRGBA32(0, 255, 0, 51));
    EXPECT_EQ(g.keys[1], ColorRGBA32(255, 0, 0, 153));
    EXPECT_EQ(g.alphaKeyCount, 2);
    EXPECT_EQ(g.alphaTimes[0], normalizedToU16(0.1f));
    EXPECT_EQ(g.alphaTimes[1], normalizedToU16(0.9f));

    // Equal times keep their given order; the alpha bytes stay in their slots.
    Gradient stable;
    auto ties = colorKeys({{{1, 0, 0}, 0.5f}, {{0, 1, 0}, 0.5f}, {{0, 0, 1}, 0.2f}});
    stable.setColorKeys(ties.data(), 3);
    EXPECT_EQ(stable.keys[0], ColorRGBA32(0, 0, 255, 255));
    EXPECT_EQ(stable.keys[1], ColorRGBA32(255, 0, 0, 255));
    EXPECT_EQ(stable.keys[2], ColorRGBA32(0, 255, 0, 0));
}

TEST(Gradient, ShortKeyListsAreCompletedAndLongOnesCut) {
    Gradient g;
    auto one = colorKeys({{{0.2f, 0.4f, 0.6f}, 0.5f}});
    g.setColorKeys(one.data(), 1);
    EXPECT_EQ(g.colorKeyCount, 2);
    EXPECT_EQ(g.colorTimes[0], 0);
    EXPECT_EQ(g.colorTimes[1], 65535);
    EXPECT_EQ(g.keys[0].r, 51);
    EXPECT_EQ(g.keys[1].r, 51);
    EXPECT_EQ(g.keys[1].b, 153);

    const GradientAlphaKey alpha[] = {{0.5f, 0.3f}};
    g.setAlphaKeys(alpha, 1);
    EXPECT_EQ(g.alphaKeyCount, 2);
    EXPECT_EQ(g.keys[1].a, 128);
    EXPECT_EQ(g.alphaTimes[1], 65535);

    std::vector<GradientColorKey> nine;
    for (int i = 0; i < 9; ++i) nine.push_back({{1, 1, 1}, i / 8.0f});
    g.setColorKeys(nine.data(), 9);
    EXPECT_EQ(g.colorKeyCount, 8);
    EXPECT_EQ(g.colorTimes[7], normalizedToU16(7 / 8.0f));
    g.setColorKeys(nullptr, 3);
    EXPECT_EQ(g.colorKeyCount, 2);
}

TEST(Gradient, QuantisationClampsAndRounds) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::pair<float, int> times[] = {{-1.0f, 0}, {0.0f, 0}, {0.5f, 32768}, {1.0f, 65535}, {2.0f, 65535},
                                           {nan, 0}, {1.0f / 65535.0f, 1}};
    for (auto [x, expected] : times) EXPECT_EQ(normalizedToU16(x), expected) << x;

    const std::pair<float, uint8_t> channels[] = {{1.0f, 255}, {1.5f, 255}, {-0.2f, 0}, {0.5f, 128}, {nan, 0},
                                                  {0.2f, 51}};
    for (auto [c, expected] : channels) {
        Gradient g;
        auto keys = colorKeys({{{c, c, c}, 0.0f}});
        g.setColorKeys(keys.data(), 1);
        EXPECT_EQ(g.keys[0].g, expected) << c;
        const GradientAlphaKey alpha[] = {{c, 2.0f}};
        g.setAlphaKeys(alpha, 1);
        EXPECT_EQ(g.keys[0].a, expected) << c;
    }
}

TEST(Gradient, BlendedEvaluationInterpolatesColourAndAlphaSeparately) {
    Gradient g;
    auto keys = colorKeys({{{1, 0, 0}, 0.0f}, {{0, 0, 1}, 1.0f}});
    const GradientAlphaKey alpha[] = {{0.0f, 0.25f}, {1.0f, 0.75f}};
    g.setKeys(keys.data(), 2, alpha, 2);
    const struct {
        float t;
        ColorRGBA32 expected;
    } cases[] = {
        {0.0f, {255, 0, 0, 0}},   {0.25f, {191, 0, 64, 0}}, {0.2f, {204, 0, 51, 0}},
        {1.0f, {0, 0, 255, 255}}, {0.8f, {51, 0, 204, 255}}, {-1.0f, {255, 0, 0, 0}},
        {2.0f, {0, 0, 255, 255}},
    };
    for (const auto& c : cases) EXPECT_EQ(evaluateOne(g, c.t), c.expected) << c.t;
    ColorRGBA32 middle = evaluateOne(g, 0.5f);
    EXPECT_EQ(middle.r, 128);
    EXPECT_EQ(middle.b, 128);
    EXPECT_NEAR(middle.a, 128, 1);

    // Four different times at once.
    const float times[4] = {0.0f, 1.0f, 0.25f, 0.8f};
    ColorRGBA32 out[4];
    evaluateGradientBlended(g, times, out);
    EXPECT_EQ(out[0], cases[0].expected);
    EXPECT_EQ(out[1], cases[3].expected);
    EXPECT_EQ(out[2], cases[1].expected);
    EXPECT_EQ(out[3], cases[4].expected);
}

TEST(Gradient, SteppedEvaluationTakesTheNextKey) {
    Gradient g;
    auto keys = colorKeys({{{1, 0, 0}, 0.3f}, {{0, 1, 0}, 0.6f}, {{0, 0, 1}, 1.0f}});
    const GradientAlphaKey alpha[] = {{0.2f, 0.5f}, {0.8f, 1.0f}};
    g.setKeys(keys.data(), 3, alpha, 2);
    const struct {
        float t;
        ColorRGBA32 expected;
    } cases[] = {
        {0.1f, {255, 0, 0, 51}},  {0.3f, {255, 0, 0, 51}}, {0.31f, {0, 255, 0, 51}}, {0.59f, {0, 255, 0, 204}},
        {0.61f, {0, 0, 255, 204}}, {1.0f, {0, 0, 255, 204}}, {3.0f, {0, 0, 255, 204}},
        {std::numeric_limits<float>::quiet_NaN(), {255, 0, 0, 51}},
    };
    for (const auto& c : cases) EXPECT_EQ(evaluateOne(g, c.t, true), c.expected) << c.t;
}

// Red at 0, green at key time k, blue at 1, written as stored records carry them.
Gradient steppedAt(uint16_t k) {
    Gradient g;
    g.keys[0] = ColorRGBA32(255, 0, 0, 255);
    g.keys[1] = ColorRGBA32(0, 255, 0, 255);
    g.keys[2] = ColorRGBA32(0, 0, 255, 255);
    g.colorTimes[0] = 0;
    g.colorTimes[1] = k;
    g.colorTimes[2] = 65535;
    g.colorKeyCount = 3;
    g.blendMode = kGradientBlendModeFixed;
    return g;
}

TEST(Gradient, SteppedEvaluationAtAKeyTimeTakesThatKey) {
    const ColorRGBA32 red(255, 0, 0, 255), green(0, 255, 0, 255), blue(0, 0, 255, 255);
    EXPECT_EQ(evaluateOne(steppedAt(257), 257 / 65535.0f, true), green);
    // Every key time: at the key its own colour, one step before it too, one step after it the next key's.
    for (int k = 1; k < 65535; ++k) {
        const Gradient g = steppedAt(static_cast<uint16_t>(k));
        ASSERT_EQ(evaluateOne(g, k / 65535.0f, true), green) << k;
        ASSERT_EQ(evaluateOne(g, (k - 1) / 65535.0f, true), k == 1 ? red : green) << k;
        ASSERT_EQ(evaluateOne(g, (k + 1) / 65535.0f, true), blue) << k;
    }
}

TEST(Gradient, TableMergesSharedTimesAndMatchesEvaluation) {
    Gradient g;
    auto keys = colorKeys({{{1, 0, 0}, 0.0f}, {{0, 1, 0}, 0.5f}, {{0, 0, 1}, 1.0f}});
    const GradientAlphaKey alpha[] = {{1.0f, 0.0f}, {0.0f, 0.5f}, {1.0f, 0.8f}};
    g.setKeys(keys.data(), 3, alpha, 3);
    GradientEvalTable table;
    g.buildEvaluationTable(table);
    const float expected[] = {0.0f, normalizedToU16(0.5f) / 65535.0f, normalizedToU16(0.8f) / 65535.0f, 1.0f, 1.0f};
    ASSERT_EQ(table.count, 5);
    for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(table.times[i], expected[i]) << i;
    for (int i = 5; i < 8; ++i) EXPECT_EQ(table.times[i], 1.0f);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(table.colors[i], evaluateOne(g, table.times[i])) << i;
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(table.inverseWidths[i], 1.0f / (table.times[i + 1] - table.times[i])) << i;
    }
    for (int i = 0; i < 15; ++i) EXPECT_TRUE(std::isfinite(table.inverseWidths[i])) << i;
    for (int i = 4; i < 15; ++i) EXPECT_EQ(table.inverseWidths[i], 0.0f) << i;
}

TEST(Gradient, FixedModeTableSamplesJustBeforeEachKey) {
    Gradient g;
    auto keys = colorKeys({{{1, 0, 0}, 0.3f}, {{0, 1, 0}, 0.6f}, {{0, 0, 1}, 1.0f}});
    g.setColorKeys(keys.data(), 3);
    g.blendMode = kGradientBlendModeFixed;
    GradientEvalTable table;
    g.buildEvaluationTable(table);
    ASSERT_EQ(table.count, 5);
    EXPECT_FLOAT_EQ(table.times[0], -kGradientTimeStep);
    EXPECT_FLOAT_EQ(table.times[3], 1.0f - kGradientTimeStep);
    EXPECT_EQ(table.times[4], 1.0f);
    const ColorRGBA32 expected[] = {{255, 0, 0, 255}, {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255},
                                    {0, 0, 255, 255}};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(table.colors[i], expected[i]) << i;
}

TEST(Gradient, SixteenDistinctTimesKeepEveryKey) {
    for (float last : {15.0f / 16.0f, 1.0f}) {
        SCOPED_TRACE(last);
        Gradient g;
        std::vector<GradientColorKey> colors;
        std::vector<GradientAlphaKey> alphas;
        for (int i = 0; i < 8; ++i) {
            colors.push_back({{i / 7.0f, 0, 0}, last * i / 15.0f});
            alphas.push_back({1.0f - i / 7.0f, last * (8 + i) / 15.0f});
        }
        g.setKeys(colors.data(), 8, alphas.data(), 8);
        GradientEvalTable table;
        g.buildEvaluationTable(table);
        ASSERT_EQ(table.count, 16);
        for (int i = 0; i < 8; ++i) {
            EXPECT_FLOAT_EQ(table.times[i], g.colorTimes[i] / 65535.0f) << i;
            EXPECT_FLOAT_EQ(table.times[8 + i], g.alphaTimes[i] / 65535.0f) << i;
        }
        for (int i = 0; i < 16; ++i) EXPECT_EQ(table.colors[i], evaluateOne(g, table.times[i])) << i;
        for (int i = 0; i < 15; ++i) EXPECT_TRUE(std::isfinite(table.inverseWidths[i]) && table.inverseWidths[i] > 0);
        if (last == 1.0f) {
            EXPECT_EQ(table.times[15], 1.0f);
        }
    }
}

TEST(Gradient, OversizedCountsInARecordAreReadAsEight) {
    Gradient g;
    g.colorKeyCount = 200;
    g.alphaKeyCount = 0;
    GradientEvalTable table;
    g.buildEvaluationTable(table);
    EXPECT_LE(table.count, 16);
    evaluateOne(g, 0.5f);
    evaluateOne(g, 0.5f, true);
}

}  // namespace
}  // namespace engine
