/*
 * Steps an input system frame by frame and checks how axes turn keys, pointer movement and
 * joystick readings into a value. Key axes move over time: sensitivity pushes the value towards a
 * held direction, gravity pulls it back to zero after the release, and snap drops it to zero when
 * the opposite side is pressed. Pointer and joystick axes take their value straight from the
 * latest input. A timed frame sets the keys, moves the clock, updates the keeper and then the
 * input, and ends only after the axis was read.
 */
#include "app/input/AxisBinding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "app/input/InputTestHelpers.h"

namespace engine::test {
namespace {

constexpr double kStep = 0.1;
constexpr float kTolerance = 1e-5f;

// Right and d push the value up, left and a push it down. The preset value lets a test start in
// the middle of a movement.
AxisBinding twoDirectionAxis(float value) {
    AxisBinding axis;
    axis.setName("Steer");
    axis.setButtonAxis(keyCodeForName("right"), keyCodeForName("left"), keyCodeForName("d"), keyCodeForName("a"));
    axis.value = value;
    return axis;
}

// One frame of a button axis: keys pressed and released before the update,
// whether the frame ends (clearing the edges) after it, and what the axis reads.
struct Frame {
    std::vector<const char*> press;
    std::vector<const char*> release;
    float value;
    float raw;
};

class AxisBindingTest : public InputFixture {
protected:
    // Reads the first axis only, so onlyAxis() has to come before it. endFrame() follows the
    // checks because it clears the press and release edges they may depend on.
    void runFrames(const std::vector<Frame>& frames) {
        for (size_t i = 0; i < frames.size(); ++i) {
            SCOPED_TRACE("frame " + std::to_string(i));
            const Frame& f = frames[i];
            for (const char* key : f.press) input->setKeyState(keyCodeForName(key), true);
            for (const char* key : f.release) input->setKeyState(keyCodeForName(key), false);
            const double step = kStep;
            clock.now += step;
            keeper->update();
            input->update();
            const AxisBinding& axis = input->axes()[0];
            EXPECT_NEAR(axis.value, f.value, kTolerance);
            EXPECT_EQ(axis.queryRawValue(), f.raw);
            input->endFrame();
        }
    }
};

TEST_F(AxisBindingTest, TheDeltaIsTheTimeKeepersScaledFrameTime) {
    onlyAxis(twoDirectionAxis(0));
    keeper->setTimeScale(0.5f);
    input->setKeyState(code("right"), true);
    frame(0.2);
    // 0.2 s at time scale 0.5 gives a delta of 0.1, and the sensitivity of 3 turns that into 0.3.
    EXPECT_NEAR(input->getAxis("Steer"), 3 * 0.1f, kTolerance);
    EXPECT_EQ(keeper->currentRecord().delta, keeper->dynamicRecord().delta);
}

TEST_F(AxisBindingTest, OppositeKeySnapsToZeroFirstThenAcceleratesAndReleaseReturnsWithoutCrossing) {
    AxisBinding& axis = onlyAxis(twoDirectionAxis(0.5f));
    ASSERT_EQ(axis.sensitivity, 3.0f);
    ASSERT_EQ(axis.gravity, 3.0f);
    ASSERT_TRUE(axis.snap);
    // The step is 3 x 0.1 a frame. The snap uses up the first frame at 0, then come -0.3, -0.6 and
    // -0.9, and -1.2 is cut to -1. After the release gravity adds 0.3 a frame; from -0.1 it stops
    // at 0 instead of going on to 0.2.
    runFrames({
                         {{"left"}, {}, 0.0f, -1},
                         {{}, {}, -0.3f, -1},
                         {{}, {}, -0.6f, -1},
                         {{}, {}, -0.9f, -1},
                         {{}, {}, -1.0f, -1},
                         {{}, {"left"}, -0.7f, 0},
                         {{}, {}, -0.4f, 0},
                         {{}, {}, -0.1f, 0},
                         {{}, {}, 0.0f, 0},
                         {{}, {}, 0.0f, 0},
                     });
}

TEST_F(AxisBindingTest, BothDirectionsHeldKeepTheValueWithRawZero) {
    onlyAxis(twoDirectionAxis(0.25f));
    // Opposite keys cancel to raw 0, but keys are still held, so gravity does not act and 0.25
    // stays. Releasing d leaves left alone, and the snap takes a frame at 0 before right starts
    // with 0.3.
    runFrames({
                         {{"d", "left"}, {}, 0.25f, 0},
                         {{}, {}, 0.25f, 0},
                         {{}, {"d"}, 0.0f, -1},  // snap: the value was positive
                         {{"right"}, {"left"}, 0.3f, 1},
                     });
}

TEST_F(AxisBindingTest, WithoutSnapGravityHelpsAValueOnTheOtherSide) {
    AxisBinding axis = twoDirectionAxis(-0.5f);
    axis.snap = 0;
    axis.sensitivity = 1;
    axis.gravity = 2;
    onlyAxis(axis);
    // Gravity's 0.2 is added whole and not cut off at zero, so the second frame goes from -0.1 to
    // 0.1. From there only sensitivity acts, 0.1 a frame.
    runFrames({
                         {{"right"}, {}, -0.2f, 1},  // -0.5 + 1 x 0.1, still below 0: + 2 x 0.1
                         {{}, {}, 0.1f, 1},          // -0.2 + 0.1 + 0.2
                         {{}, {}, 0.2f, 1},
                     });
    // Lets go of right, which is still held here and would push the next axis. With no gravity and
    // no key, that axis then stays at 0.6.
    input->resetInputState();
    AxisBinding still = twoDirectionAxis(0.6f);
    still.gravity = 0;
    onlyAxis(still);
    runFrames({{{}, {}, 0.6f, 0}});
}

TEST_F(AxisBindingTest, AKeyPressedAndReleasedBetweenUpdatesCountsForThatFrame) {
    onlyAxis(twoDirectionAxis(0));
    // The key is up again by the time of the update, so its state alone would miss the tap; the
    // press edge makes it count as held for one frame.
    input->setKeyState(code("d"), true);
    input->setKeyState(code("d"), false);
    frame(kStep);
    EXPECT_NEAR(input->getAxis("Steer"), 0.3f, kTolerance);
    EXPECT_EQ(input->getAxisRaw("Steer"), 1.0f);
    EXPECT_TRUE(input->getButton("Steer"));
    EXPECT_TRUE(input->getButtonDown("Steer"));
    EXPECT_TRUE(input->getButtonUp("Steer"));
    input->endFrame();
    frame(kStep);
    EXPECT_NEAR(input->getAxis("Steer"), 0.0f, kTolerance);
    EXPECT_FALSE(input->getButton("Steer"));
    EXPECT_FALSE(input->getButtonDown("Steer"));
}

TEST_F(AxisBindingTest, AnInvertedAxisMovesTowardsMinusOneWithRawMinusOneAtOnce) {
    AxisBinding axis = twoDirectionAxis(0);
    axis.invert = 1;
    onlyAxis(axis);
    runFrames({
                         {{"right"}, {}, -0.3f, -1},
                         {{}, {}, -0.6f, -1},
                         {{}, {}, -0.9f, -1},
                         {{}, {}, -1.0f, -1},
                         {{}, {}, -1.0f, -1},
                         {{}, {"right"}, -0.7f, 0},
                     });
}

TEST_F(AxisBindingTest, PointerAxesReadTheirComponentScaledUntilTheFrameEnds) {
    struct Case {
        int32_t index;
        float component;
    };
    // dx, dy, scrollX, scrollY = 2, 4, 6, 8: index 3 is horizontal scroll, 2 and the rest vertical.
    const Case cases[] = {{0, 2}, {1, 4}, {2, 8}, {3, 6}, {4, 8}, {-1, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        AxisBinding axis;
        axis.setName("Look");
        axis.setPointerAxis(c.index);
        axis.sensitivity = 0.5f;
        onlyAxis(axis);
        input->setPointerDelta(2, 4, 6, 8);
        input->updateWithDelta(0.1f);
        EXPECT_EQ(input->getAxis("Look"), 0.5f * c.component);
        EXPECT_EQ(input->getAxisRaw("Look"), 0.5f * c.component) << "pointer axes answer their value";
        // For index 0 the value is 0.5 x 2 = 1, while this field keeps the unscaled 2.
        EXPECT_EQ(input->axes()[0].rawValue, c.component);
        input->endFrame();
        input->updateWithDelta(0.1f);
        EXPECT_EQ(input->getAxis("Look"), 0.0f);
    }
}

TEST_F(AxisBindingTest, JoystickAxesClampAndRescaleOutsideAStrictDeadZone) {
    struct Case {
        float raw;
        float value;
    };
    // Outside the dead zone the rest of the range is stretched to 0..1: 0.6 gives (0.6 - 0.2) / (1
    // - 0.2) = 0.5. Inputs beyond 1 in size are cut to 1, but rawValue keeps them as they came, -7
    // included.
    const Case cases[] = {{0.1f, 0}, {-0.19f, 0}, {0.2f, 0}, {0.6f, 0.5f}, {-0.6f, -0.5f},
                          {-1.0f, -1}, {1.5f, 1}, {-7.0f, -1}, {1.0f, 1}};
    AxisBinding axis;
    axis.setName("Stick");
    axis.setJoystickAxis(5);
    axis.joystickNumber = 3;
    ASSERT_EQ(axis.deadZone, 0.2f);
    ASSERT_EQ(axis.sensitivity, 1.0f);
    onlyAxis(axis);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        input->setJoystickAxisValue(3, 5, c.raw);
        input->updateWithDelta(0.1f);
        EXPECT_NEAR(input->getAxis("Stick"), c.value, 1e-6f);
        EXPECT_EQ(input->axes()[0].rawValue, c.raw);
    }
    // A dead zone of 1 leaves nothing to rescale into: 0, not 0 / 0.
    input->axisAt(0).deadZone = 1.0f;
    input->setJoystickAxisValue(3, 5, 1.0f);
    input->updateWithDelta(0.1f);
    EXPECT_EQ(input->getAxis("Stick"), 0.0f);
}

TEST_F(AxisBindingTest, RecordZeroHoldsTheStrictlyLargestMagnitudeTheLowerJoystickWinningTies) {
    input->setJoystickAxisValue(1, 3, 0.5f);
    input->setJoystickAxisValue(2, 3, -0.5f);
    input->setJoystickAxisValue(1, 4, 0.2f);
    input->setJoystickAxisValue(2, 4, -0.7f);
    input->setJoystickAxisValue(11, 27, -0.9f);
    input->setJoystickAxisValue(0, 6, 0.8f);  // record 0 is recomputed, not kept
    // Record 0 combines the other joysticks. On axis 3, 0.5 and -0.5 are equally large, so
    // joystick 1 keeps it; on axis 4, -0.7 beats 0.2 and keeps its sign. Axis 6 has no reading
    // elsewhere and becomes 0.
    input->updateWithDelta(0);
    EXPECT_EQ(input->getJoystickAxisValue(0, 3), 0.5f);
    EXPECT_EQ(input->getJoystickAxisValue(0, 4), -0.7f);
    EXPECT_EQ(input->getJoystickAxisValue(0, 27), -0.9f);
    EXPECT_EQ(input->getJoystickAxisValue(0, 6), 0.0f);

    // Outside 12 records of 28 values: reads give 0, writes change nothing.
    for (auto [joystick, axis] : {std::pair{12, 0}, {0, 28}, {-1, 0}, {0, -1}}) {
        input->setJoystickAxisValue(joystick, axis, 1.0f);
        EXPECT_EQ(input->getJoystickAxisValue(joystick, axis), 0.0f);
    }
    EXPECT_EQ(input->joystickAxes().recordCount(), size_t(kJoystickRecordCount));
    EXPECT_EQ(input->joystickAxes().valueCount(), size_t(kJoystickRecordCount * kJoystickAxisCount));
}

TEST_F(AxisBindingTest, DescribeFallsBackFromItsOwnTextsToTheName) {
    struct Case {
        const char* descriptive;
        const char* descriptiveNegative;
        bool hasNegativeKey;
        const char* positive;
        const char* negative;
    };
    const Case cases[] = {
        {"", "", false, "Steer", "Steer (negative)"},
        {"", "", true, "Steer (positive)", "Steer (negative)"},
        {"Right", "", true, "Right (positive)", "Right (negative)"},
        {"Right", "", false, "Right", "Right (negative)"},
        {"Right", "Left", true, "Right", "Left"},
        {"", "Left", true, "Steer (positive)", "Left"},
    };
    // A missing negative text falls back to the positive one, then to the name, with a suffix. The
    // positive side goes without its suffix if there is no negative key or if both texts are
    // given.
    for (const Case& c : cases) {
        AxisBinding axis;
        axis.setName("Steer");
        axis.descriptiveName = c.descriptive;
        axis.descriptiveNegativeName = c.descriptiveNegative;
        axis.negativeButton = c.hasNegativeKey ? 276 : 0;
        EXPECT_STREQ(axis.describe(false).c_str(), c.positive);
        EXPECT_STREQ(axis.describe(true).c_str(), c.negative);
    }
}

TEST(AxisBindingDefaults, ANewAxisAndTheSetUpOperations) {
    AxisBinding axis;
    EXPECT_EQ(axis.kind, kButtonAxis);
    EXPECT_EQ(axis.deadZone, kNewAxisDeadZone);
    EXPECT_EQ(axis.sensitivity, kPointerDefaultSensitivity);
    EXPECT_EQ(axis.gravity, 0.0f);
    // Set beforehand to tell the set-ups apart: the single-button one leaves it alone and the
    // joystick one clears it.
    axis.invert = 1;
    axis.setSingleButtonAxis(5, 6);
    EXPECT_EQ(axis.sensitivity, kSingleButtonAxisDefault);
    EXPECT_EQ(axis.gravity, kSingleButtonAxisDefault);
    EXPECT_FALSE(axis.snap);
    EXPECT_TRUE(axis.invert) << "the one-direction set-up keeps invert";
    axis.setJoystickAxis(2);
    EXPECT_FALSE(axis.invert);
    EXPECT_EQ(axis.deadZone, kJoystickDefaultDeadZone);
    axis.setPointerAxis(1);
    EXPECT_EQ(axis.deadZone, 0.0f);
    EXPECT_EQ(axis.kind, kPointerAxis);
}

}  // namespace
}  // namespace engine::test
