// The responder simulation on hand-made states: the shared gust generator,
// gust starts and targets, the direction and strength blends, the first
// advance, the curve lookups, the output vectors and the neutral outputs.

#include <gtest/gtest.h>

#include <cmath>

#include "wind/WindResponder.h"
#include "wind/WindTestHelpers.h"

namespace engine::test {
namespace {

// The generator's first four words after a reset. They pin the sequence, so a change to seed or
// algorithm fails here.
constexpr uint32_t kFirstGustWords[] = {0x714AC516u, 0x714AC336u, 0x215638C0u, 0x06621CE6u};

class WindSimulationTest : public ::testing::Test {
protected:
    // The generator is shared by the whole process; without the reset, draws would depend on which
    // tests ran earlier.
    void SetUp() override { getGustRandomGenerator().reset(); }
};

// Registration's inactive advance, then the input at the same time.
void startAt(WindResponderState& state, double time, Vector3 direction, float strength) {
    // This advance records the time, so the input's blends start from it and an active advance at
    // the same time has dt 0.
    WindResponder::advance(state, false, time);
    WindResponder::setWindInput(state, {direction, strength});
}

TEST_F(WindSimulationTest, GustWordsFollowTheSeededSequenceOnePerDrawSharedByAllStates) {
    GustRandomGenerator& random = getGustRandomGenerator();
    // Uses up four words, which is why the generator is reset before the states draw.
    for (uint32_t expected : kFirstGustWords) EXPECT_EQ(random.nextWord(), expected);

    // Two states with gusts on: each first advance makes one start test (one draw), in turn.
    random.reset();
    WindResponderState a;
    WindResponderState b;
    a.gustsEnabled = b.gustsEnabled = true;
    WindResponder::advance(a, true, 1.0);
    WindResponder::advance(b, true, 1.0);
    // Finding word 2 next proves that two draws were made, one per state, even though dt was 0.
    EXPECT_EQ(random.nextWord(), kFirstGustWords[2]) << "a and b drew words 0 and 1 of the one sequence";
    EXPECT_EQ(a.gustLevel, 0.0f) << "dt 0 starts no gust";
}

// 0x7FFFFF is the largest 23-bit value. Its product with the factor must round to exactly 1, so a
// mapped draw can reach both ends of 0..1.
TEST_F(WindSimulationTest, TheLargestDrawMapsToOne) {
    EXPECT_EQ(static_cast<float>(0x7FFFFFu) * kWindUnitFactor, 1.0f);
    EXPECT_EQ(static_cast<float>(0u) * kWindUnitFactor, 0.0f);
}

TEST_F(WindSimulationTest, GustRateZeroNeverStartsAGust) {
    WindResponderState state = snappingState();
    state.gustsEnabled = true;
    startAt(state, 0.0, {1, 0, 0}, 0.5f);
    // Twenty seconds in steps of 0.1. The first step is at 0.1, so any gust started here would
    // leave a gustStart other than 0.
    for (int frame = 1; frame <= 200; ++frame) WindResponder::advance(state, true, frame * 0.1);
    EXPECT_EQ(state.gustLevel, 0.0f);
    EXPECT_EQ(state.gustStart, 0.0);
    EXPECT_EQ(state.gustRiseEnd, 0.0);
}

TEST_F(WindSimulationTest, AGustTargetAboveTheRoomLeftIsLowered) {
    WindResponderState state = snappingState();
    WindParameterSet& p = state.settings.parameters;
    p.gustRate = 1000.0f;  // every start test with dt > 0 starts
    // Equal limits take chance out of the level: the gust asks for 1.0, and strength 0.8 leaves
    // room for about 0.2.
    p.gustLevelMin = p.gustLevelMax = 1.0f;
    state.gustsEnabled = true;
    startAt(state, 0.0, {1, 0, 0}, 0.8f);
    WindResponder::advance(state, true, 0.0);  // snaps the strength; dt 0 starts nothing
    // The room left is computed from the strength, so the rest means nothing unless it has arrived
    // at 0.8.
    ASSERT_EQ(state.strength, 0.8f);
    ASSERT_EQ(state.gustStart, 0.0);
    WindResponder::advance(state, true, 0.5);
    EXPECT_EQ(state.gustStart, 0.5);
    // Repeats the subtraction in float before widening; the double literal 0.2 would not compare
    // equal.
    EXPECT_EQ(state.gustTarget, static_cast<double>(1.0f - 0.8f));
    // Equality is allowed, since a hold or a fall may have no length.
    EXPECT_GE(state.gustHoldEnd, state.gustRiseEnd);
    EXPECT_GE(state.gustFallEnd, state.gustHoldEnd);
    // Gusts follow one another (every start test starts one); the level stays within 0..1.
    const double end = state.gustFallEnd + 1.0;
    for (double t = 0.6; t < end; t += 0.05) {
        WindResponder::advance(state, true, t);
        ASSERT_GE(state.gustLevel, 0.0f);
        ASSERT_LE(state.gustLevel, 1.0f);
        // The small margin absorbs float rounding in the subtraction.
        ASSERT_LE(state.gustTarget, static_cast<double>(1.0f - state.strength) + 1e-7);
    }
}

TEST_F(WindSimulationTest, TurnsTakeTimeByAngleAndAnUnchangedDirectionStartsNone) {
    const struct {
        const char* name;
        Vector3 to;
        double expected;  // in units of directionBlendTime
    } cases[] = {
        {"a 90-degree turn", {0, 0, 1}, 0.75},
        {"a reversal", {-1, 0, 0}, 1.0},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        WindResponderState state;
        state.settings.parameters.directionBlendTime = 2.0f;
        startAt(state, 10.0, row.to, 0.0f);
        EXPECT_EQ(state.directionStart, 10.0);
        EXPECT_DOUBLE_EQ(state.directionEnd - state.directionStart, row.expected * 2.0);
        EXPECT_TRUE(state.isTransitioning());
        WindResponder::advance(state, true, state.directionEnd);
        // Exact equality holds because a finished turn takes over the target itself and not the
        // last blended value.
        EXPECT_EQ(state.direction, row.to);
        EXPECT_FALSE(state.isTransitioning());
    }

    WindResponderState same;
    startAt(same, 10.0, {1, 0, 0}, 0.0f);
    // The input came at time 10, so a start still at 0 shows that no turn was recorded.
    EXPECT_EQ(same.directionStart, 0.0);
    EXPECT_EQ(same.directionEnd, 0.0);
    EXPECT_FALSE(same.isTransitioning());
}

TEST_F(WindSimulationTest, ATurnPassesThroughTheHalfWayDirection) {
    WindResponderState state;
    state.settings.parameters.directionBlendTime = 2.0f;
    startAt(state, 0.0, {0, 0, 1}, 0.0f);
    const float half = std::sqrt(0.5f);
    // The half-way direction is already set when the input arrives, before any further advance. At
    // 0.7071 per axis it has unit length; a plain average of +x and +z would give 0.5.
    EXPECT_NEAR(state.midDirection.x, half, 1e-6f);
    EXPECT_NEAR(state.midDirection.z, half, 1e-6f);
    WindResponder::advance(state, true, 0.75);  // the middle of the 1.5 s turn: ease 0.5
    EXPECT_NEAR(state.direction.x, half, 1e-6f);
    EXPECT_NEAR(state.direction.z, half, 1e-6f);
}

// Sizes follow the same pattern as the turns: a change of 0.5 takes 0.75 of the blend time, 3 s
// out of 4.
TEST_F(WindSimulationTest, StrengthChangesTakeTimeBySizeAndZeroBlendTimesSnap) {
    const struct {
        const char* name;
        float from;
        float to;
        float blend;
        double expected;
    } cases[] = {
        {"0 to 1", 0.0f, 1.0f, 4.0f, 4.0},
        {"a change of 0.5", 0.25f, 0.75f, 4.0f, 3.0},
        {"blend time 0", 0.0f, 1.0f, 0.0f, 0.0},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        WindResponderState state;
        state.settings.parameters.strengthBlendTime = row.blend;
        // Current and target strength start equal, so no blend is pending before the input.
        state.strength = state.targetStrength = row.from;
        startAt(state, 3.0, {1, 0, 0}, row.to);
        EXPECT_DOUBLE_EQ(state.strengthEnd - state.strengthStart, row.expected);
        // In the blend time 0 row this is the time of the input itself, so the strength must
        // arrive with no time elapsed.
        WindResponder::advance(state, true, 3.0 + row.expected);
        EXPECT_EQ(state.strength, row.to);
        EXPECT_FALSE(state.isTransitioning());
    }
}

TEST_F(WindSimulationTest, AZeroDirectionBlendTimeSnapsAtTheNextAdvance) {
    WindResponderState state;
    state.settings.parameters.directionBlendTime = 0.0f;
    startAt(state, 1.0, {0, 1, 0}, 0.0f);
    // An advance at the input's own time is enough, because a turn of no length has already ended.
    WindResponder::advance(state, true, 1.0);
    EXPECT_EQ(state.direction, Vector3(0, 1, 0));
}

TEST_F(WindSimulationTest, TheFirstAdvanceHasNoElapsedTime) {
    WindResponderState state = snappingState(3.0f);
    state.gustsEnabled = true;
    state.settings.parameters.gustRate = 1000.0f;
    // Set directly, since startAt would spend the first advance this test is about.
    state.targetStrength = 1.0f;
    // Counting the 7 s from zero would move the phases by 3 x 7 = 21.
    WindResponder::advance(state, true, 7.0);
    EXPECT_EQ(state.lastTime, 7.0);
    for (int32_t k = 0; k < kWindPhaseCount; ++k) {
        EXPECT_EQ(state.phases[k], 0.0f);
        EXPECT_EQ(state.phaseIncrements[k], 0.0f);
    }
    EXPECT_EQ(state.scroll[0], 0.0f);
    EXPECT_EQ(state.gustStart, 0.0) << "w = 0 is not exceeded";

    // The next one moves the phases by rate x dt.
    WindResponder::advance(state, true, 7.5);
    // Rate 3 over 0.5 s gives 1.5.
    EXPECT_FLOAT_EQ(state.phases[0], 1.5f);
    EXPECT_FLOAT_EQ(state.phaseIncrements[9], 1.5f);
}

// The position on the curve is W x 9. For W = 0.5 that is 4.5, half-way between the values 40 and
// 50, so 45.
TEST_F(WindSimulationTest, CurvesAreReadAtTheWindLevel) {
    const struct {
        const char* name;
        float strength;
        float expected;  // of a curve whose point k is 10k
    } cases[] = {
        {"W = 0 reads point 0", 0.0f, 0.0f},
        {"W = 0.5 lies between points 4 and 5", 0.5f, 45.0f},
        {"W = 1 (position 9) reads point 9", 1.0f, 90.0f},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        WindResponderState state = snappingState();
        for (int32_t k = 0; k < kWindCurvePoints; ++k) state.settings.parameters.v1YCurve[k] = 10.0f * k;
        startAt(state, 0.0, {1, 0, 0}, row.strength);
        WindResponder::advance(state, true, 0.0);
        EXPECT_FLOAT_EQ(state.outputs().v[1].y, row.expected);
        EXPECT_EQ(state.outputs().v[0].w, row.strength);
    }

    // A gust on top of full strength is clamped to W = 1: still point 9.
    WindResponderState gusty = snappingState();
    for (int32_t k = 0; k < kWindCurvePoints; ++k) gusty.settings.parameters.v1YCurve[k] = 10.0f * k;
    // Unclamped, 1.0 + 0.5 would ask for position 13.5, past the last point.
    gusty.gustLevel = 0.5f;
    startAt(gusty, 0.0, {1, 0, 0}, 1.0f);
    WindResponder::advance(gusty, true, 0.0);
    EXPECT_EQ(gusty.outputs().v[0].w, 1.0f);
    EXPECT_FLOAT_EQ(gusty.outputs().v[1].y, 90.0f);
}

TEST_F(WindSimulationTest, OutputsCarryPhasesScalarsAndBandPeriods) {
    WindResponderState state = snappingState();
    WindParameterSet& p = state.settings.parameters;
    for (int32_t k = 0; k < kWindPhaseCount; ++k) {
        // Flat curves make the rates independent of the wind level: phase k runs at 0.1 x (k + 1).
        for (float& point : p.rateCurves[k]) point = 0.1f * (k + 1);
    }
    for (float& point : p.rateCurves[8]) point = 0.0f;  // below the minimum rate: no period
    p.bandA.scalar0 = 2.0f;
    p.v1Divisor = 4.0f;
    p.layerA.scalar1 = 3.0f;
    p.layerB.scalar2 = 5.0f;
    state.settings.flags[3] = 1;
    state.settings.outputScale = 2.0f;
    for (float& point : p.layerA.curve1) point = 1.5f;
    for (float& point : p.layerB.curve1) point = 1.5f;
    startAt(state, 0.0, {0, 0, 1}, 0.5f);
    // Snaps the strength with dt 0; the next advance then moves the phases by 2 s.
    WindResponder::advance(state, true, 0.0);
    WindResponder::advance(state, true, 2.0);
    const Vector4* v = state.outputs().v;
    // For phase k, the output vector and the component that carry it.
    const int32_t slots[kWindPhaseCount][2] = {{1, 0}, {2, 0}, {2, 2}, {8, 0}, {9, 0},
                                               {10, 2}, {11, 0}, {12, 0}, {13, 2}, {14, 0}};
    for (int32_t k = 0; k < kWindPhaseCount; ++k) {
        SCOPED_TRACE(k);
        // Addresses the component by number, which needs x, y, z and w to be consecutive floats.
        const float* vector = &v[slots[k][0]].x;
        EXPECT_EQ(vector[slots[k][1]], state.phases[k]);
    }
    EXPECT_FLOAT_EQ(state.phases[5], 0.6f * 2.0f);
    EXPECT_EQ(v[0], Vector4(0, 0, 1, 0.5f));
    EXPECT_EQ(v[1].z, 0.25f) << "1 / v1Divisor";
    EXPECT_EQ(v[3], Vector4(3.0f, p.layerA.scalar2, p.layerB.scalar1, 5.0f));
    // Phase 5 has rate 0.6, so its period 1 / 0.6 times bandA.scalar0 = 2 times 10 gives about
    // 33.3. Phase 8 has rate 0, and its slot holds 0 instead of a division by zero.
    EXPECT_FLOAT_EQ(v[10].y, 1.0f / 0.6f * 2.0f * 10.0f);
    EXPECT_EQ(v[13].y, 0.0f);
    // Both components read curves fixed at 1.5; the set flag doubles the first to 3.
    EXPECT_EQ(v[6].y, 3.0f) << "flag 3 scales by the output scale";
    EXPECT_EQ(v[6].z, 1.5f) << "flag 9 is clear";
    // V5: the direction times outputScale x responseScale, as unit vector and length.
    EXPECT_EQ(v[5], Vector4(0, 0, 1, 2.0f));
}

TEST_F(WindSimulationTest, NeutralOutputsLeaveV5WAndTheMotionState) {
    WindResponderState state = snappingState(1.0f);
    startAt(state, 0.0, {0, 1, 0}, 0.7f);
    WindResponder::advance(state, true, 0.0);
    WindResponder::advance(state, true, 1.0);
    // Marker values in the two components that the neutral outputs must leave alone.
    state.outputBlock.v[5].w = 7.0f;
    state.outputBlock.v[4].z = 8.0f;
    const WindResponderState before = state;
    WindResponder::advance(state, false, 2.0);
    const Vector4* v = state.outputs().v;
    EXPECT_EQ(v[0], Vector4(1, 0, 0, 0));
    EXPECT_EQ(v[1], Vector4(0, 0, 1, 1));
    EXPECT_EQ(v[5], Vector4(0, 0, 0, 7.0f));
    EXPECT_EQ(v[4], Vector4(0, 0, 8.0f, 0));
    EXPECT_EQ(v[8], Vector4(0, 0, 1, 0));
    EXPECT_EQ(v[14], Vector4(0, 0, 0, 1));
    // Time is recorded even while inactive, so the inactive stretch does not count as elapsed when
    // the state becomes active again. The phases stand still meanwhile.
    EXPECT_EQ(state.lastTime, 2.0);
    EXPECT_EQ(state.strength, before.strength);
    EXPECT_EQ(state.direction, before.direction);
    EXPECT_EQ(state.phases[0], before.phases[0]);
}

// Comparisons with NaN are false, so a blend whose end is NaN could run for ever and pass NaN on
// to the wind level. Converting that to an integer curve index is undefined in C++.
TEST_F(WindSimulationTest, NotANumberInStoredSettingsGivesNoUndefinedCurveIndex) {
    WindResponderState state = snappingState(1.0f);
    state.settings.parameters.strengthBlendTime = std::nanf("");
    startAt(state, 0.0, {1, 0, 0}, 0.5f);
    WindResponder::advance(state, true, 1.0);
    EXPECT_EQ(state.strength, 0.5f) << "an interval that is no number counts as finished";
    EXPECT_FALSE(std::isnan(state.outputs().v[0].w));
}

}  // namespace
}  // namespace engine::test
