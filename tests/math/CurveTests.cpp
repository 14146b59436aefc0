/*
 * Checks the scalar, Vector3 and quaternion keyframe curves and the free functions for Hermite
 * evaluation and time wrapping. A typical test builds a curve through makeCurve, assignKeys or
 * addKey, sets the wrap modes, and compares evaluate, evaluateClamped and evaluateWithoutCache
 * with hand-worked numbers or with each other. The uncached path serves as the reference, because
 * the other two may answer from a segment remembered by an earlier call. That memory makes call
 * order matter: several tests evaluate once only to fill a cache, then change the keys or mark the
 * cache, and evaluate again. The remaining tests cover key editing, time scaling, copying and
 * memory labels.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "CurveTestHelpers.h"
#include "math/KeyframeCurve.h"

namespace engine {
namespace {

using test::kInf;
using test::makeCurve;

// Smoothstep from (0, 0) to (1, 1): value 3t² − 2t³.
KeyframeCurve unitSmoothstep() { return makeCurve({{0, 0, 0, 0}, {1, 1, 0, 0}}); }
// Expected value on the unit segment, computed apart from the curve code. For t = 0.25 it gives 3
// · 0.0625 − 2 · 0.015625 = 0.15625.
float smoothstep(float t) { return 3 * t * t - 2 * t * t * t; }

// Without keys the range comes back inverted, +infinity to −infinity, so its start lies after its
// end. Evaluation gives 0 rather than failing, and the searches report −1, even when the hint is
// 0.
TEST(KeyframeCurve, EmptyCurveHasNoRangeAndEvaluatesToZero) {
    KeyframeCurve curve;
    auto range = curve.getTimeRange();
    EXPECT_EQ(range.first, kInf);
    EXPECT_EQ(range.second, -kInf);
    EXPECT_FALSE(curve.isValid());
    EXPECT_EQ(curve.evaluate(0.5f), 0.0f);
    EXPECT_EQ(curve.evaluateClamped(0.5f), 0.0f);
    EXPECT_EQ(curve.evaluateWithoutCache(0.5f), 0.0f);
    EXPECT_EQ(curve.findSegmentIndex(0.5f), -1);
    EXPECT_EQ(curve.findSegmentIndexFromHint(0, 0.5f), -1);
    EXPECT_EQ(curve.findNearestKeyIndex(0.5f), -1);
}

// One key spans no time, so there is no period to wrap by and the value must simply hold. The
// slopes 3 and −1 are there to expose extrapolation: following the out slope at time 2.5 would
// move the result away from 7.5. The comparisons are exact, even at 1e30.
TEST(KeyframeCurve, SingleKeyHoldsItsValueForEveryTimeAndWrapMode) {
    for (int32_t mode : {kWrapRepeatUncached, kWrapRepeat, kWrapPingPong, kWrapClamp}) {
        KeyframeCurve curve = makeCurve({{2.0f, 7.5f, 3.0f, -1.0f}});
        curve.setPreWrapMode(mode);
        curve.setPostWrapMode(mode);
        for (float t : {-1e6f, -3.0f, 2.0f, 2.5f, 100.0f, 1e30f}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " time " << t);
            EXPECT_EQ(curve.evaluate(t), 7.5f);
            EXPECT_EQ(curve.evaluateClamped(t), 7.5f);
            EXPECT_EQ(curve.evaluateWithoutCache(t), 7.5f);
        }
    }
}

// Keys are written as time, value, in slope, out slope. The segment between two keys uses the out
// slope of the left one and the in slope of the right one.
struct EvaluationCase {
    const char* name;
    std::vector<Keyframe> keys;
    float time;
    float expected;
};

// Each case goes through three evaluation paths that must agree with the same number. In "second
// segment", time 1.5 is halfway from (1, 1) to (2, 3) with flat slopes, so the result is 1 + 2 ·
// 0.5 = 2. An infinite slope on either side of a segment holds the left value until the next key
// is reached: 0.999 still gives 1, while time 1.0 gives 5.
TEST(KeyframeCurve, EvaluatesHermiteSegmentsAgainstHandComputedValues) {
    const std::vector<EvaluationCase> cases = {
        {"smoothstep quarter", {{0, 0, 0, 0}, {1, 1, 0, 0}}, 0.25f, 0.15625f},
        {"smoothstep half", {{0, 0, 0, 0}, {1, 1, 0, 0}}, 0.5f, 0.5f},
        {"smoothstep three quarters", {{0, 0, 0, 0}, {1, 1, 0, 0}}, 0.75f, 0.84375f},
        {"line through slopes", {{0, 0, 1, 1}, {2, 2, 1, 1}}, 1.3f, 1.3f},
        // u³ − 3u² + 2u: outgoing slope 2, incoming −1, equal end values.
        {"bump", {{0, 0, 0, 2}, {1, 0, -1, 0}}, 0.5f, 0.375f},
        // Segment of length 2: a = −0.75, b = 2, c = 1, d = 1 at u = 1.
        {"long segment", {{1, 1, 0, 1}, {3, 5, 0, 0}}, 2.0f, 3.25f},
        {"second segment", {{0, 0, 0, 0}, {1, 1, 0, 0}, {2, 3, 0, 0}}, 1.5f, 2.0f},
        {"on interior key", {{0, 0, 0, 0}, {1, 1, 0, 0}, {2, 3, 0, 0}}, 1.0f, 1.0f},
        {"stepped by out slope", {{0, 1, 0, kInf}, {1, 5, 0, 0}}, 0.999f, 1.0f},
        {"stepped by in slope", {{0, 1, 0, 0}, {1, 5, kInf, 0}}, 0.5f, 1.0f},
        {"stepped reaches next key", {{0, 1, 0, kInf}, {1, 5, 0, 0}, {2, 0, 0, 0}}, 1.0f, 5.0f},
    };
    for (const EvaluationCase& c : cases) {
        SCOPED_TRACE(c.name);
        KeyframeCurve curve;
        // The keys are in a vector here, and makeCurve only takes an initializer list, so they are
        // assigned directly.
        curve.assignKeys(c.keys.data(), static_cast<int32_t>(c.keys.size()));
        EXPECT_NEAR(curve.evaluate(c.time), c.expected, 1e-5f);
        EXPECT_NEAR(curve.evaluateWithoutCache(c.time), c.expected, 1e-5f);
        EXPECT_NEAR(curve.evaluateClamped(c.time), c.expected, 1e-5f);
    }
}

// Pins the argument order: parameter, start value, start slope, end slope, end value. At 0 the
// value is 2 and the derivative 5; at 1 they are 3 and 7. Four different numbers make a swapped
// pair show up.
TEST(KeyframeCurve, HermiteBasisAndItsDerivative) {
    EXPECT_FLOAT_EQ(evaluateHermite(0.0f, 2, 5, 7, 3), 2.0f);
    EXPECT_FLOAT_EQ(evaluateHermite(1.0f, 2, 5, 7, 3), 3.0f);
    EXPECT_FLOAT_EQ(evaluateHermiteDerivative(0.0f, 2, 5, 7, 3), 5.0f);
    EXPECT_FLOAT_EQ(evaluateHermiteDerivative(1.0f, 2, 5, 7, 3), 7.0f);
    // With zero slopes the midpoint is the plain average in each component: x runs from 0 to 1 and
    // gives 0.5, z runs from 2 to 0 and gives 1, while y and w have equal ends and stay put.
    Vector4 v = evaluateHermite(0.5f, Vector4(0, 1, 2, 3), Vector4(0, 0, 0, 0), Vector4(0, 0, 0, 0),
                                Vector4(1, 1, 0, 3));
    EXPECT_FLOAT_EQ(v.x, 0.5f);
    EXPECT_FLOAT_EQ(v.y, 1.0f);
    EXPECT_FLOAT_EQ(v.z, 1.0f);
    EXPECT_FLOAT_EQ(v.w, 3.0f);
}

// The mode is applied before the first key and after the last one, so the sign of the time decides
// which side a row tests.
struct WrapCase {
    int32_t mode;
    float time;
    float equivalentTime;  // where the smoothstep segment is sampled
};

// The keys span 0 to 1, so the period is 1. Repeat shifts by whole periods: −1.6 + 2 = 0.4.
// Ping-pong runs every second pass backwards: 1.25 is a quarter into the second pass and maps to
// 0.75, while 2.25 is in the third pass and maps to 0.25. The last row uses mode 1, which is none
// of the named modes and must clamp.
TEST(KeyframeCurve, WrapModesMapTimesOutsideTheKeys) {
    const WrapCase cases[] = {
        {kWrapRepeat, 2.25f, 0.25f},          {kWrapRepeat, -0.75f, 0.25f},
        {kWrapRepeatUncached, 2.25f, 0.25f},  {kWrapRepeatUncached, -1.6f, 0.4f},
        {kWrapPingPong, 1.25f, 0.75f},        {kWrapPingPong, -0.25f, 0.25f},
        {kWrapPingPong, 2.25f, 0.25f},        {kWrapClamp, 5.0f, 1.0f},
        {kWrapClamp, -3.0f, 0.0f},            {1, 7.0f, 1.0f},
    };
    for (const WrapCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " time " << c.time);
        KeyframeCurve curve = unitSmoothstep();
        curve.setPreWrapMode(c.mode);
        curve.setPostWrapMode(c.mode);
        EXPECT_NEAR(curve.evaluate(c.time), smoothstep(c.equivalentTime), 1e-5f);
        EXPECT_NEAR(curve.evaluateWithoutCache(c.time), smoothstep(c.equivalentTime), 1e-5f);
        // Checking the wrapped time as well separates a wrapping error from an evaluation error,
        // since smoothstep can be nearly flat and hide a small shift in time.
        EXPECT_NEAR(curve.wrapTime(c.time), c.equivalentTime, 1e-5f);
    }
}

// Only 0, 2, 4 and 8 survive the round trip; any other number in the table reads back as 8. The
// value 3 shows that a mode is matched as a whole and not bit by bit, and −1 and 16 cover both
// sides of the valid numbers.
TEST(KeyframeCurve, WrapModesReadBackAsTheirExternalValues) {
    const std::pair<int32_t, int32_t> cases[] = {{0, 0}, {2, 2}, {4, 4}, {8, 8}, {1, 8}, {3, 8}, {-1, 8}, {16, 8}};
    for (auto [set, expected] : cases) {
        KeyframeCurve curve;
        curve.setPreWrapMode(set);
        curve.setPostWrapMode(set);
        EXPECT_EQ(curve.getPreWrapMode(), expected) << set;
        EXPECT_EQ(curve.getPostWrapMode(), expected) << set;
    }
    EXPECT_EQ(KeyframeCurve().getPostWrapMode(), kWrapClamp);
}

// The cached segment is stored in unwrapped time. Sampling at 2.25 must leave an interval from 2
// to 3, not 0 to 1, so that 2.3 falls inside it and is answered without wrapping again.
TEST(KeyframeCurve, CachedRepeatServesTheWholeLoopIterationFromTheCache) {
    KeyframeCurve curve = unitSmoothstep();
    curve.setPostWrapMode(kWrapRepeat);
    CurveSegmentCache cache;
    EXPECT_NEAR(curve.evaluate(2.25f, &cache), smoothstep(0.25f), 1e-6f);
    EXPECT_FLOAT_EQ(cache.startTime, 2.0f);
    EXPECT_FLOAT_EQ(cache.endTime, 3.0f);
    // A marked cache shows whether the next evaluation used it or refilled it.
    cache.d += 100.0f;
    // The constant term d is added to the result as it is, so a cache hit comes out exactly 100
    // higher, and a refill would bring back plain smoothstep(0.3).
    EXPECT_NEAR(curve.evaluate(2.3f, &cache), smoothstep(0.3f) + 100.0f, 1e-4f);
    // The uncached repeat leaves the cache alone.
    KeyframeCurve uncached = unitSmoothstep();
    uncached.setPostWrapMode(kWrapRepeatUncached);
    CurveSegmentCache untouched;
    uncached.evaluate(2.25f, &untouched);
    // A fresh cache starts at infinity, an interval no finite time falls into; finding it
    // unchanged proves that nothing was written.
    EXPECT_EQ(untouched.startTime, kInf);
}

// Past the last key the cache must describe a constant over an interval that is open towards large
// times. The result 104 at 1e30 is the held 4 plus the marker 100. It also requires the higher
// terms of the cached cubic to be zero, since a time offset that large would blow up any of them.
TEST(KeyframeCurve, ClampAfterTheLastKeyHoldsWithoutRefillingTheCache) {
    KeyframeCurve curve = makeCurve({{0, 1, 0, 0}, {1, 4, 0, 0}});
    CurveSegmentCache cache;
    EXPECT_EQ(curve.evaluate(5.0f, &cache), 4.0f);
    cache.d += 100.0f;
    EXPECT_EQ(curve.evaluate(1e30f, &cache), 104.0f);
    // An infinite time is outside every cache interval and still holds the end value.
    EXPECT_EQ(curve.evaluate(kInf), 4.0f);
    // These calls pass no cache, so the curve uses its own, and the time jumps from one end to the
    // other. The value held at the end just left must not be returned for the opposite end.
    EXPECT_EQ(curve.evaluate(-kInf), 1.0f);
    EXPECT_EQ(curve.evaluateClamped(kInf), 4.0f);
    EXPECT_EQ(curve.evaluate(-1e30f), 1.0f);
}

// The curve's own cache is carried from one sample to the next, so each result may depend on where
// the previous sample was. evaluateWithoutCache has no such memory and gives the expected value.
TEST(KeyframeCurve, CachedEvaluationMatchesDirectEvaluationOverARandomCurve) {
    std::mt19937 random(1234);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    KeyframeCurve curve;
    float t = 0.0f;
    for (int i = 0; i < 40; ++i) {
        // Neighbouring keys are at least 0.05 apart, so the times are strictly rising and addKey
        // has no duplicate to refuse.
        t += 0.05f + unit(random);
        curve.addKey(Keyframe(t, unit(random) * 10 - 5, unit(random) * 4 - 2, unit(random) * 4 - 2));
    }
    const float first = curve.key(0).time, last = curve.key(curve.keyCount() - 1).time;
    for (int32_t mode : {kWrapRepeat, kWrapRepeatUncached, kWrapPingPong, kWrapClamp}) {
        curve.setPreWrapMode(mode);
        curve.setPostWrapMode(mode);
        // Forward playback, backward playback and random jumps exercise every hint path.
        std::vector<float> times;
        // The step of 0.037 is smaller than the smallest key distance of 0.05, so the forward
        // sweep enters every segment in turn. Going back, a step of 0.091 can jump over a short
        // one. The sweeps and jumps start and end outside the keys to take in both wrap sides.
        for (float s = first - 3; s < last + 3; s += 0.037f) times.push_back(s);
        for (float s = last + 2; s > first - 2; s -= 0.091f) times.push_back(s);
        for (int i = 0; i < 300; ++i) times.push_back(first - 5 + unit(random) * (last - first + 10));
        for (float s : times) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " time " << s);
            const float expected = curve.evaluateWithoutCache(s);
            // The tolerance grows with the value. Wrapped and cached times are rounded differently
            // from the direct path, and steep slopes turn a small time error into a larger value
            // error.
            ASSERT_NEAR(curve.evaluate(s), expected, 2e-3f * (1 + std::fabs(expected)));
            // evaluateClamped ignores the wrap modes, so it can only be compared with the wrapped
            // reference between the first and last key.
            if (s >= first && s <= last) {
                ASSERT_NEAR(curve.evaluateClamped(s), expected, 1e-3f);
            }
        }
    }
}

// The first two evaluations fill the cache behind evaluate and the one behind evaluateClamped,
// both with the segment from 0 to 1. Adding a key at 0.5 must drop both, otherwise the old
// midpoint 0.5 would come back instead of 10.
TEST(KeyframeCurve, KeyChangesInvalidateTheOwnCaches) {
    KeyframeCurve curve = unitSmoothstep();
    EXPECT_NEAR(curve.evaluate(0.5f), 0.5f, 1e-6f);
    EXPECT_NEAR(curve.evaluateClamped(0.5f), 0.5f, 1e-6f);
    ASSERT_EQ(curve.addKey(Keyframe(0.5f, 10.0f)), 1);
    EXPECT_NEAR(curve.evaluate(0.5f), 10.0f, 1e-5f);
    EXPECT_NEAR(curve.evaluateClamped(0.5f), 10.0f, 1e-5f);
    curve.setPostWrapMode(kWrapRepeat);
    // With repeat set, 1.5 wraps by one period to 0.5 and lands on the new key.
    EXPECT_NEAR(curve.evaluate(1.5f), 10.0f, 1e-4f);
}

// A cache owned by the caller is not told about key changes. Its index 8 outlives the removal that
// leaves only keys 0, 1 and 2, so it has to be checked against the key count before it is used as
// a starting point for the search.
TEST(KeyframeCurve, StaleCallerCacheNeverReadsOutsideTheKeys) {
    KeyframeCurve curve;
    for (int i = 0; i < 10; ++i) curve.addKey(Keyframe(float(i), float(i)));
    CurveSegmentCache cache;
    curve.evaluate(8.5f, &cache);
    EXPECT_EQ(cache.lhsIndex, 8);
    const Keyframe* first = curve.keys().begin() + 3;
    // Removes the half-open range from key 3 to the end. The pointer is taken just before the call
    // because it points into the array being edited.
    curve.removeKeys(first, curve.keys().end());
    cache.startTime = cache.endTime = kInf;  // forces a search from the stale index
    EXPECT_NEAR(curve.evaluate(1.5f, &cache), 1.5f, 0.2f);
    EXPECT_LT(cache.lhsIndex, curve.keyCount());
}

// addKey returns the index at which the key was inserted: time 2 lands between 1 and 3 and gives
// 1, and time 0 goes to the front and gives 0. A second key at time 2 gives −1, and the loop below
// shows that its value 99 did not replace the stored one.
TEST(KeyframeCurve, AddKeyKeepsOrderAndRefusesDuplicateTimes) {
    KeyframeCurve curve;
    EXPECT_EQ(curve.addKey(Keyframe(1.0f, 1.0f)), 0);
    EXPECT_EQ(curve.addKey(Keyframe(3.0f, 3.0f)), 1);
    EXPECT_EQ(curve.addKey(Keyframe(2.0f, 2.0f)), 1);
    EXPECT_EQ(curve.addKey(Keyframe(0.0f, 0.0f)), 0);
    EXPECT_EQ(curve.addKey(Keyframe(2.0f, 99.0f)), -1);
    ASSERT_EQ(curve.keyCount(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(curve.key(i).time, float(i));
        EXPECT_EQ(curve.key(i).value, float(i));
    }
}

// A key is dropped if its time or value is NaN or infinite. Of the five, those at times 0 and 2
// remain; the latter is kept although its slopes are NaN and infinite, because an infinite slope
// is how a step is expressed.
TEST(KeyframeCurve, NonFiniteKeysAreDroppedWhenAssigned) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Keyframe keys[] = {{0, 1, 0, 0}, {1, nan, 0, 0}, {kInf, 2, 0, 0}, {2, 3, nan, kInf}, {3, -kInf, 0, 0}};
    KeyframeCurve curve;
    curve.assignKeys(keys, 5);
    ASSERT_EQ(curve.keyCount(), 2);
    EXPECT_EQ(curve.key(0).time, 0.0f);
    EXPECT_EQ(curve.key(1).time, 2.0f);  // slopes are not tested
    // Assigning a curve's own keys back to it.
    curve.assignKeys(curve.keys().data(), curve.keyCount());
    // Source and destination are the same array in this call, so both keys would be lost if the
    // storage were cleared before it was read.
    ASSERT_EQ(curve.keyCount(), 2);
    EXPECT_EQ(curve.key(1).value, 3.0f);

    // One NaN component is enough to drop a whole vector key, so the middle one goes.
    KeyframeCurveVector3 vectors;
    const KeyframeVector3 vectorKeys[] = {{0, {1, 2, 3}}, {1, {1, nan, 3}}, {2, {0, 0, 0}}};
    vectors.assignKeys(vectorKeys, 3);
    EXPECT_EQ(vectors.keyCount(), 2);
}

// A linear scan gives the expected segment, limited to 0 through n − 2 so that there is a
// right-hand key. A time equal to an interior key belongs to the segment starting there.
TEST(KeyframeCurve, SegmentSearchesAgreeWithBruteForce) {
    std::mt19937 random(77);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    KeyframeCurve curve;
    float t = 0.0f;
    std::vector<float> times;
    for (int i = 0; i < 25; ++i) {
        t += 0.1f + unit(random);
        times.push_back(t);
        curve.addKey(Keyframe(t, 0.0f));
    }
    const int32_t n = curve.keyCount();
    for (int i = 0; i < 2000; ++i) {
        // Samples reach one unit before time 0 and one past the last key, so the cases outside the
        // keys are covered too.
        const float s = -1.0f + unit(random) * (t + 2.0f);
        int32_t segment = 0;
        while (segment + 2 < n && times[segment + 1] <= s) ++segment;
        const bool inside = s > times.front() && s < times.back();
        SCOPED_TRACE(s);
        ASSERT_EQ(curve.findSegmentIndex(s), inside ? segment : -1);
        // Any hint, including stale ones past the end, finds the same segment.
        const int32_t hint = static_cast<int32_t>(unit(random) * (n + 6)) - 1;
        // The two searches differ outside the keys: findSegmentIndex reports −1, while the hinted
        // one returns the end segment, 0 or n − 2. With 25 keys the hints run from −1 to 29.
        ASSERT_EQ(curve.findSegmentIndexFromHint(hint, s), segment) << "hint " << hint;

        int32_t nearest = 0;
        for (int32_t k = 1; k < n; ++k) {
            // The strict comparison keeps the earlier key when two are equally near.
            if (std::fabs(times[k] - s) < std::fabs(times[nearest] - s)) nearest = k;
        }
        ASSERT_EQ(curve.findNearestKeyIndex(s), nearest);
    }
}

// moveKey returns the new index, or −1 if the move is refused. It has three outcomes: a free time
// moves the key, a time close to a neighbour changes only the value, and a time equal to another
// key's changes nothing.
TEST(KeyframeCurve, MoveKeyReordersSnapsAndNeverLosesTheKey) {
    auto base = [] { return makeCurve({{0, 0, 0, 0}, {1, 1, 0, 0}, {2, 2, 0, 0}, {3, 3, 0, 0}}); };

    KeyframeCurve moved = base();
    // Taking out key 1 and putting it back at 2.5 gives the times 0, 2, 2.5, 3, hence index 2.
    EXPECT_EQ(moved.moveKey(1, Keyframe(2.5f, 7.0f)), 2);
    EXPECT_EQ(moved.key(2).time, 2.5f);
    EXPECT_EQ(moved.key(2).value, 7.0f);
    EXPECT_EQ(moved.keyCount(), 4);

    // Within the time tolerance of a neighbour: the key keeps its old time.
    KeyframeCurve snapped = base();
    EXPECT_EQ(snapped.moveKey(1, Keyframe(2.0f + kCurveTimeTolerance * 0.5f, 7.0f)), 1);
    EXPECT_EQ(snapped.key(1).time, 1.0f);
    EXPECT_EQ(snapped.key(1).value, 7.0f);

    // Exactly onto the last key's time: refused, and the curve is as it was.
    KeyframeCurve refused = base();
    // A refusal must leave the original key in place; an implementation that removes it first has
    // to put it back.
    EXPECT_EQ(refused.moveKey(1, Keyframe(3.0f, 7.0f)), -1);
    ASSERT_EQ(refused.keyCount(), 4);
    EXPECT_EQ(refused.key(1).time, 1.0f);
    EXPECT_EQ(refused.key(1).value, 1.0f);

    KeyframeCurve outOfRange = base();
    // Index 4 is one past the last key, and −1 is below the first.
    EXPECT_EQ(outOfRange.moveKey(4, Keyframe(5.0f, 0.0f)), -1);
    EXPECT_EQ(outOfRange.moveKey(-1, Keyframe(5.0f, 0.0f)), -1);
    EXPECT_EQ(outOfRange.keyCount(), 4);
}

// Times are multiplied by the factor and slopes divided by it, so the shape stays the same: the
// out slope 2 becomes 1, and the stretched curve at 2s equals the original at s.
TEST(KeyframeCurve, ScaleTimeStretchesTheCurve) {
    KeyframeCurve curve = makeCurve({{0, 0, 0, 2}, {1, 1, 0.5f, -1}, {3, -2, 1, 0}});
    KeyframeCurve stretched = curve;
    stretched.scaleTime(2.0f);
    EXPECT_EQ(stretched.key(2).time, 6.0f);
    EXPECT_EQ(stretched.key(0).outSlope, 1.0f);
    for (float s = 0.0f; s <= 3.0f; s += 0.1f) EXPECT_NEAR(stretched.evaluate(2 * s), curve.evaluate(s), 1e-4f);
    // A factor that would collapse or reverse the keys is ignored.
    for (float factor : {0.0f, -1.0f, kInf, std::numeric_limits<float>::quiet_NaN()}) {
        // Each factor gets a fresh copy, so an earlier one that was wrongly applied could not
        // affect the next check.
        KeyframeCurve same = curve;
        same.scaleTime(factor);
        EXPECT_EQ(same.key(2).time, 3.0f) << factor;
    }
}

// Positive finite factors that round neighbouring times together or overflow
// them would leave keys out of order (slopes blown up in between).
TEST(KeyframeCurve, ScaleTimeRefusesFactorsThatWouldBreakTheKeyOrder) {
    struct Case {
        std::vector<Keyframe> keys;
        float factor;
    };
    const Case cases[] = {
        {{{0, 0, 0, 1}, {1e-10f, 1, 1, 1}, {2e-10f, 2, 1, 0}}, 1e-36f},  // all land on 0
        {{{0, 0}, {1, 1}, {4, 2}}, 1e38f},                              // 1e38 and infinity
        {{{-3e38f, 0}, {0, 1}}, 2.0f},                                  // the first overflows alone
        {{{0, 0, 0, 1e30f}, {1, 1, 1, 0}}, 1e-10f},                     // a finite slope becomes a step
    };
    // Refusal is all or nothing: times and slopes must match the input for every key, including
    // those that would have scaled without trouble. In the second case 1 · 1e38 still fits a float
    // but 4 · 1e38 does not; in the last, 1e30 / 1e-10 = 1e40 overflows to infinity, which would
    // turn a smooth segment into a step.
    for (const Case& c : cases) {
        KeyframeCurve curve;
        curve.assignKeys(c.keys.data(), static_cast<int32_t>(c.keys.size()));
        ASSERT_EQ(curve.keyCount(), static_cast<int32_t>(c.keys.size()));
        curve.scaleTime(c.factor);
        for (int32_t i = 0; i < curve.keyCount(); ++i) {
            EXPECT_EQ(curve.key(i).time, c.keys[size_t(i)].time) << c.factor;
            EXPECT_EQ(curve.key(i).outSlope, c.keys[size_t(i)].outSlope) << c.factor;
        }
    }
    // Steps stay steps; a tiny factor that keeps the order is applied.
    KeyframeCurve stepped = makeCurve({{0, 0, 0, kStepSlope}, {1, 1, kStepSlope, 0}});
    // The times 0 and 1e-30 stay distinct and the outer slopes are 0, so dividing by the factor
    // overflows no ordinary slope.
    stepped.scaleTime(1e-30f);
    EXPECT_EQ(stepped.key(1).time, 1e-30f);
    EXPECT_EQ(stepped.key(0).outSlope, kStepSlope);
    // Keys at infinite times keep their place.
    KeyframeCurve open;
    // Keys at infinite times have to be added one by one, since assignKeys, and so makeCurve,
    // would drop them.
    for (const Keyframe& key : {Keyframe(-kInf, 0), Keyframe(1, 1), Keyframe(kInf, 2)}) open.addKey(key);
    ASSERT_EQ(open.keyCount(), 3);
    open.scaleTime(0.5f);
    EXPECT_EQ(open.key(1).time, 0.5f);
    EXPECT_EQ(open.key(2).time, kInf);
}

// The copy owns its own key array: adding a third key to the source afterwards leaves the copy at
// two, and the data pointers differ.
TEST(KeyframeCurve, CopyKeepsKeysLabelAndExtraWord) {
    KeyframeCurve curve(kMemSmallArray);
    curve.addKey(Keyframe(0, 1));
    curve.addKey(Keyframe(1, 2));
    curve.setExtra(0x1234);
    curve.setPostWrapMode(kWrapPingPong);
    KeyframeCurve copy = curve;
    curve.addKey(Keyframe(2, 3));
    EXPECT_EQ(copy.keyCount(), 2);
    EXPECT_EQ(copy.keys().label(), kMemSmallArray);
    EXPECT_NE(copy.keys().data(), curve.keys().data());
    EXPECT_EQ(copy.extra(), 0x1234);
    EXPECT_EQ(copy.getPostWrapMode(), kWrapPingPong);
}

// The destination starts with a key and a label of its own, and both must give way to those of the
// source. The evaluation at 0.5 also fills the copy's cache, which sets up the check after
// releaseKeys.
TEST(KeyframeCurve, CopyConstructTakesTheSourceLabelAndReleaseKeysEmpties) {
    KeyframeCurve source(kMemSerialization);
    EXPECT_EQ(source.extra(), kKeyframeCurveDefaultExtra);
    source.addKey(Keyframe(0, 1));
    source.addKey(Keyframe(1, 3));
    source.setPreWrapMode(kWrapRepeat);
    source.setExtra(7);
    KeyframeCurve copy;
    copy.addKey(Keyframe(5, 5));
    copy.copyConstruct(source);
    ASSERT_EQ(copy.keyCount(), 2);
    EXPECT_EQ(copy.keys().label(), kMemSerialization) << "the source array's label";
    EXPECT_NE(copy.keys().data(), source.keys().data());
    EXPECT_EQ(copy.preWrapCode(), source.preWrapCode());
    EXPECT_EQ(copy.extra(), 7);
    EXPECT_EQ(copy.evaluate(0.5f), source.evaluate(0.5f));

    copy.releaseKeys();
    EXPECT_EQ(copy.keyCount(), 0);
    // A null data pointer shows that the storage itself is gone, not just that the size is zero.
    EXPECT_EQ(copy.keys().data(), nullptr);
    EXPECT_EQ(copy.evaluate(0.5f), 0.0f) << "no stale segment survives the release";
}

TEST(KeyframeCurve, KeyArraysDefaultToTheSmallArrayLabel) {
    EXPECT_EQ(KeyframeCurve().keys().label(), kMemSmallArray);
    EXPECT_EQ(KeyframeCurveVector3().keys().label(), kMemSmallArray);
    EXPECT_EQ(KeyframeCurveQuaternion().keys().label(), kMemSmallArray);
    EXPECT_EQ(KeyframeCurve(kMemDefault).keys().label(), kMemDefault);
}

TEST(KeyframeCurveQuaternion, WrapModesReadBackAsExternalValues) {
    const struct {
        int32_t set, get;
    } cases[] = {{kWrapRepeatUncached, kWrapRepeatUncached}, {kWrapRepeat, kWrapRepeat},
                 {kWrapPingPong, kWrapPingPong}, {kWrapClamp, kWrapClamp}, {1, kWrapClamp}, {-7, kWrapClamp}};
    for (const auto& c : cases) {
        KeyframeCurveQuaternion curve;
        curve.setPreWrapMode(c.set);
        // The post mode is set to a fixed value first, to show that setting one side leaves the
        // other alone.
        curve.setPostWrapMode(kWrapPingPong);
        EXPECT_EQ(curve.getPreWrapMode(), c.get) << c.set;
        EXPECT_EQ(curve.getPostWrapMode(), kWrapPingPong);
        curve.setPostWrapMode(c.set);
        EXPECT_EQ(curve.getPostWrapMode(), c.get) << c.set;
    }
}

TEST(KeyframeCurveQuaternion, KeysWrittenInPlaceAreEvaluated) {
    // An unpacker sizes the key array, then writes every key.
    KeyframeCurveQuaternion curve;
    curve.addKey(KeyframeQuaternion(0.0f, Quaternion(0, 0, 0, 1)));
    curve.addKey(KeyframeQuaternion(1.0f, Quaternion(0, 0, 0, 1)));
    EXPECT_EQ(curve.evaluateClamped(0.5f), Quaternion(0, 0, 0, 1));  // fills the clamp cache

    // The cache still holds the identity segment from 0 to 1 at this point. Time 0.5 lies in that
    // old segment and in the new one from 0 to 2, so a cache that survived editKeys would return
    // the identity here.
    DynamicArray<KeyframeQuaternion>& keys = curve.editKeys();
    keys.resize(3);
    keys[0] = KeyframeQuaternion(0.0f, Quaternion(1, 0, 0, 0));
    keys[1] = KeyframeQuaternion(2.0f, Quaternion(0, 1, 0, 0));
    keys[2] = KeyframeQuaternion(4.0f, Quaternion(0, 0, 1, 0));
    EXPECT_EQ(curve.keyCount(), 3);
    const Quaternion early = curve.evaluateClamped(0.5f);  // u = 0.25 of the first segment, zero slopes
    // The smoothstep weight at 0.25 is 0.15625, which goes to y, and the remaining 0.84375 stays
    // on x.
    EXPECT_NEAR(early.x, 0.84375f, 1e-6f);
    EXPECT_NEAR(early.y, 0.15625f, 1e-6f);
    EXPECT_EQ(curve.evaluateClamped(2.0f), Quaternion(0, 1, 0, 0));
    EXPECT_EQ(curve.evaluateClamped(9.0f), Quaternion(0, 0, 1, 0));
}

// The vector curve must match three scalar curves built from the same numbers. Only y has an
// infinite slope, at time 1, so y holds 5 until time 3 while x and z stay smooth.
TEST(KeyframeCurveVector3, EvaluatesEachComponentLikeAScalarCurve) {
    const Keyframe xs[] = {{0, 0, 0, 1}, {1, 2, -1, 0}, {3, 1, 0, 0}};
    const Keyframe ys[] = {{0, 5, 0, 0}, {1, 5, 0, kInf}, {3, 9, 0, 0}};
    const Keyframe zs[] = {{0, -1, 2, 2}, {1, 1, 2, 2}, {3, 5, 2, 2}};
    KeyframeCurve x, y, z;
    x.assignKeys(xs, 3);
    y.assignKeys(ys, 3);
    z.assignKeys(zs, 3);
    KeyframeCurveVector3 curve;
    for (int i = 0; i < 3; ++i) {
        curve.addKey(KeyframeVector3(xs[i].time, {xs[i].value, ys[i].value, zs[i].value},
                                     {xs[i].inSlope, ys[i].inSlope, zs[i].inSlope},
                                     {xs[i].outSlope, ys[i].outSlope, zs[i].outSlope}));
    }
    for (float t = -1.0f; t <= 4.0f; t += 0.05f) {
        Vector3 v = curve.evaluateClamped(t);
        EXPECT_NEAR(v.x, x.evaluateClamped(t), 1e-5f) << t;
        EXPECT_NEAR(v.y, y.evaluateClamped(t), 1e-5f) << t;
        EXPECT_NEAR(v.z, z.evaluateClamped(t), 1e-5f) << t;
    }
}

// Unlike the vector curve, a quaternion holds all four components when a single slope is infinite;
// stepping y alone would mix parts of two rotations.
TEST(KeyframeCurveQuaternion, OneSteppedComponentStepsTheWholeRotation) {
    KeyframeCurveQuaternion curve;
    KeyframeQuaternion first(0.0f, Quaternion(0, 0, 0, 1));
    first.outSlope = Quaternion(0, kInf, 0, 0);
    curve.addKey(first);
    curve.addKey(KeyframeQuaternion(1.0f, Quaternion(0, 0.7071068f, 0, 0.7071068f)));
    Quaternion held = curve.evaluateClamped(0.6f);
    EXPECT_EQ(held, Quaternion(0, 0, 0, 1));

    KeyframeCurveQuaternion smooth;
    smooth.addKey(KeyframeQuaternion(0.0f, Quaternion(0, 0, 0, 1)));
    smooth.addKey(KeyframeQuaternion(1.0f, Quaternion(0, 1, 0, 0)));
    Quaternion half = smooth.evaluateClamped(0.5f);
    // The components are blended one by one and not normalized afterwards: a unit quaternion would
    // have 0.7071 here instead of 0.5.
    EXPECT_NEAR(half.y, 0.5f, 1e-6f);
    EXPECT_NEAR(half.w, 0.5f, 1e-6f);
    EXPECT_EQ(smooth.evaluateClamped(7.0f), Quaternion(0, 1, 0, 0));
}

// For 5.5 over 2 to 4 the offset is 3.5 and the length 2. Repeat leaves 1.5 and gives 3.5;
// ping-pong folds 3.5 within its full cycle of 4 back to 0.5 and gives 2.5.
TEST(CurveWrapFunctions, RepeatAndPingPong) {
    const struct {
        float t, start, end, repeat, pingPong;
    } cases[] = {
        {2.25f, 0, 1, 0.25f, 0.25f}, {1.25f, 0, 1, 0.25f, 0.75f}, {-0.25f, 0, 1, 0.75f, 0.25f},
        {7.0f, 2, 4, 3.0f, 3.0f},    {5.5f, 2, 4, 3.5f, 2.5f},    {3.0f, 2, 4, 3.0f, 3.0f},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(repeatTime(c.t, c.start, c.end), c.repeat, 1e-6f) << c.t;
        EXPECT_NEAR(pingPongTime(c.t, c.start, c.end), c.pingPong, 1e-6f) << c.t;
    }
}

}  // namespace
}  // namespace engine
