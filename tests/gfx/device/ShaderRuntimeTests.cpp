/*
 * These tests cover the shader runtime's ready mark, the single global pass context and the
 * built-in time vectors that shaders read. The context is created and destroyed explicitly and
 * takes one flag from the application settings at creation. setBuiltinTimeValues writes scaled,
 * sine, cosine, wrapped and delta vectors into the current device's built-in values. A negative
 * time asks for the time keeper's scene time, while the deltas come from the keeper whichever time
 * is given, and count as zero when there is no keeper.
 */
#include "gfx/device/ShaderRuntime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "app/time/TimeKeeper.h"
#include "gfx/device/DeviceTestSupport.h"
#include "gfx/device/ShaderPassContext.h"
#include "loading/BuiltinResourceNames.h"
#include "objects/model/GlobalManagerTable.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// Marking is idempotent: the second call must not toggle the mark off.
TEST(ShaderRuntimeTest, TheReadyMarkStaysSet) {
    markShaderRuntimeReady();
    markShaderRuntimeReady();
    EXPECT_TRUE(isShaderRuntimeReady());
}

TEST(ShaderPassContextTest, TheContextTakesThePassContextByteAndItsLabel) {
    FakeApplicationSettings settings;
    for (bool flag : {false, true}) {
        settings.jobFenceFlag = flag;
        // The settings are read while the context is being created, so the flag must be set and
        // the access installed before that.
        setApplicationSettingsAccess(&settings);
        createShaderPassContext();
        const ShaderPassContext* context = getShaderPassContext();
        ASSERT_NE(context, nullptr);
        EXPECT_EQ(context->strictVariants, flag ? 1 : 0);
        EXPECT_EQ(context->applyStencilState, 1);
        EXPECT_EQ(context->value, 0);
        EXPECT_EQ(context->memoryLabel, kMemShaderRuntime);
        EXPECT_EQ(context->properties.memoryLabel, kMemShaderRuntime);
        EXPECT_EQ(context->properties.entryCount(), 0);
        EXPECT_EQ(context->keywords.count(), 0);
        destroyShaderPassContext();
        EXPECT_EQ(getShaderPassContext(), nullptr);
    }
    // With no settings installed, creation still works and the flag falls back to 0.
    setApplicationSettingsAccess(nullptr);
    createShaderPassContext();
    EXPECT_EQ(getShaderPassContext()->strictVariants, 0);
    destroyShaderPassContext();
    // A second destroy with no context left has no effect.
    destroyShaderPassContext();
}

TEST(ShaderPassContextTest, ASecondCreationIsReportedAndKeepsTheFirst) {
    createShaderPassContext();
    ShaderPassContext* first = getShaderPassContext();
    // The value is changed from its initial 0, so a second creation that rebuilt the context in
    // place would show, even at the same address.
    first->value = 7;
    ReportCapture capture;
    createShaderPassContext();
    EXPECT_TRUE(capture.contains("exists already"));
    EXPECT_EQ(getShaderPassContext(), first);
    EXPECT_EQ(getShaderPassContext()->value, 7);
    destroyShaderPassContext();
}

// The device is a member, so it exists before SetUp and lasts until after TearDown.
class BuiltinTimeValuesTest : public ::testing::Test {
protected:
    void SetUp() override { initGlobalManagerTable(); }
    // The time keepers are locals of the test bodies and are gone by now, so the slot must not go
    // on pointing at one.
    void TearDown() override { setGlobalManager(kTimeKeeperSlot, nullptr); }

    // The pointer leads into the device's live values and is not a copy: a later
    // setBuiltinTimeValues changes what it shows.
    const float* vector(int32_t index) { return device->builtinValues().vectors[index]; }

    NullDeviceScope device;
};

TEST_F(BuiltinTimeValuesTest, AGivenTimeFillsTheFiveVectors) {
    setBuiltinTimeValues(2.5f);
    // Elements 1, 2 and 3 hold the time multiplied by 1, 2 and 3, so 2.5 gives 2.5, 5 and 7.5.
    EXPECT_FLOAT_EQ(vector(kBuiltinVectorTimeScaled)[1], 2.5f);
    EXPECT_FLOAT_EQ(vector(kBuiltinVectorTimeScaled)[2], 5.0f);
    EXPECT_FLOAT_EQ(vector(kBuiltinVectorTimeScaled)[3], 7.5f);
    // Element 3 of the sine and cosine vectors is taken at the unscaled time.
    EXPECT_FLOAT_EQ(vector(kBuiltinVectorTimeSine)[3], static_cast<float>(std::sin(2.5)));
    EXPECT_FLOAT_EQ(vector(kBuiltinVectorTimeCosine)[3], static_cast<float>(std::cos(2.5)));
    EXPECT_FLOAT_EQ(vector(kBuiltinVectorTimeWrapped)[0], 2.5f);
}

TEST_F(BuiltinTimeValuesTest, TimeZeroGivesZeroSinesAndUnitCosines) {
    setBuiltinTimeValues(0.0f);
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(vector(kBuiltinVectorTimeSine)[i], 0.0f) << i;
        EXPECT_EQ(vector(kBuiltinVectorTimeCosine)[i], 1.0f) << i;
        EXPECT_EQ(vector(kBuiltinVectorTimeScaled)[i], 0.0f) << i;
    }
}

TEST_F(BuiltinTimeValuesTest, AZeroDeltaIsRaisedSoItsReciprocalStaysFinite) {
    setBuiltinTimeValues(-1.0f);  // no time keeper: time and deltas 0
    // The vector holds two pairs, each a delta followed by its reciprocal. A delta of 0 would make
    // the reciprocal infinite, so both are raised to a small positive value first.
    const float* deltas = vector(kBuiltinVectorTimeDelta);
    EXPECT_GT(deltas[0], 0.0f);
    EXPECT_TRUE(std::isfinite(deltas[1]));
    EXPECT_GT(deltas[2], 0.0f);
    EXPECT_TRUE(std::isfinite(deltas[3]));
    EXPECT_EQ(vector(kBuiltinVectorTimeScaled)[1], 0.0f);
}

TEST_F(BuiltinTimeValuesTest, ANegativeTimeTakesTheTimeKeepersLevelTime) {
    TimeKeeper keeper(kMemManagers, 0);
    setGlobalManager(kTimeKeeperSlot, &keeper);
    keeper.resetToDefaults();
    // The order matters: after a reset the first update is skipped, and only the second advances
    // the time. With a single update the scene time would not yet be above zero.
    keeper.reset(true);
    keeper.update();  // skipped after the reset
    keeper.update();  // the nominal delta
    ASSERT_GT(keeper.timeSinceSceneLoad(), 0.0);
    setBuiltinTimeValues(-1.0f);
    EXPECT_FLOAT_EQ(vector(kBuiltinVectorTimeScaled)[1], static_cast<float>(keeper.timeSinceSceneLoad()));
    EXPECT_FLOAT_EQ(vector(kBuiltinVectorTimeDelta)[0], keeper.currentRecord().delta);
    // The division is done in double precision and narrowed afterwards, as in the expected value
    // here.
    EXPECT_FLOAT_EQ(vector(kBuiltinVectorTimeDelta)[1], static_cast<float>(1.0 / keeper.currentRecord().delta));
    setBuiltinTimeValues(4.0f);
    EXPECT_FLOAT_EQ(vector(kBuiltinVectorTimeScaled)[1], 4.0f);
}

// Cameras set the times one after another: the second setting of the same
// inputs writes the first one's vectors again, even over values something else
// wrote in between, and a change in any input (the time or a delta) shows.
TEST_F(BuiltinTimeValuesTest, SettingTheSameTimesAgainWritesTheirVectorsAgain) {
    const int32_t first = kBuiltinVectorTimeScaled;
    // The block from the scaled to the delta vector is treated as one run, so this relies on the
    // scaled index being the lowest of the five and the delta index the highest.
    const int32_t count = kBuiltinVectorTimeDelta - first + 1;
    using Block = std::array<float, 4 * (kBuiltinVectorTimeDelta - kBuiltinVectorTimeScaled + 1)>;
    // Copies the values out, because the pointers from vector() would show later writes and make
    // early and late equal.
    const auto snapshot = [&] {
        Block block{};
        for (int32_t i = 0; i < count; ++i) std::memcpy(&block[4 * i], vector(first + i), 4 * sizeof(float));
        return block;
    };
    const auto scribble = [&] {
        // No sine, cosine, time or delta expected here can be -7, so a vector that is not written
        // again stands out.
        for (int32_t i = 0; i < count; ++i) std::fill_n(device->builtinValues().vectors[first + i], 4, -7.0f);
    };
    setBuiltinTimeValues(2.5f);
    const Block early = snapshot();
    setBuiltinTimeValues(4.0f);
    const Block late = snapshot();
    EXPECT_NE(early, late);
    // The last time set was 4, so this order covers a change, a repeat, changes in both directions
    // and a repeat of the other value.
    for (const float time : {2.5f, 2.5f, 4.0f, 2.5f, 4.0f, 4.0f}) {
        scribble();
        setBuiltinTimeValues(time);
        EXPECT_EQ(snapshot(), time == 2.5f ? early : late) << time;
    }

    // The last time again, with the time keeper's deltas in place of the clamped zeros.
    TimeKeeper keeper(kMemManagers, 0);
    setGlobalManager(kTimeKeeperSlot, &keeper);
    keeper.resetToDefaults();
    keeper.reset(true);
    keeper.update();
    keeper.update();
    // The delta has to be clearly above the small clamped value, or the checks below could not
    // tell the two apart.
    ASSERT_GT(keeper.currentRecord().delta, 1e-3f);
    // The time is the same as in the last call and only the deltas differ, so reusing results on
    // the strength of the time alone would fail here.
    setBuiltinTimeValues(4.0f);
    EXPECT_FLOAT_EQ(vector(kBuiltinVectorTimeDelta)[0], keeper.currentRecord().delta);
    EXPECT_FLOAT_EQ(vector(kBuiltinVectorTimeDelta)[1], static_cast<float>(1.0 / keeper.currentRecord().delta));
    // The sine still matches the earlier snapshot, since it depends on the time and not on the
    // deltas. The index skips four floats for each vector before the sine and then takes element
    // 3.
    EXPECT_EQ(vector(kBuiltinVectorTimeSine)[3], late[4 * (kBuiltinVectorTimeSine - first) + 3]);
}

}  // namespace
}  // namespace engine::test
