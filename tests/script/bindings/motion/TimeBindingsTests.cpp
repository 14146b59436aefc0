/*
 * Checks the time values scripts read against a time keeper that runs on a clock moved by hand.
 * Each test advances the clock, lets the keeper update, and compares the fixture class Clock with
 * the keeper or with the known step. Moving the clock without an update leaves the keeper in the
 * same frame, which is how frame time is told apart from real time.
 */
#include <gtest/gtest.h>

#include "MotionTestSupport.h"
#include "app/time/TimeKeeper.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// The time keeper on the test's clock, past the skipped and the nominal frame.
class TimeBindingsTest : public MotionBindingTest {
protected:
    void SetUp() override {
        MotionBindingTest::SetUp();
        if (IsSkipped()) return;
        keeper->update();
        keeper->update();
    }
    // Moves the clock first and updates second, so the new frame's measured delta equals the given
    // seconds.
    void frameAfter(double seconds) {
        clock.now += seconds;
        keeper->update();
    }
};

TEST_F(TimeBindingsTest, DeltaTimeIsTheFixedStepInsideAFixedStepAndTheFrameDeltaOutside) {
    frameAfter(0.05);
    const float frameDelta = keeper->currentRecord().delta;
    // If the two were equal, the checks below could not show which of them the script was given.
    ASSERT_NE(frameDelta, keeper->fixedStep());
    EXPECT_FLOAT_EQ(real("Clock", "DeltaTime", {}), frameDelta);
    int steps = 0;
    // Each true result leaves the keeper inside one fixed step; the false one that ends the loop
    // puts it back in the frame.
    while (keeper->stepFixedTime()) {
        ++steps;
        EXPECT_FLOAT_EQ(real("Clock", "DeltaTime", {}), keeper->fixedStep());
        EXPECT_FLOAT_EQ(real("Clock", "Time_", {}), float(keeper->fixedRecord().time));
    }
    // Makes sure the checks in the loop ran at least once.
    ASSERT_GT(steps, 0);
    EXPECT_FLOAT_EQ(real("Clock", "DeltaTime", {}), frameDelta);
    EXPECT_FLOAT_EQ(real("Clock", "FixedDelta", {}), kDefaultFixedStep);
}

TEST_F(TimeBindingsTest, RealTimeAtFrameStartHoldsWithinAFrameWhileRealTimeNowAdvances) {
    frameAfter(0.03);
    const float start = real("Clock", "FrameStart", {});
    const float before = real("Clock", "Now", {});
    // No update follows, so only the real time may move.
    clock.now += 0.5;
    EXPECT_EQ(real("Clock", "FrameStart", {}), start);
    EXPECT_NEAR(real("Clock", "Now", {}) - before, 0.5f, 1e-4f);
    frameAfter(0.03);
    EXPECT_GT(real("Clock", "FrameStart", {}), start);
}

TEST_F(TimeBindingsTest, ACaptureRateAtOrBelowZeroGoesBackToMeasuredDeltas) {
    call("Clock", "SetCaptureRate", {10});
    EXPECT_EQ(integer("Clock", "CaptureRate", {}), 10);
    frameAfter(0.03);
    // At rate 10 each frame lasts 1 / 10 = 0.1 seconds, although the clock moved by just 0.03.
    EXPECT_NEAR(real("Clock", "DeltaTime", {}), 0.1f, 1e-5f);
    for (int32_t rate : {0, -5}) {
        call("Clock", "SetCaptureRate", {rate});
        EXPECT_EQ(integer("Clock", "CaptureRate", {}), rate) << "stored unchanged";
        frameAfter(0.03);
        EXPECT_NEAR(real("Clock", "DeltaTime", {}), 0.03f, 1e-5f) << rate;
    }
}

TEST_F(TimeBindingsTest, SettersGoThroughTheKeepersRules) {
    ReportCapture capture;
    call("Clock", "SetTimeScale", {0.5f});
    EXPECT_EQ(real("Clock", "TimeScale", {}), 0.5f);
    call("Clock", "SetTimeScale", {-1.0f});
    EXPECT_EQ(real("Clock", "TimeScale", {}), 0.5f) << "out of range: reported, no change";
    EXPECT_GE(capture.count(), 1u);
    call("Clock", "SetFixedDelta", {0.5f});
    EXPECT_EQ(keeper->fixedStep(), 0.5f);
    // The fixed step is 0.5 by now, so asking for 0.1 yields 0.5; the order of these two setters
    // matters.
    call("Clock", "SetMaximumDelta", {0.1f});
    EXPECT_EQ(real("Clock", "MaximumDelta", {}), 0.5f) << "never below the fixed step";
    EXPECT_EQ(integer("Clock", "FrameCount", {}), keeper->frameCount());
}

TEST_F(TimeBindingsTest, TimeSinceLoadCountsFromTheLastSceneLoad) {
    frameAfter(0.04);
    // The first 0.04 seconds fall before this mark, so time since load must end up smaller than
    // total time.
    keeper->markSceneLoaded();
    frameAfter(0.04);
    EXPECT_FLOAT_EQ(real("Clock", "SinceLoad", {}), float(keeper->timeSinceSceneLoad()));
    EXPECT_LT(real("Clock", "SinceLoad", {}), real("Clock", "Time_", {}));
}

}  // namespace
}  // namespace engine::test
