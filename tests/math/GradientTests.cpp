/*
 * Checks how gradients are stored, evaluated and baked into lookup tables. Keys enter through the
 * setters or are written straight into the record's fields, with times as 16-bit steps of 1/65535
 * and channels as bytes; the evaluators then turn four times into four packed colours per call,
 * blended or stepped. evaluateOne() narrows such a call to a single time, while reference() redoes
 * the arithmetic in plain scalar code for the four-lane results to match. Series output is in turn
 * held against the four-lane calls, and table colours against evaluateOne(). Expected bytes are
 * mostly exact, so a changed rounding rule breaks several tests at once.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "math/Gradient.h"

namespace engine {
namespace {

const ColorRGBA32 kWhite(255, 255, 255, 255);

// The evaluators work on four times per call, so the one time fills all four lanes and lane 0 is
// returned. The flag alone picks the evaluator; g.blendMode is not consulted, so a test can run
// either form on any gradient.
ColorRGBA32 evaluateOne(const Gradient& g, float t, bool stepped = false) {
    const float times[4] = {t, t, t, t};
    ColorRGBA32 out[4];
    if (stepped) {
        evaluateGradientStepped(g, out, times);
    } else {
        evaluateGradientBlended(g, out, times);
    }
    return out[0];
}

// Returns a vector so that callers can pass data() to the setters; it has to be held in a named
// variable until the setter has run.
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
    // Both keys are white, so clamped times, NaN and everything between must give the same colour.
    // Any other result would point to a read of the zeroed slots 2 to 7 or to a rounding loss in
    // the blend.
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
    // Alpha goes in first so that the later setColorKeys() call has something to disturb. The
    // colour keys carry alpha 0, yet slots 0 and 1 must still read 0.2 · 255 = 51 and 0.6 · 255 =
    // 153 afterwards.
    g.setAlphaKeys(alpha, 2);
    auto keys = colorKeys({{{1, 0, 0, 0.0f}, 0.7f}, {{0, 1, 0, 0.0f}, 0.2f}});
    g.setColorKeys(keys.data(), 2);
    EXPECT_EQ(g.colorKeyCount, 2);
    EXPECT_EQ(g.colorTimes[0], 13107);  // 0.2 · 65535 rounded
    // 0.7 · 65535 = 45874.5, which rounds up. The red key was given first but has the later time,
    // so sorting moves it to slot 1.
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
    // Slot 2 was never given an alpha key, so its alpha byte is still the 0 of a default gradient,
    // while slots 0 and 1 keep their default 255.
    EXPECT_EQ(stable.keys[2], ColorRGBA32(0, 255, 0, 0));
}

TEST(Gradient, ShortKeyListsAreCompletedAndLongOnesCut) {
    Gradient g;
    auto one = colorKeys({{{0.2f, 0.4f, 0.6f}, 0.5f}});
    // A single key is stored twice, at both ends of the range, and its own time of 0.5 is dropped.
    // That keeps two keys for the evaluators to work between, and the colour is then constant.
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
    // 0.5 · 255 = 127.5 rounds up to 128. It is read from slot 1, which shows that the lone alpha
    // key was copied there too.
    EXPECT_EQ(g.keys[1].a, 128);
    EXPECT_EQ(g.alphaTimes[1], 65535);

    std::vector<GradientColorKey> nine;
    // Times run from 0 to 1 in eighths. Only eight slots exist, so the ninth key, at 1.0, is cut
    // and the last one kept sits at 7/8.
    for (int i = 0; i < 9; ++i) nine.push_back({{1, 1, 1}, i / 8.0f});
    g.setColorKeys(nine.data(), 9);
    EXPECT_EQ(g.colorKeyCount, 8);
    EXPECT_EQ(g.colorTimes[7], normalizedToU16(7 / 8.0f));
    // A null list with a non-zero count must not be read; the gradient still ends up with two
    // colour keys.
    g.setColorKeys(nullptr, 3);
    EXPECT_EQ(g.colorKeyCount, 2);
}

TEST(Gradient, QuantisationClampsAndRounds) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Halves round up: 0.5 · 65535 = 32767.5 becomes 32768. NaN has to map to 0 explicitly,
    // because converting it to an integer is undefined in C++.
    const std::pair<float, int> times[] = {{-1.0f, 0}, {0.0f, 0}, {0.5f, 32768}, {1.0f, 65535}, {2.0f, 65535},
                                           {nan, 0}, {1.0f / 65535.0f, 1}};
    for (auto [x, expected] : times) EXPECT_EQ(normalizedToU16(x), expected) << x;

    const std::pair<float, uint8_t> channels[] = {{1.0f, 255}, {1.5f, 255}, {-0.2f, 0}, {0.5f, 128}, {nan, 0},
                                                  {0.2f, 51}};
    // The same input goes through a colour channel and through alpha, since both setters must
    // quantise alike. The alpha key's time of 2.0 lies out of range and must not affect the stored
    // byte.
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
    // The alpha keys sit at 0.25 and 0.75 while the colour keys sit at 0 and 1, so each channel
    // group needs its own segment. At t = 0.8 colour is still blending, but alpha is past its last
    // key and holds at 255.
    g.setKeys(keys.data(), 2, alpha, 2);
    // t = 0.25: tk = 16384.25, w = trunc(16384.25 / 65535 · 255) = 63,
    // red 255 + floor((−255 · 63 + 128) / 256) = 192, blue floor((255 · 63 + 128) / 256) = 63.
    // At or past a segment's end the end key is taken whole: the byte blend at
    // w = 255 would stop one short of it (255 → 1, 0 → 254).
    const struct {
        float t;
        ColorRGBA32 expected;
    } cases[] = {
        {0.0f, {255, 0, 0, 0}},  {0.25f, {192, 0, 63, 0}}, {0.2f, {204, 0, 51, 0}},  {1.0f, {0, 0, 255, 255}},
        {0.8f, {52, 0, 203, 255}}, {-1.0f, {255, 0, 0, 0}}, {2.0f, {0, 0, 255, 255}}, {0.5f, {128, 0, 127, 127}},
    };
    for (const auto& c : cases) EXPECT_EQ(evaluateOne(g, c.t), c.expected) << c.t;

    // Four different times at once.
    const float times[4] = {0.0f, 1.0f, 0.25f, 0.8f};
    ColorRGBA32 out[4];
    // The call returns its output pointer. The lanes now fall in different segments and on both
    // ends, so a lane that borrowed a neighbour's segment would fail here although the uniform
    // calls above pass.
    EXPECT_EQ(evaluateGradientBlended(g, out, times), out);
    EXPECT_EQ(out[0], cases[0].expected);
    EXPECT_EQ(out[1], cases[3].expected);
    EXPECT_EQ(out[2], cases[1].expected);
    EXPECT_EQ(out[3], cases[4].expected);
}

TEST(Gradient, PackedLerpIsExactPerByte) {
    const ColorRGBA32 from(0, 255, 10, 200), to(255, 0, 10, 100);
    uint8_t weights[16];
    const uint8_t laneWeights[4] = {0, 1, 128, 255};
    // There is one weight per output byte, not per colour: bytes 0 to 3 belong to lane 0, 4 to 7
    // to lane 1, and so on. The from and to colours are single values shared by the four lanes.
    for (int i = 0; i < 16; ++i) weights[i] = laneWeights[i / 4];
    ColorRGBA32 out[4];
    EXPECT_EQ(lerpPackedColors(out, &from, &to, weights), out);
    const ColorRGBA32 expected[4] = {{0, 255, 10, 200}, {1, 254, 10, 200}, {128, 128, 10, 150}, {254, 1, 10, 100}};
    for (int lane = 0; lane < 4; ++lane) EXPECT_EQ(out[lane], expected[lane]) << lane;

    // Every (a, b, w) against the floored formula; the 16-bit product wraps for large differences.
    for (int a = 0; a < 256; a += 5) {
        // The strides of 5 and 3 both land on 255, so the extreme differences of +255 and −255 are
        // included.
        for (int b = 0; b < 256; b += 3) {
            const ColorRGBA32 ca(uint8_t(a), 0, 0, 0), cb(uint8_t(b), 0, 0, 0);
            for (int w0 = 0; w0 < 256; w0 += 4) {
                // Lane i / 4 gets w0 + i / 4; with w0 moving in fours, the lanes together cover
                // each weight from 0 to 255.
                for (int i = 0; i < 16; ++i) weights[i] = uint8_t(std::min(w0 + i / 4, 255));
                lerpPackedColors(out, &ca, &cb, weights);
                for (int lane = 0; lane < 4; ++lane) {
                    const int w = std::min(w0 + lane, 255);
                    // floor() is needed because integer division truncates toward zero. For a =
                    // 255, b = 0, w = 1 the quotient is −127 / 256: floored it is −1 and gives
                    // 254, truncated it would be 0 and leave 255.
                    const int want = a + static_cast<int>(std::floor(((b - a) * w + 0x80) / 256.0));
                    ASSERT_EQ(out[lane].r, want) << a << ' ' << b << ' ' << w;
                }
            }
        }
    }
}

TEST(Gradient, SteppedEvaluationTakesTheNextKey) {
    Gradient g;
    auto keys = colorKeys({{{1, 0, 0}, 0.3f}, {{0, 1, 0}, 0.6f}, {{0, 0, 1}, 1.0f}});
    const GradientAlphaKey alpha[] = {{0.2f, 0.5f}, {0.8f, 1.0f}};
    g.setKeys(keys.data(), 3, alpha, 2);
    // A stepped result is the first key at or after the time, for colour and alpha separately. At
    // 0.59 colour takes the key at 0.6, green, while alpha is past its key at 0.5 and takes the
    // one at 1.0, 0.8 · 255 = 204. Times past the last key keep it, and NaN falls to the first.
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
    // The alpha count and times keep their defaults, two keys at 0 and 65535. Slots 0 and 1 both
    // hold alpha 255, so alpha is 255 at every time and the tests see only the colour change.
    g.colorKeyCount = 3;
    g.blendMode = kGradientBlendModeFixed;
    return g;
}

// The largest time whose scaled value t · 65535 + 0.5 does not pass key time k.
float lastTimeOnKey(int k) {
    // k / 65535 scales back to about k + 0.5, half a step too high, so the loop walks down one
    // float at a time until the scaled value no longer exceeds k. It evaluates the same float
    // expression as referencePass(), so the limit includes the rounding.
    float t = k / 65535.0f;
    while (t * 65535.0f + 0.5f > static_cast<float>(k)) t = std::nextafter(t, -1.0f);
    return t;
}

TEST(Gradient, SteppedEvaluationAtAKeyTimeTakesThatKey) {
    const ColorRGBA32 red(255, 0, 0, 255), green(0, 255, 0, 255), blue(0, 0, 255, 255);
    // Every key time: a time that scales onto the key gives it, the next float the
    // next key; one step before the key (the fixed table's sample) gives the key too.
    for (int k = 1; k < 65535; ++k) {
        const Gradient g = steppedAt(static_cast<uint16_t>(k));
        const float on = lastTimeOnKey(k);
        ASSERT_EQ(evaluateOne(g, on, true), green) << k;
        ASSERT_EQ(evaluateOne(g, std::nextafter(on, 2.0f), true), blue) << k;
        // (k − 1) / 65535 scales to about k − 0.5, which is past time k − 1 but not past k, so
        // green is next. (k + 1) / 65535 scales to about k + 1.5 and has already left the key.
        ASSERT_EQ(evaluateOne(g, (k - 1) / 65535.0f, true), green) << k;
        ASSERT_EQ(evaluateOne(g, (k + 1) / 65535.0f, true), blue) << k;
    }
    // The first key holds only up to half a step past time 0.
    EXPECT_EQ(evaluateOne(steppedAt(257), 0.0f, true), green);
    // −1.0 is clamped to the first key's time, 0, and lands on red. Time 0.0 scales to 0.5, which
    // is already past that key, so it gives green above.
    EXPECT_EQ(evaluateOne(steppedAt(257), -1.0f, true), red);
}

TEST(Gradient, BlendedEvaluationAtAnInteriorKeyTimeTakesThatKey) {
    Gradient g = steppedAt(0);
    g.blendMode = kGradientBlendModeBlend;
    for (int k = 1; k < 65535; k += 7) {
        g.colorTimes[1] = static_cast<uint16_t>(k);
        // Half a step into the next segment gives a zero weight while the segment is over 128 steps long.
        if (65535 - k > 128) {
            // The weight is trunc(0.5 / span · 255). A span of 129 gives 0.988, cut to 0, so green
            // comes out whole; a span of 127 gives 1.004, a weight of 1, and some blue would mix
            // in.
            ASSERT_EQ(evaluateOne(g, k / 65535.0f), ColorRGBA32(0, 255, 0, 255)) << k;
        }
    }
}

// The evaluation steps for one time, written lane by lane.
uint32_t referencePass(const Gradient& g, const uint16_t* keyTimes, int n, float t, bool stepped) {
    const float tk = t * 65535.0f + 0.5f;
    // The comparison is written so that NaN, which compares false, falls to the first key's time.
    // This must come before the upper clamp, which would otherwise send NaN to the last key.
    float tc = tk > keyTimes[0] ? tk : static_cast<float>(keyTimes[0]);
    tc = tc < keyTimes[n - 1] ? tc : static_cast<float>(keyTimes[n - 1]);
    // A stepped search may end on key 0, but a blended one needs a key before it, so it starts at
    // 1. As tc is at most the last key's time, the search stops by n − 1, provided n is at least
    // 2; reference() calls this only then.
    int i = stepped ? 0 : 1;
    while (i < n && keyTimes[i] < tc) ++i;
    if (stepped) return g.keys[i].toWord();
    // With sorted times, a zero span is reached only when the first two keys share a time and tc
    // sits on it. The lower limit turns 0 / 0 into 0 / 0.0001 = 0, which selects the earlier key.
    const float span = std::max(static_cast<float>(keyTimes[i]) - keyTimes[i - 1], 1.0e-4f);
    const float f = std::min((tc - keyTimes[i - 1]) / span, 1.0f);
    if (f >= 1.0f) return g.keys[i].toWord();  // the segment's end key whole
    const int w = static_cast<int>(f * 255.0f);
    uint32_t word = 0;
    for (int byte = 0; byte < 4; ++byte) {
        // Indexing from r relies on the four channels being adjacent bytes. Byte 0 goes to the low
        // bits of the word, so alpha ends up in the top eight, where the masks in reference()
        // expect it.
        const int a = (&g.keys[i - 1].r)[byte], b = (&g.keys[i].r)[byte];
        word |= uint32_t(a + static_cast<int>(std::floor(((b - a) * w + 0x80) / 256.0))) << (8 * byte);
    }
    return word;
}

ColorRGBA32 reference(const Gradient& g, float t, bool stepped) {
    // The word starts white and each pass runs only with two or more keys. The colour pass fills
    // all four bytes, alpha included, and the alpha pass then replaces just the top byte. With
    // fewer than two alpha keys, alpha therefore comes from the colour pass.
    uint32_t word = 0xFFFFFFFFu;
    if (g.colorKeyCount > 1) word = referencePass(g, g.colorTimes, g.colorKeyCount, t, stepped);
    if (g.alphaKeyCount > 1) {
        word = (word & 0x00FFFFFFu) | (referencePass(g, g.alphaTimes, g.alphaKeyCount, t, stepped) & 0xFF000000u);
    }
    return ColorRGBA32::fromWord(word);
}

TEST(Gradient, FourLanesMatchTheStepsForOneTime) {
    std::vector<Gradient> gradients;
    gradients.emplace_back();
    Gradient g;
    auto keys = colorKeys({{{1, 0, 0}, 0.1f}, {{0, 1, 0}, 0.4f}, {{0, 0, 1}, 0.4f}, {{1, 1, 1}, 0.9f}});
    const GradientAlphaKey alpha[] = {{0.0f, 0.2f}, {1.0f, 0.5f}, {0.3f, 0.7f}};
    g.setKeys(keys.data(), 4, alpha, 3);
    gradients.push_back(g);
    // Eight keys, two pairs sharing a time (steps), alpha with a single key left from raw data.
    Gradient dense;
    for (int i = 0; i < 8; ++i) {
        dense.keys[i] = ColorRGBA32(uint8_t(i * 36), uint8_t(255 - i * 30), uint8_t(i * i * 3), uint8_t(i * 31));
        // i = 3 and i = 4 both give 27000, so those two keys share a time. The last key lies at
        // 54000, which leaves times above about 0.82 to the upper clamp.
        dense.colorTimes[i] = static_cast<uint16_t>(i < 4 ? i * 9000 : (i - 1) * 9000);
        dense.alphaTimes[i] = static_cast<uint16_t>(i * 8000);
    }
    dense.colorKeyCount = 8;
    dense.alphaKeyCount = 1;
    gradients.push_back(dense);
    // push_back() stored a copy, so changing dense now makes a fourth gradient: alpha with eight
    // keys, colour with none.
    dense.alphaKeyCount = 8;
    dense.colorKeyCount = 0;
    gradients.push_back(dense);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float times[] = {-0.5f, 0.0f,  0.05f, 0.1f, 0.137f, 0.4f, 0.41f, 0.55f, 0.5f, 0.9f,
                           0.95f, 0.99f, 1.0f,  1.5f, nan,    9000 / 65535.0f, 27000 / 65535.0f, 0.3f};
    constexpr int kTimes = sizeof(times) / sizeof(times[0]);
    for (size_t gi = 0; gi < gradients.size(); ++gi) {
        // The start index runs over all the times and each lane adds a fixed offset, so every time
        // visits every lane, next to unrelated times, NaN among them.
        for (int first = 0; first < kTimes; ++first) {
            const float four[4] = {times[first], times[(first + 5) % kTimes], times[(first + 11) % kTimes],
                                   times[(first + 3) % kTimes]};
            for (bool stepped : {false, true}) {
                ColorRGBA32 out[4];
                if (stepped) {
                    evaluateGradientStepped(gradients[gi], out, four);
                } else {
                    evaluateGradientBlended(gradients[gi], out, four);
                }
                for (int lane = 0; lane < 4; ++lane) {
                    ASSERT_EQ(out[lane], reference(gradients[gi], four[lane], stepped))
                        << gi << ' ' << four[lane] << ' ' << stepped;
                    // The mixed call must also agree with a call that has this time in all lanes,
                    // which shows that a lane does not depend on its neighbours.
                    ASSERT_EQ(out[lane], evaluateOne(gradients[gi], four[lane], stepped));
                }
            }
        }
    }
    // Equal key times (27000 twice): the zero-width segment is a step to the later key.
    const float atShared[4] = {0.4f, 0.40001f, 27000 / 65535.0f, 27001 / 65535.0f};
    ColorRGBA32 out[4];
    evaluateGradientBlended(gradients[2], out, atShared);
    // The time scales to 27000.5, past both shared keys, so the segment runs from key 4 to key 5.
    // Its weight, trunc(0.5 / 9000 · 255), is 0 and leaves key 4 whole. Alpha is masked off
    // because only the colour step is of interest.
    EXPECT_EQ(out[2].toWord() & 0xFFFFFFu, gradients[2].keys[4].toWord() & 0xFFFFFFu);
    // No colour keys: the colour bytes stay white; one alpha key: alpha from the colour pass.
    evaluateGradientBlended(gradients[3], out, atShared);
    EXPECT_EQ(out[0].r, 255);
    EXPECT_EQ(out[0].b, 255);
}

// The series evaluator keeps a segment cursor per key list; whatever order
// the times come in, each group of four must be what the four-lane call gives.
TEST(Gradient, SeriesGivesWhatTheFourLaneCallGivesPerGroup) {
    std::vector<Gradient> gradients(1);
    Gradient g;
    auto keys = colorKeys({{{1, 0, 0}, 0.1f}, {{0, 1, 0}, 0.4f}, {{0, 0, 1}, 0.4f}, {{1, 1, 1}, 0.9f}});
    const GradientAlphaKey alpha[] = {{0.0f, 0.2f}, {1.0f, 0.5f}, {0.3f, 0.7f}};
    g.setKeys(keys.data(), 4, alpha, 3);
    gradients.push_back(g);
    g.blendMode = kGradientBlendModeFixed;
    gradients.push_back(g);
    // Alpha segments that share their times with the colour segment, or only one end.
    Gradient sharing;
    auto ends = colorKeys({{{1, 0, 0}, 0.2f}, {{0, 0, 1}, 0.6f}});
    const GradientAlphaKey sharingAlpha[] = {{0.0f, 0.0f}, {1.0f, 0.2f}, {0.1f, 0.6f}, {0.7f, 1.0f}};
    sharing.setKeys(ends.data(), 2, sharingAlpha, 4);
    gradients.push_back(sharing);
    // Eight keys with times out of order (a record that bypassed the setters).
    Gradient unordered;
    const uint16_t order[8] = {0, 30000, 12000, 12000, 50000, 40000, 65535, 60000};
    for (int i = 0; i < 8; ++i) {
        unordered.keys[i] = ColorRGBA32(uint8_t(i * 36), uint8_t(255 - i * 30), uint8_t(i * i * 3), uint8_t(i * 31));
        unordered.colorTimes[i] = order[i];
        // Alpha gets the list reversed, so it starts at 60000 and ends at 0: even the two clamp
        // limits are the wrong way round. No particular colour is expected, only that both
        // evaluators agree.
        unordered.alphaTimes[i] = order[7 - i];
    }
    unordered.colorKeyCount = 8;
    unordered.alphaKeyCount = 8;
    gradients.push_back(unordered);
    unordered.alphaKeyCount = 1;
    gradients.push_back(unordered);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<std::vector<float>> series(4);
    for (int i = 0; i < 400; ++i) {
        series[0].push_back(static_cast<float>(i) / 399.0f);            // rising, as along a line
        series[1].push_back(1.0f - static_cast<float>(i) / 399.0f);     // falling
        // 7919 shares no factor with 400, so the remainder takes each value from 0 to 399 once in
        // scattered order. The times then range from −0.05 to 1.09, forcing the cursor to move
        // both ways and past both ends.
        series[2].push_back(static_cast<float>((i * 7919) % 400) / 350.0f - 0.05f);  // scattered, past both ends
        series[3].push_back(static_cast<float>(i / 4) / 99.0f);          // four equal times a group
    }
    // Eight times are added, bringing this series to 408. Each length has to stay a multiple of
    // four, because the comparison below reads whole groups of four from times and out.
    for (float t : {nan, 0.4f, 0.0f, 1.0f, -1.0f, 2.0f, 12000 / 65535.0f, 0.5f}) series[2].push_back(t);
    for (size_t gi = 0; gi < gradients.size(); ++gi) {
        for (size_t si = 0; si < series.size(); ++si) {
            const std::vector<float>& times = series[si];
            std::vector<ColorRGBA32> out(times.size());
            evaluateGradientSeries(gradients[gi], out.data(), times.data(), static_cast<uint32_t>(times.size()));
            for (size_t i = 0; i < times.size(); i += 4) {
                ColorRGBA32 four[4];
                // evaluateGradientSeries() is given no mode argument, so the matching four-lane
                // call is picked from the gradient's own blendMode.
                if (gradients[gi].blendMode == kGradientBlendModeBlend) {
                    evaluateGradientBlended(gradients[gi], four, times.data() + i);
                } else {
                    evaluateGradientStepped(gradients[gi], four, times.data() + i);
                }
                for (int lane = 0; lane < 4; ++lane)
                    ASSERT_EQ(out[i + lane], four[lane]) << gi << ' ' << si << ' ' << times[i + lane];
            }
        }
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
    // The six keys have four distinct times, 0, 0.5, 0.8 and 1, since colour and alpha share 0 and
    // 0.5. The appended end at 1.0 makes five.
    ASSERT_EQ(table.count, 5);
    for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(table.times[i], expected[i]) << i;
    for (int i = 5; i < 8; ++i) EXPECT_EQ(table.times[i], 1.0f);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(table.colors[i], evaluateOne(g, table.times[i])) << i;
    for (int i = 0; i < 3; ++i) {
        // Only the first three segments have a real width. The one from the key at 1.0 to the
        // appended end spans no time, so the formula would divide by zero there and the test asks
        // only for a finite value.
        EXPECT_FLOAT_EQ(table.inverseWidths[i], 1.0f / (table.times[i + 1] - table.times[i])) << i;
    }
    for (int i = 0; i < 15; ++i) EXPECT_TRUE(std::isfinite(table.inverseWidths[i])) << i;
    // Past the last entry there is no segment, and an inverse width of 0 makes any interpolation
    // factor computed from it 0 as well.
    for (int i = 4; i < 15; ++i) EXPECT_EQ(table.inverseWidths[i], 0.0f) << i;
}

TEST(Gradient, FixedModeTableSamplesJustBeforeEachKey) {
    Gradient g;
    auto keys = colorKeys({{{1, 0, 0}, 0.3f}, {{0, 1, 0}, 0.6f}, {{0, 0, 1}, 1.0f}});
    g.setColorKeys(keys.data(), 3);
    g.blendMode = kGradientBlendModeFixed;
    GradientEvalTable table;
    g.buildEvaluationTable(table);
    // The default alpha keys at 0 and 1 add time 0 to the colour times 0.3, 0.6 and 1.0, and the
    // appended end makes five. Except for that end, each time is moved back by one step, which is
    // why the first is negative.
    ASSERT_EQ(table.count, 5);
    EXPECT_FLOAT_EQ(table.times[0], -kGradientTimeStep);
    EXPECT_FLOAT_EQ(table.times[3], 1.0f - kGradientTimeStep);
    EXPECT_EQ(table.times[4], 1.0f);
    // The entry just before 0.6 is green because a stepped lookup takes the next key. Sampling one
    // step past 0.6 would already give blue.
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
            // Colour keys take positions 0 to 7 of 15 and alpha keys 8 to 15, scaled by last. With
            // last = 15/16 the times are i / 16, so none is shared and none reaches 1.0.
            colors.push_back({{i / 7.0f, 0, 0}, last * i / 15.0f});
            alphas.push_back({1.0f - i / 7.0f, last * (8 + i) / 15.0f});
        }
        g.setKeys(colors.data(), 8, alphas.data(), 8);
        GradientEvalTable table;
        g.buildEvaluationTable(table);
        // Sixteen keys fill the table, so no end entry is appended here, unlike in the smaller
        // cases where the count is one more than the distinct times.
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
    // Written directly, as the setters cut the count to eight. The count must be limited when it
    // is read, since the key arrays have eight slots and the table sixteen entries.
    g.colorKeyCount = 200;
    g.alphaKeyCount = 0;
    GradientEvalTable table;
    g.buildEvaluationTable(table);
    EXPECT_LE(table.count, 16);
    // The returned colours are not compared; the calls only have to complete with such a count,
    // once for each evaluator.
    evaluateOne(g, 0.5f);
    evaluateOne(g, 0.5f, true);
}

}  // namespace
}  // namespace engine
