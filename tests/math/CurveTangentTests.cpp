/*
 * Exercises the editing operations on keyframe curves: smoothing and linearising tangents, closing
 * loops, splitting a segment, extracting a time range, merging scalar curves into the components
 * of a vector or quaternion curve, and removing quaternion sign flips. Most tests build a small
 * curve, edit it and then check either the keys, with slopes worked out by hand, or the shape, by
 * sampling the edited curve against its source. Splitting underlies much of this: a key made by
 * makeKeyAtTime must leave the curve's shape unchanged. An infinite slope marks a stepped segment,
 * which holds its left value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "CurveTestHelpers.h"
#include "math/CurveTangents.h"

namespace engine {
namespace {

using test::kInf;
using test::makeCurve;

// Numeric derivative of the clamped evaluation.
float slopeAt(KeyframeCurve& curve, float t, float h = 1e-3f) {
    // A central difference, so t has to lie at least h inside the curve: past the end keys the
    // clamped value stays constant and would flatten the result.
    return (curve.evaluateClamped(t + h) - curve.evaluateClamped(t - h)) / (2 * h);
}

KeyframeCurve randomCurve(std::mt19937& random, int count) {
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    KeyframeCurve curve;
    float t = 0.0f;
    for (int i = 0; i < count; ++i) {
        // Steps of at least 0.2 keep the keys in ascending order and well apart. The first key is
        // therefore not at time 0, which is why callers read the range from the keys.
        t += 0.2f + unit(random);
        // Values lie within ±2 and slopes within ±1. The two slopes are drawn separately, so the
        // curve usually has a kink at its keys.
        curve.addKey(Keyframe(t, unit(random) * 4 - 2, unit(random) * 2 - 1, unit(random) * 2 - 1));
    }
    return curve;
}

TEST(CurveTangents, SmoothTangentBlendsNeighbourSlopesByBias) {
    // For the middle key the slope from the left is 1 and to the right is -1. The weights are (1 +
    // bias) / 2 and (1 - bias) / 2, so a bias of 0.5 gives 0.75 - 0.25 = 0.5.
    const struct {
        int32_t index;
        float bias;
        float slope;
    } cases[] = {
        {1, 0.0f, 0.0f}, {1, 1.0f, 1.0f}, {1, -1.0f, -1.0f}, {1, 0.5f, 0.5f},
        {0, 0.0f, 1.0f},  // first key: slope towards the second, bias ignored
        {2, 0.7f, -1.0f}, // last key: slope from the one before
    };
    for (const auto& c : cases) {
        // The starting slopes of 9 match no expected result, so a side left unwritten would fail.
        KeyframeCurve curve = makeCurve({{0, 0, 9, 9}, {1, 1, 9, 9}, {2, 0, 9, 9}});
        curve.smoothTangent(c.index, c.bias);
        EXPECT_FLOAT_EQ(curve.key(c.index).inSlope, c.slope) << c.index << " " << c.bias;
        EXPECT_FLOAT_EQ(curve.key(c.index).outSlope, c.slope) << c.index << " " << c.bias;
    }
    // The plain forwarding form, and a neighbour within the time tolerance counting as flat.
    KeyframeCurve close = makeCurve({{0, 0, 0, 0}, {1, 1, 0, 0}, {1 + kCurveTimeTolerance * 0.5f, 5, 0, 0}});
    smoothTangent(close, 1, 0.0f);
    // The left slope is 1 and the too-close neighbour counts as 0, giving a mean of 0.5. Dividing
    // by that tiny time step would have produced a huge slope instead.
    EXPECT_FLOAT_EQ(close.key(1).outSlope, 0.5f);
    // Fewer than two keys, or an index outside the keys, change nothing.
    KeyframeCurve single = makeCurve({{0, 3, 4, 5}});
    single.smoothTangent(0, 0.0f);
    EXPECT_EQ(single.key(0).inSlope, 4.0f);
    // No expectation follows: the call only has to return without touching a key that doesn't
    // exist.
    close.smoothTangent(7, 0.0f);
}

TEST(CurveTangents, ClosedLoopIsSmoothAcrossTheLoopPoint) {
    KeyframeCurve curve = makeCurve({{0, 0, 0, 0}, {1, 1, 0, 0}, {1.5f, 0.5f, 0, 0}});
    // Appends a key at time 3 that repeats the first key's value, so the curve ends where it
    // begins.
    curve.closeLoop(3.0f);
    ASSERT_EQ(curve.keyCount(), 4);
    EXPECT_EQ(curve.key(3).time, 3.0f);
    EXPECT_EQ(curve.key(3).value, 0.0f);
    // Both ends stand for one loop point, so they share a tangent: the mean of the
    // slopes into the loop end and out of the loop start.
    const float into = (0.0f - 0.5f) / (3.0f - 1.5f);
    const float out = (1.0f - 0.0f) / (1.0f - 0.0f);
    // Here into is -0.5 / 1.5 = -1/3 and out is 1, so the shared tangent is 1/3.
    EXPECT_NEAR(curve.key(0).outSlope, 0.5f * (into + out), 1e-6f);
    EXPECT_NEAR(curve.key(3).inSlope, curve.key(0).outSlope, 1e-6f);
    // Sampled 1e-3 inside each end, so slopeAt's outer sample just reaches the end key. The loose
    // tolerance allows for the curve bending over that distance.
    EXPECT_NEAR(slopeAt(curve, 3.0f - 1e-3f), slopeAt(curve, 1e-3f), 1e-2f);

    // An empty curve has nothing to close.
    KeyframeCurve empty;
    empty.closeLoop(1.0f);
    EXPECT_EQ(empty.keyCount(), 0);

    KeyframeCurveVector3 vectors;
    vectors.addKey(KeyframeVector3(0, {0, 1, 2}));
    vectors.addKey(KeyframeVector3(1, {1, 1, 0}));
    vectors.closeLoop(2.0f);
    ASSERT_EQ(vectors.keyCount(), 3);
    EXPECT_EQ(vectors.key(2).value, Vector3(0, 1, 2));
    EXPECT_NEAR(vectors.key(0).outSlope.x, vectors.key(2).inSlope.x, 1e-6f);
    EXPECT_NEAR(vectors.key(0).outSlope.z, vectors.key(2).inSlope.z, 1e-6f);
}

TEST(CurveTangents, LinearTangentsJoinKeysWithStraightLines) {
    KeyframeCurve curve = makeCurve({{0, 0, 5, 5}, {1, 2, 5, 5}, {3, -2, 5, 5}});
    // Segment slopes are 2 / 1 = 2 and -4 / 2 = -2. A cubic whose two end slopes equal the slope
    // between its keys is a straight line.
    curve.setLinearTangents();
    EXPECT_FLOAT_EQ(curve.key(0).outSlope, 2.0f);
    EXPECT_FLOAT_EQ(curve.key(1).inSlope, 2.0f);
    EXPECT_FLOAT_EQ(curve.key(1).outSlope, -2.0f);
    EXPECT_FLOAT_EQ(curve.key(0).inSlope, 5.0f);  // outer sides untouched
    for (float t = 0.0f; t <= 3.0f; t += 0.125f) {
        // Rises by 2 per unit up to t = 1, then falls by 2 per unit to reach -2 at t = 3.
        const float line = t <= 1.0f ? 2 * t : 2 - 2 * (t - 1);
        EXPECT_NEAR(curve.evaluate(t), line, 1e-5f) << t;
    }
}

TEST(CurveTangents, AddKeySmoothedSmoothsTheKeyAndItsNeighbours) {
    KeyframeCurve curve = makeCurve({{0, 0, 7, 7}, {2, 2, 7, 7}, {4, 0, 7, 7}, {6, 1, 7, 7}});
    // The return value is the new key's index. Only that key and its direct neighbours are
    // smoothed again, so the last key, two places away, still has its 7.
    EXPECT_EQ(curve.addKeySmoothed(3.0f, 3.0f), 2);
    EXPECT_FLOAT_EQ(curve.key(1).outSlope, 0.5f * (1.0f + 1.0f));  // (3 − 2)/1 and (2 − 0)/2
    // The left slope is (3 - 2) / 1 = 1 and the right one (0 - 3) / 1 = -3, so the mean is -1.
    EXPECT_FLOAT_EQ(curve.key(2).outSlope, 0.5f * (-3.0f + 1.0f));
    EXPECT_FLOAT_EQ(curve.key(3).outSlope, 0.5f * (0.5f - 3.0f));
    EXPECT_FLOAT_EQ(curve.key(4).outSlope, 7.0f);
    // A key already sits at time 3, so the second one is refused with -1 and the curve stays as it
    // was.
    EXPECT_EQ(curve.addKeySmoothed(3.0f, 1.0f), -1);
    EXPECT_EQ(curve.keyCount(), 5);
}

TEST(CurveSplitting, SplitKeyLiesOnTheSegment) {
    // Halfway through a linear segment: the line's value and slope.
    Keyframe mid = makeKeyAtTime(Keyframe(0, 1, 2, 2), Keyframe(2, 5, 2, 2), 1.0f);
    EXPECT_FLOAT_EQ(mid.time, 1.0f);
    EXPECT_FLOAT_EQ(mid.value, 3.0f);
    EXPECT_FLOAT_EQ(mid.inSlope, 2.0f);
    EXPECT_FLOAT_EQ(mid.outSlope, 2.0f);

    // Very close to a key the split takes that key's value with flat slopes, as dividing by the
    // tiny remaining time would be unstable. Stepping comes first, though: near the right key of a
    // stepped segment the value is still the left one, 1 and not 5. Infinity on either the left
    // key's outSlope or the right key's inSlope makes the segment stepped. The smoothstep row is
    // 3t² - 2t³ at 0.25: 0.1875 - 0.03125 = 0.15625, with slope 6t - 6t² = 1.125.
    const struct {
        const char* name;
        Keyframe left, right;
        float time;
        Keyframe expected;
    } cases[] = {
        {"next to the left key", {0, 1, 3, 3}, {1, 5, 3, 3}, 1e-6f, {1e-6f, 1, 0, 0}},
        {"next to the right key", {0, 1, 3, 3}, {1, 5, 3, 3}, 1 - 1e-6f, {1 - 1e-6f, 5, 0, 0}},
        {"stepped segment", {0, 1, 0, kInf}, {1, 5, 0, 0}, 0.5f, {0.5f, 1, kInf, kInf}},
        {"stepped near right key", {0, 1, 0, 0}, {1, 5, kInf, 0}, 1 - 1e-6f, {1 - 1e-6f, 1, kInf, kInf}},
        {"smoothstep", {0, 0, 0, 0}, {1, 1, 0, 0}, 0.25f, {0.25f, 0.15625f, 1.125f, 1.125f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Keyframe k = makeKeyAtTime(c.left, c.right, c.time);
        EXPECT_FLOAT_EQ(k.time, c.expected.time);
        EXPECT_NEAR(k.value, c.expected.value, 1e-6f);
        EXPECT_EQ(std::isinf(k.inSlope), std::isinf(c.expected.inSlope));
        // Infinite slopes can't go through EXPECT_NEAR: infinity minus infinity is NaN, and the
        // check would fail.
        if (!std::isinf(k.inSlope)) {
            EXPECT_NEAR(k.inSlope, c.expected.inSlope, 1e-5f);
        }
        // Equal slopes on both sides mean that the split adds no kink.
        EXPECT_EQ(k.inSlope == k.outSlope, true);
    }
}

TEST(CurveSplitting, InsertingSplitKeysKeepsTheCurvesShape) {
    std::mt19937 random(5);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int round = 0; round < 20; ++round) {
        KeyframeCurve curve = randomCurve(random, 6);
        KeyframeCurve split = curve;
        const float first = curve.key(0).time, last = curve.key(5).time;
        for (int i = 0; i < 4; ++i) {
            // Stays 0.05 away from both ends, so the new key falls inside the curve.
            const float t = first + 0.05f + unit(random) * (last - first - 0.1f);
            // Looks in split, not curve: keys inserted in earlier passes have already divided some
            // segments.
            const int32_t segment = split.findSegmentIndex(t);
            if (segment < 0) continue;
            // A cubic is fixed by its values and slopes at two times. Both halves take theirs from
            // the original cubic, so together they trace the same shape, and the neighbouring keys
            // need no change.
            split.addKey(makeKeyAtTime(split.key(segment), split.key(segment + 1), t));
        }
        for (float t = first; t <= last; t += 0.01f) ASSERT_NEAR(split.evaluate(t), curve.evaluate(t), 2e-4f) << t;
    }
}

TEST(CurveSplitting, VectorAndRotationSplitsFollowTheirComponents) {
    // Each component is split on its own. x is a line with slope 1, y eases from 1 to 3 with flat
    // ends and so is 2 halfway, and only z, with its infinite outSlope, is stepped.
    KeyframeVector3 left(0, {0, 1, 2}, {1, 0, 0}, {1, 0, kInf});
    KeyframeVector3 right(2, {2, 3, 4}, {1, 0, 0}, {0, 0, 0});
    KeyframeVector3 k = makeKeyAtTime(left, right, 1.0f);
    EXPECT_FLOAT_EQ(k.value.x, 1.0f);
    EXPECT_FLOAT_EQ(k.outSlope.x, 1.0f);
    EXPECT_FLOAT_EQ(k.value.y, 2.0f);
    EXPECT_FLOAT_EQ(k.value.z, 2.0f);  // stepped component holds the left value
    EXPECT_EQ(k.outSlope.z, kInf);

    KeyframeQuaternion a(0, Quaternion(0, 0, 0, 1));
    a.outSlope = Quaternion(0, 0, kInf, 0);
    KeyframeQuaternion b(1, Quaternion(0, 1, 0, 0));
    KeyframeQuaternion q = makeKeyAtTime(a, b, 0.5f);
    EXPECT_EQ(q.value, Quaternion(0, 0, 0, 1));  // one stepped component holds the whole rotation
    EXPECT_EQ(q.outSlope.z, kInf);
    // Although the whole rotation is held, the infinite slope is kept only on the component that
    // had it.
    EXPECT_NE(q.outSlope.y, kInf);
}

TEST(CurveSplitting, NearestKeyPrefersTheEarlierKeyOnTies) {
    KeyframeCurve curve = makeCurve({{0, 0, 0, 0}, {2, 0, 0, 0}, {3, 0, 0, 0}});
    // Time 1 is equally far from the keys at 0 and 2, and 2.5 from those at 2 and 3; the lower
    // index wins. Times outside the curve give the nearest end key.
    const std::pair<float, int32_t> cases[] = {{1.0f, 0}, {1.01f, 1}, {2.5f, 1}, {-5.0f, 0}, {9.0f, 2}, {2.0f, 1}};
    for (auto [t, index] : cases) EXPECT_EQ(curve.findNearestKeyIndex(t), index) << t;
}

TEST(CurveRangeExtraction, ExtractsASubrangeWithSplitEnds) {
    KeyframeCurve source = makeCurve({{0, 0, 1, 1}, {2, 2, 0, 0}, {4, -1, -1, -1}});
    KeyframeCurve destination;
    // Set beforehand to show that extraction replaces the keys but keeps the destination's wrap
    // mode.
    destination.setPostWrapMode(kWrapPingPong);
    ASSERT_TRUE(KeyframeCurve::extractRange(source, destination, 1.0f, 3.0f));
    // The range 1 to 3 contains one source key, at 2. Two split keys close the ends, and all times
    // move back by the start, giving 0, 1 and 2.
    ASSERT_EQ(destination.keyCount(), 3);
    EXPECT_FLOAT_EQ(destination.key(0).time, 0.0f);
    EXPECT_FLOAT_EQ(destination.key(1).time, 1.0f);
    EXPECT_FLOAT_EQ(destination.key(2).time, 2.0f);
    EXPECT_EQ(destination.getPostWrapMode(), kWrapPingPong);
    for (float t = 0.0f; t <= 2.0f; t += 0.05f) {
        EXPECT_NEAR(destination.evaluateClamped(t), source.evaluateClamped(t + 1.0f), 1e-4f) << t;
    }
}

TEST(CurveRangeExtraction, RefusesEmptyRangesAndLeavesTheDestination) {
    KeyframeCurve source = makeCurve({{0, 0, 0, 0}, {2, 2, 0, 0}, {4, -1, 0, 0}});
    KeyframeCurve destination = makeCurve({{5, 5, 0, 0}});
    // In order: no length, reversed, wholly after the source, wholly before it, an infinite start
    // and a NaN start.
    const std::pair<float, float> refused[] = {
        {1.0f, 1.0f}, {3.0f, 1.0f}, {10.0f, 12.0f}, {-5.0f, -1.0f}, {kInf, 5.0f},
        {std::numeric_limits<float>::quiet_NaN(), 2.0f}};
    for (auto [start, end] : refused) {
        // The destination survives from case to case, so one refusal that cleared or altered it
        // would show up here.
        EXPECT_FALSE(KeyframeCurve::extractRange(source, destination, start, end)) << start << " " << end;
        ASSERT_EQ(destination.keyCount(), 1);
        EXPECT_EQ(destination.key(0).time, 5.0f);
    }
    KeyframeCurve empty;
    EXPECT_FALSE(KeyframeCurve::extractRange(empty, destination, 0.0f, 1.0f));
    EXPECT_EQ(destination.keyCount(), 1);
}

TEST(CurveRangeExtraction, MatchesTheSourceOverRandomRanges) {
    std::mt19937 random(9);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int round = 0; round < 50; ++round) {
        KeyframeCurve source = randomCurve(random, 8);
        const float first = source.key(0).time, last = source.key(7).time;
        // The start may lie up to 0.5 before the first key. Since the length below is at least
        // 0.6, the range still overlaps the source and extraction has to succeed in each round.
        float start = first - 0.5f + unit(random) * (last - first);
        // Range ends on keys, within the tolerance, take the key itself.
        if (round % 5 == 0) start = source.key(2).time + kRangeKeyTolerance * 0.5f;
        const float end = start + 0.6f + unit(random) * (last - first);
        KeyframeCurve destination;
        ASSERT_TRUE(KeyframeCurve::extractRange(source, destination, start, end));
        // Only the part that the source covers is compared.
        const float clampedStart = std::max(start, first);
        const float clampedEnd = std::min(end, last);
        for (int32_t i = 1; i < destination.keyCount(); ++i) {
            // A range end that falls almost on a source key must not leave two keys at the same
            // time.
            ASSERT_GT(destination.key(i).time, destination.key(i - 1).time);
        }
        for (float t = clampedStart; t <= clampedEnd; t += 0.01f) {
            // Times are shifted by the requested start, not the clamped one. If the range begins
            // before the source, the first extracted key lies later than 0.
            ASSERT_NEAR(destination.evaluateClamped(t - start), source.evaluateClamped(t), 2e-3f)
                << "round " << round << " t " << t;
        }
    }
    // Extracting a curve into itself.
    KeyframeCurve curve = makeCurve({{0, 0, 0, 0}, {2, 2, 0, 0}, {4, -1, 0, 0}});
    // Source and destination are the same object, so the source keys must not be overwritten
    // before they have been read. Both range ends fall on keys, which move from 2 and 4 to 0 and
    // 2.
    ASSERT_TRUE(KeyframeCurve::extractRange(curve, curve, 2.0f, 4.0f));
    ASSERT_EQ(curve.keyCount(), 2);
    EXPECT_EQ(curve.key(1).time, 2.0f);
    EXPECT_EQ(curve.key(1).value, -1.0f);
}

TEST(CurveRangeExtraction, VectorAndRotationCurves) {
    KeyframeCurveVector3 vectors;
    vectors.addKey(KeyframeVector3(0, {0, 0, 0}, {1, 2, 3}, {1, 2, 3}));
    vectors.addKey(KeyframeVector3(4, {4, 8, 12}, {1, 2, 3}, {1, 2, 3}));
    KeyframeCurveVector3 vectorPart;
    ASSERT_TRUE(KeyframeCurveVector3::extractRange(vectors, vectorPart, 1.0f, 2.0f));
    ASSERT_EQ(vectorPart.keyCount(), 2);
    // The z component rises by 3 per unit, so at the range end, source time 2, it is 6.
    EXPECT_NEAR(vectorPart.key(1).value.z, 6.0f, 1e-5f);

    KeyframeCurveQuaternion rotations;
    rotations.addKey(KeyframeQuaternion(0, Quaternion(0, 0, 0, 1)));
    rotations.addKey(KeyframeQuaternion(1, Quaternion(0, 1, 0, 0)));
    KeyframeCurveQuaternion rotationPart;
    ASSERT_TRUE(KeyframeCurveQuaternion::extractRange(rotations, rotationPart, 0.5f, 1.0f));
    ASSERT_EQ(rotationPart.keyCount(), 2);
    // Halfway between the two rotations, y is the plain component mix of 0.5. A normalised
    // quaternion would have 0.7071 here, so split keys aren't renormalised.
    EXPECT_NEAR(rotationPart.key(0).value.y, 0.5f, 1e-6f);
    EXPECT_EQ(rotationPart.key(1).value, Quaternion(0, 1, 0, 0));
}

TEST(CurveMerging, IntoAnEmptyDestinationSetsOnlyTheComponent) {
    KeyframeCurve source = makeCurve({{0, 1, 2, 3}, {1, 4, 5, 6}, {2, 7, 8, 9}});
    source.setPreWrapMode(kWrapRepeat);
    source.setPostWrapMode(kWrapPingPong);
    source.setExtra(42);

    KeyframeCurveVector3 destination;
    // The last argument fills the components that no source has supplied yet; their slopes start
    // at 0.
    mergeComponentCurve(source, 1, destination, Vector3(-1, -2, -3));
    ASSERT_EQ(destination.keyCount(), 3);
    for (int32_t i = 0; i < 3; ++i) {
        const KeyframeVector3& k = destination.key(i);
        EXPECT_EQ(k.time, source.key(i).time);
        EXPECT_EQ(k.value, Vector3(-1, source.key(i).value, -3));
        EXPECT_EQ(k.inSlope, Vector3(0, source.key(i).inSlope, 0));
        EXPECT_EQ(k.outSlope, Vector3(0, source.key(i).outSlope, 0));
    }
    // The extra value is carried over even though the merged component isn't the first.
    EXPECT_EQ(destination.extra(), 42);

    // Component 0 carries the wrap modes; an index outside the components does nothing.
    KeyframeCurveQuaternion rotations;
    mergeComponentCurve(source, 0, rotations, Quaternion::identity());
    ASSERT_EQ(rotations.keyCount(), 3);
    // Only x comes from the source; identity supplies 0, 0 and 1 for y, z and w.
    EXPECT_EQ(rotations.key(2).value, Quaternion(7, 0, 0, 1));
    KeyframeCurveQuaternion untouched;
    // Quaternion components are numbered 0 to 3, so 4 is the first invalid index.
    mergeComponentCurve(source, 4, untouched, Quaternion::identity());
    EXPECT_EQ(untouched.keyCount(), 0);
}

TEST(CurveMerging, ComponentsFromDifferentKeyTimesKeepTheirShapes) {
    KeyframeCurve x = makeCurve({{0, 0, 1, 1}, {1, 2, 0, 0}, {2, 1, -1, -1}});
    KeyframeCurve y = makeCurve({{0.5f, 3, 0, 0}, {1.5f, -1, 2, 2}});
    KeyframeCurve z = makeCurve({{0.25f, 9, 0, 0}});

    // A key holds all components at one time, so the result needs the union of the three curves'
    // key times. Each merge may add keys between existing ones, and these must not bend the
    // components merged earlier.
    KeyframeCurveVector3 merged;
    mergeComponentCurve(x, 0, merged, Vector3::zero());
    mergeComponentCurve(y, 1, merged, Vector3::zero());
    mergeComponentCurve(z, 2, merged, Vector3::zero());
    const float expectedTimes[] = {0.0f, 0.25f, 0.5f, 1.0f, 1.5f, 2.0f};
    ASSERT_EQ(merged.keyCount(), 6);
    for (int32_t i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(merged.key(i).time, expectedTimes[i]);

    for (float t = 0.0f; t <= 2.0f; t += 0.02f) {
        Vector3 v = merged.evaluateClamped(t);
        EXPECT_NEAR(v.x, x.evaluateClamped(t), 1e-4f) << t;
        // Compared only between y's own first and last key; before them, the expectation after the
        // loop covers the first value.
        if (t >= 0.5f && t <= 1.5f) {
            EXPECT_NEAR(v.y, y.evaluateClamped(t), 1e-4f) << t;
        }
        EXPECT_EQ(v.z, 9.0f) << t;  // a single-key source is constant
    }
    EXPECT_FLOAT_EQ(merged.key(0).value.y, 3.0f);  // before the source: its first value
}

TEST(QuaternionCurves, AlignHemispheresRemovesSignFlips) {
    KeyframeCurveQuaternion curve;
    // These turn steadily around y, but the second and fourth are stored negated. q and -q are the
    // same rotation, yet mixing components between opposite signs passes close to zero instead of
    // following the short arc.
    const Quaternion values[] = {Quaternion(0, 0, 0, 1), Quaternion(0, -0.38268343f, 0, -0.9238795f),
                                 Quaternion(0, 0.7071068f, 0, 0.7071068f), Quaternion(0, -0.9238795f, 0, -0.38268343f)};
    for (int i = 0; i < 4; ++i) curve.addKey(KeyframeQuaternion(float(i), values[i]));
    curve.alignHemispheres();
    for (int i = 0; i < 4; ++i) {
        const Quaternion& q = curve.key(i).value;
        EXPECT_TRUE(q == values[i] || q == -values[i]) << i;
        if (i > 0) {
            // A dot product of zero or more puts neighbours in the same hemisphere. Keys are
            // compared after alignment, so a flip of one key affects the choice for the next.
            EXPECT_GE(dot(q, curve.key(i - 1).value), 0.0f) << i;
        }
    }
    // Every tangent is smoothed: the middle keys take the mean neighbour slope.
    const Quaternion& a = curve.key(0).value;
    const Quaternion& c = curve.key(2).value;
    // The keys are one unit apart, so the middle value cancels out of the mean: ((b - a) + (c -
    // b)) / 2 = (c - a) / 2.
    EXPECT_NEAR(curve.key(1).outSlope.y, 0.5f * (c.y - a.y), 1e-6f);

    KeyframeCurveQuaternion loop;
    loop.addKey(KeyframeQuaternion(0, Quaternion(0, 0, 0, 1)));
    loop.addKey(KeyframeQuaternion(1, Quaternion(0, 0.7071068f, 0, 0.7071068f)));
    // The same rotation as the first key but with the opposite sign. Aligning the last key flips
    // it, so the loop ends on the very value it starts from; the zeros may turn into -0, which
    // still compares equal.
    loop.addKey(KeyframeQuaternion(2, Quaternion(0, 0, 0, -1)));
    loop.alignLastKey();
    EXPECT_EQ(loop.key(2).value, Quaternion(0, 0, 0, 1));
    // The last key is smoothed as well, which leaves the same slope on both sides.
    EXPECT_EQ(loop.key(2).inSlope, loop.key(2).outSlope);
}

}  // namespace
}  // namespace engine
