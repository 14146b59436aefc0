/*
 * Drives the time keeper with a scripted clock and checks how a frame advances time, how fixed
 * steps trail it, how frame pacing waits, and how settings and run state are stored. The fixture
 * installs the fake clock and then resets the keeper, so time moves only as a test dictates. A
 * reset is followed by one skipped and one nominal frame, which settle uses up; tests of ordinary
 * frames call it first, or their first two updates would ignore the clock. The last test reaches a
 * registered keeper through the engine clock.
 */
#include "app/AppClasses.h"
#include "app/time/TimeKeeper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "app/time/TimeSource.h"
#include "core/services/CommandLine.h"
#include "objects/entities/EntityTransferTestHelpers.h"
#include "objects/model/ClassIds.h"
#include "objects/model/EngineClock.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectModelTestHelpers.h"
#include "objects/serialize/ArchiveReader.h"
#include "objects/serialize/ArchiveWriter.h"
#include "objects/serialize/ByteArrayPageSink.h"
#include "objects/serialize/ByteArrayPageSource.h"
#include "objects/serialize/SchemaTestHelpers.h"
#include "objects/serialize/SerializeTestHelpers.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// A clock the test sets; each reading may move it on by `stepPerRead`, and a
// sleep moves it by the time slept unless `sleepMovesClock` is off.
class FakeTimeSource final : public TimeSource {
public:
    // The step is applied after the value is taken, so the first reading is exactly what the test
    // set: from 5.004 with a step of 0.0003 the readings are 5.004, 5.0043 and so on.
    double readSeconds() override {
        ++reads;
        const double value = now;
        now += stepPerRead;
        return value;
    }
    // The request is recorded even when the clock stands still, so a test can count sleeps in both
    // modes.
    void sleep(double seconds) override {
        sleeps.push_back(seconds);
        if (sleepMovesClock) now += seconds;
    }

    double now = 0;
    double stepPerRead = 0;
    bool sleepMovesClock = true;
    int reads = 0;
    std::vector<double> sleeps;
};

class TimeKeeperTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The clock is installed and set before the reset because the reset takes its start time
        // from it.
        setTimeSource(&clock);
        clock.now = 10.0;
        keeper.resetToDefaults();
        keeper.reset(true);
    }
    void TearDown() override {
        // The source pointer and batch mode are shared by the whole process, and the clock dies
        // with this fixture; left in place, the pointer would dangle.
        setTimeSource(nullptr);
        setBatchMode(false);
    }

    // After a reset: the skipped frame and the nominal one, so that time is
    // 0.02 and the clock offset 9.98 with no flag set.
    void settle() {
        // With an offset of 9.98 the clock minus the offset equals the keeper's time: 10.0 stands
        // for 0.02, and a later reading of 10.016 for 0.036, an advance of 0.016.
        keeper.update();
        keeper.update();
        ASSERT_DOUBLE_EQ(keeper.dynamicRecord().time, kNominalFrameDelta);
    }

    void updateAfter(double seconds) {
        clock.now += seconds;
        keeper.update();
    }

    FakeTimeSource clock;
    TimeKeeper keeper{kMemManagers, 0};
};

struct RuleCase {
    const char* name;
    // May be empty, in which case the frame runs from the settled state with default settings.
    std::function<void(TimeKeeper&)> setup;
    double elapsed;           // real seconds since the settled frame
    double expectedAdvance;   // of dynamic time; 0 when the frame leaves time alone
};

TEST_F(TimeKeeperTest, EachFrameTakesTheFirstRuleThatApplies) {
    const float third = 1.0f / 3.0f;
    // Cases that set two conditions at once pin down the precedence. A capture rate with a pending
    // skip still advances 1/30, and a nominal frame ignores an elapsed time above the maximum. The
    // maximum applies before the scale: 1.0 elapsed at scale 0.5 is cut to 1/3 and then halved to
    // 1/6, whereas scaling first would give 1/3.
    const std::vector<RuleCase> cases = {
        {"capture rate: 1/30 whatever the clock", [](TimeKeeper& k) { k.setCaptureFrameRate(30); }, 0.5,
         1.0f / 30.0f},
        {"capture rate beats skip and nominal",
         [](TimeKeeper& k) {
             k.setCaptureFrameRate(30);
             k.markSceneLoaded();
         },
         0.001, 1.0f / 30.0f},
        {"capture rate is scaled", [](TimeKeeper& k) { k.setCaptureFrameRate(30), k.setTimeScale(2); }, 0.5,
         2.0f / 30.0f},
        {"skip leaves time alone", [](TimeKeeper& k) { k.markSceneLoaded(); }, 0.5, 0.0},
        {"nominal delta, scaled", [](TimeKeeper& k) { k.useNominalDeltaNextFrame(), k.setTimeScale(2); }, 0.5,
         2 * kNominalFrameDelta},
        {"above the maximum delta: the maximum", nullptr, 1.0, third},
        {"above the maximum delta: scaled", [](TimeKeeper& k) { k.setTimeScale(0.5f); }, 1.0, 0.5f * third},
        {"a clock going backwards: the minimum delta", nullptr, -0.5, kMinimumFrameDelta},
        {"no time passed: the minimum delta", nullptr, 0.0, kMinimumFrameDelta},
        {"scale 1 follows the clock", nullptr, 0.016, 0.016},
        {"another scale multiplies the elapsed time", [](TimeKeeper& k) { k.setTimeScale(0.5f); }, 0.016,
         0.5f * 0.016f},
        {"scale 0 stops time", [](TimeKeeper& k) { k.setTimeScale(0); }, 0.016, 0.0},
    };
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Both resets run for every case, so that no rate, scale or pending flag carries over from
        // the one before. The clock is not set back; only differences matter from here.
        keeper.resetToDefaults();
        keeper.reset(true);
        settle();
        if (c.setup) c.setup(keeper);
        const double before = keeper.dynamicRecord().time;
        // A copy, since the reference taken after the update shows the live record.
        const TimeRecord recordBefore = keeper.dynamicRecord();
        updateAfter(c.elapsed);
        const TimeRecord& after = keeper.dynamicRecord();
        EXPECT_NEAR(after.time - before, c.expectedAdvance, 1e-7);
        // A skipped frame keeps the last delta; every other frame's delta is its advance.
        const bool skipped = std::string(c.name).starts_with("skip");
        // The skipped case is recognised by its name, so a new case that skips its frame needs a
        // name starting with "skip".
        EXPECT_NEAR(after.delta, skipped ? recordBefore.delta : c.expectedAdvance, 1e-7);
        EXPECT_EQ(keeper.currentRecord().time, after.time);
        // This covers a zero delta as well: at scale 0 the reciprocal is 1 rather than infinity.
        EXPECT_EQ(after.inverseDelta, safeReciprocal(after.delta));
        // The real delta is neither clamped nor scaled: it is 1.0 where dynamic time moves by a
        // third, and -0.5 when the clock runs backwards.
        EXPECT_NEAR(keeper.realDelta(), c.elapsed, 1e-9) << "real time always advances";
    }
}

TEST_F(TimeKeeperTest, AfterAResetTheFirstFrameSkipsAndTheSecondAdvancesTheNominalDelta) {
    EXPECT_EQ(keeper.currentRecord().delta, kDefaultFixedStep);
    EXPECT_EQ(keeper.currentRecord().inverseDelta, kResetInverseDelta);
    // The 0.3 seconds before this frame and before the next are both ignored: dynamic time goes
    // from 0 to 0 and then to 0.02.
    updateAfter(0.3);
    EXPECT_EQ(keeper.dynamicRecord().time, 0.0);
    EXPECT_FALSE(keeper.skipsNextUpdate());
    EXPECT_EQ(keeper.frameCount(), 1);
    updateAfter(0.3);
    EXPECT_DOUBLE_EQ(keeper.dynamicRecord().time, kNominalFrameDelta);
    EXPECT_FALSE(keeper.usesNominalDeltaNextFrame());
    EXPECT_EQ(keeper.dynamicRecord().smoothingWeight, 0.0f) << "smoothing starts afresh after a nominal frame";
    updateAfter(0.01);
    EXPECT_NEAR(keeper.dynamicRecord().delta, 0.01, 1e-6);
    EXPECT_NEAR(keeper.dynamicRecord().smoothedDelta, 0.01, 1e-6) << "the first weighed frame is its own average";
    EXPECT_EQ(keeper.frameCount(), 3);
    EXPECT_EQ(keeper.secondFrameCount(), 3);

    // With false, the reset leaves a delta of 0 instead of the default fixed step seen at the top
    // of the test.
    keeper.reset(false);
    EXPECT_EQ(keeper.currentRecord().delta, 0.0f);
    EXPECT_EQ(keeper.frameCount(), 0);
}

TEST_F(TimeKeeperTest, SmoothingWeighsOlderFramesByTheDecay) {
    settle();
    updateAfter(0.01);
    updateAfter(0.03);
    // The first weighed frame has weight 1, and each further frame multiplies the old weight by
    // the decay and adds 1. The new delta then counts for 1 / weight of the average. A decay of
    // 0.8, say, would give a weight of 1.8 and an average of about 0.0211 from 0.01 and 0.03.
    const float weight = 1.0f * static_cast<float>(kDeltaSmoothingDecay) + 1.0f;
    EXPECT_FLOAT_EQ(keeper.dynamicRecord().smoothingWeight, weight);
    EXPECT_NEAR(keeper.dynamicRecord().smoothedDelta, (1 - 1 / weight) * 0.01f + (1 / weight) * 0.03f, 1e-6);
}

TEST_F(TimeKeeperTest, TimeDroppedByTheMaximumDeltaIsNeverReplayed) {
    settle();
    // Of these 2 seconds only a third counts. The rest has to be absorbed at once, or the next
    // frame would still be over a second behind and hit the maximum again instead of advancing
    // 0.016.
    updateAfter(2.0);
    EXPECT_NEAR(keeper.dynamicRecord().time, kNominalFrameDelta + kDefaultMaximumDelta, 1e-7);
    updateAfter(0.016);
    EXPECT_NEAR(keeper.dynamicRecord().delta, 0.016, 1e-6);
}

TEST_F(TimeKeeperTest, ACaptureRateNeitherHonoursNorClearsTheSkip) {
    settle();
    keeper.markSceneLoaded();
    keeper.setCaptureFrameRate(30);
    // Each frame advances 1/30 despite the 0.2 seconds on the clock, so three of them add 0.1 to
    // the settled 0.02.
    for (int i = 0; i < 3; ++i) updateAfter(0.2);
    EXPECT_NEAR(keeper.dynamicRecord().time, kNominalFrameDelta + 3.0 / 30.0, 1e-6);
    EXPECT_TRUE(keeper.skipsNextUpdate());
    // A rate of 0 turns capturing off, which lets the skip that stayed pending take effect.
    keeper.setCaptureFrameRate(0);
    const double before = keeper.dynamicRecord().time;
    updateAfter(0.2);
    EXPECT_EQ(keeper.dynamicRecord().time, before) << "the skip applies once the rate is off";
    EXPECT_FALSE(keeper.skipsNextUpdate());
}

TEST_F(TimeKeeperTest, TimeScaleZeroStopsTimeAndFixedStepsButNotRealTime) {
    settle();
    // Uses up the steps already due, including the one forced by the reset, so that the loop below
    // can expect none.
    while (keeper.stepFixedTime()) {
    }
    keeper.setTimeScale(0);
    for (int i = 0; i < 5; ++i) {
        updateAfter(0.1);
        EXPECT_EQ(keeper.dynamicRecord().delta, 0.0f);
        EXPECT_EQ(keeper.dynamicRecord().inverseDelta, 1.0f);
        EXPECT_FALSE(keeper.stepFixedTime());
    }
    // Settling did not move the clock, so the real time is just the five frames of 0.1.
    EXPECT_NEAR(keeper.realTimeSinceStart(), 0.5, 1e-9);
    EXPECT_NEAR(keeper.realDelta(), 0.1, 1e-9);
}

TEST_F(TimeKeeperTest, FixedStepsRunFromZeroAfterAResetAndTrailDynamicTime) {
    keeper.setFixedStep(0.02f);
    // First frame after the reset: dynamic time 0, one forced step at 0.
    keeper.update();
    std::vector<double> steps;
    // Each true result means one step was taken and the current record is the fixed one. The final
    // false ends the stepping and makes the dynamic record current again, so callers should loop
    // until then.
    while (keeper.stepFixedTime()) {
        EXPECT_TRUE(keeper.isInFixedStep());
        EXPECT_EQ(keeper.currentRecord().time, keeper.fixedRecord().time);
        steps.push_back(keeper.fixedRecord().time);
    }
    EXPECT_EQ(steps, std::vector<double>{0.0});
    EXPECT_FALSE(keeper.isInFixedStep());
    EXPECT_EQ(keeper.currentRecord().time, keeper.dynamicRecord().time);

    // Dynamic time 0.05 with the forced step still pending: 0, 0.02, 0.04.
    keeper.reset(true);
    // These two updates are the skipped and the nominal frame and bring time to 0.02; the next
    // adds 0.03.
    keeper.update();
    keeper.update();
    updateAfter(0.03);
    ASSERT_NEAR(keeper.dynamicRecord().time, 0.05, 1e-9);
    EXPECT_TRUE(keeper.isFixedStepDue());
    steps.clear();
    while (keeper.stepFixedTime()) steps.push_back(keeper.fixedRecord().time);
    // A fourth step would be at 0.06, beyond the dynamic time of 0.05, so it has to wait.
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[0], 0.0);
    EXPECT_NEAR(steps[1], 0.02, 1e-7);
    EXPECT_NEAR(steps[2], 0.04, 1e-7);
    EXPECT_FALSE(keeper.isFixedStepDue());
}

TEST_F(TimeKeeperTest, AFrozenKeeperOnlyCountsFrames) {
    settle();
    keeper.setFrozen(true);
    const TimeRecord before = keeper.dynamicRecord();
    const double real = keeper.realTimeSinceStart();
    updateAfter(0.5);
    // Two frames came from settling, and the frozen one still counts.
    EXPECT_EQ(keeper.frameCount(), 3);
    EXPECT_EQ(keeper.secondFrameCount(), 3);
    EXPECT_EQ(keeper.dynamicRecord().time, before.time);
    EXPECT_EQ(keeper.dynamicRecord().delta, before.delta);
    EXPECT_EQ(keeper.realTimeSinceStart(), real);
}

TEST_F(TimeKeeperTest, SetTimeScaleRefusesValuesOutsideTheRange) {
    for (float accepted : {0.0f, 0.5f, 100.0f}) {
        keeper.setTimeScale(accepted);
        EXPECT_EQ(keeper.timeScale(), accepted);
    }
    // A value other than the default of 1, which tells a refused change from a reset to the
    // default.
    keeper.setTimeScale(2.0f);
    // NaN compares false with everything, so a check that merely looks for values below or above
    // the limits would let it through.
    for (float refused : {-0.001f, 100.5f, std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::infinity()}) {
        ReportCapture capture;
        keeper.setTimeScale(refused);
        EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u) << refused;
        EXPECT_TRUE(capture.contains("Time scale")) << refused;
        EXPECT_EQ(keeper.timeScale(), 2.0f);
    }
}

TEST_F(TimeKeeperTest, TheFixedStepIsClampedAndTheLimitsFollowIt) {
    struct Case {
        float step;
        float stored;
    };
    for (const Case& c : {Case{0.0f, kMinimumFixedStep}, Case{-1.0f, kMinimumFixedStep}, Case{0.05f, 0.05f},
                          Case{25.0f, kMaximumFixedStep}}) {
        keeper.setFixedStep(c.step);
        EXPECT_EQ(keeper.fixedStep(), c.stored);
        // The fixed record carries the clamped step and its reciprocal, so a change of step has to
        // refresh both at once.
        EXPECT_EQ(keeper.fixedRecord().smoothedDelta, c.stored);
        EXPECT_EQ(keeper.fixedRecord().inverseDelta, 1.0f / c.stored);
    }
    // The 25 second case also raised the maximum delta, so the defaults come back before the
    // limits are examined.
    keeper.resetToDefaults();
    keeper.setFixedStep(0.5f);
    EXPECT_EQ(keeper.maximumDelta(), 0.5f) << "the maximum delta is raised to the step";
    EXPECT_EQ(keeper.secondDeltaLimit(), kDefaultSecondDeltaLimit) << "the second limit is left alone";
    // A limit below the step is raised to it: 0.1 becomes 0.5, while 0.7 is kept.
    keeper.setDeltaLimit(0.1f);
    EXPECT_EQ(keeper.maximumDelta(), 0.5f);
    keeper.setDeltaLimit(0.7f);
    EXPECT_EQ(keeper.maximumDelta(), 0.7f);
    // Setting the second limit does hold it to the step, although changing the step had left it
    // below.
    keeper.setSecondDeltaLimit(0.2f);
    EXPECT_EQ(keeper.secondDeltaLimit(), 0.5f);
}

TEST_F(TimeKeeperTest, LoadedSettingsAreValidatedThenTheFixedRecordRefreshed) {
    // The stored order is fixed step, maximum delta, time scale, second limit. The step is too
    // small and both limits are 0, so the step rises to its minimum and the limits follow it.
    const std::vector<uint8_t> stored = ByteBuilder().f32(0.00001f).f32(0.0f).f32(1.5f).f32(0.0f).bytes;
    readStreamed(&keeper, stored, 0, false);
    // Validation comes first and setup second, because the fixed record is derived from the step
    // and must see the corrected value.
    keeper.preparePass();
    EXPECT_EQ(keeper.fixedStep(), kMinimumFixedStep);
    EXPECT_EQ(keeper.maximumDelta(), kMinimumFixedStep);
    EXPECT_EQ(keeper.secondDeltaLimit(), kMinimumFixedStep);
    EXPECT_EQ(keeper.timeScale(), 1.5f);
    keeper.finishSetup(kSetupAfterLoad);
    EXPECT_EQ(keeper.fixedRecord().smoothedDelta, kMinimumFixedStep);
    EXPECT_EQ(keeper.fixedRecord().inverseDelta, 1.0f / kMinimumFixedStep);
}

TEST_F(TimeKeeperTest, AStoredTimeScaleOutsideTheRangeIsReportedAndBecomesOne) {
    // The setter keeps its former value when it refuses one; a load instead falls back to 1.
    for (float stored : {-2.0f, 500.0f, std::numeric_limits<float>::quiet_NaN()}) {
        readStreamed(&keeper, ByteBuilder().f32(0.02f).f32(0.25f).f32(stored).f32(0.1f).bytes, 0, false);
        // Starts after the read, so the count covers the reports of the validation alone.
        ReportCapture capture;
        keeper.preparePass();
        EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u) << stored;
        EXPECT_EQ(keeper.timeScale(), 1.0f) << stored;
    }
    readStreamed(&keeper, ByteBuilder().f32(0.02f).f32(0.25f).f32(0.0f).f32(0.1f).bytes, 0, false);
    ReportCapture capture;
    keeper.preparePass();
    EXPECT_EQ(capture.count(), 0u);
    EXPECT_EQ(keeper.timeScale(), 0.0f) << "a paused game's scale is kept";
}

TEST_F(TimeKeeperTest, TheStoredSettingsAreFourFloatsInEitherByteOrder) {
    // Four different values, each limit above the step so that none is adjusted; two fields
    // written in the wrong order would show in the bytes.
    keeper.setFixedStep(0.025f);
    keeper.setDeltaLimit(0.25f);
    keeper.setTimeScale(0.75f);
    keeper.setSecondDeltaLimit(0.125f);
    const std::vector<uint8_t> expected = ByteBuilder().f32(0.025f).f32(0.25f).f32(0.75f).f32(0.125f).bytes;
    EXPECT_EQ(writeStreamed(&keeper, 0), expected);

    TimeKeeper read(kMemManagers, 0);
    // The two true arguments belong together: the builder writes the opposite byte order and the
    // reader is told to swap.
    readStreamed(&read, ByteBuilder(true).f32(0.04f).f32(0.5f).f32(2.0f).f32(0.0625f).bytes, 0, true);
    EXPECT_EQ(read.fixedStep(), 0.04f);
    EXPECT_EQ(read.maximumDelta(), 0.5f);
    EXPECT_EQ(read.timeScale(), 2.0f);
    EXPECT_EQ(read.secondDeltaLimit(), 0.0625f);
}

// An older layout that stored only the time scale and the fixed step, in another order.
struct OlderTimeSettings {
    // Neither default equals the keeper's own, so a value that was not carried over would be
    // noticed.
    float timeScale = 3.0f;
    float fixedStep = 0.01f;
    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("timeScale", timeScale);
        kind.field("fixedStep", fixedStep);
    }
};

TEST_F(TimeKeeperTest, AConvertingReadKeepsMissingSettings) {
    OlderTimeSettings old;
    StoredObject stored = storeRecord(old, "TimeKeeper");
    // The older layout has no such field, so this value must survive the conversion. Fields are
    // matched by name, which is why their different order does no harm.
    keeper.setDeltaLimit(0.4f);
    convertObject(stored, &keeper);
    EXPECT_EQ(keeper.timeScale(), 3.0f);
    EXPECT_EQ(keeper.fixedStep(), 0.01f);
    EXPECT_EQ(keeper.maximumDelta(), 0.4f);
}

// The state after a reset at clock 2 while playing, one skipped frame and a
// capture rate of 25, spelled out field by field.
std::vector<uint8_t> handWrittenSnapshot() {
    // The parts add up to the full size: 3 flag bytes, 16 for the counters, 16 for the offset and
    // start, 24 for the next three doubles, 2 flags, 12 for the floats, 8 for the mark and three
    // records of 32, together 177. A new or resized field changes this sum and the offsets used by
    // the counter test.
    ByteBuilder b;
    // The single update has used up the skip, while the nominal frame and the forced step are
    // still pending.
    b.u8(0).u8(1).u8(1);                  // skipNextUpdate, nominalNextDelta, forceFixedStep
    b.u32(1).u32(1).u32(0).u32(25);        // frameCount, secondFrameCount, word, captureFrameRate
    b.u64(0x4000000000000000ull);          // clockOffset 2.0
    b.u64(0x4000000000000000ull);          // startTime 2.0
    b.u64(0).u64(0).u64(0);                // sceneLoadOffset, realTimeSinceStart, realDelta
    b.u8(0).u8(0);                         // frozen, inFixedStep
    b.u32(0x3F800000).u32(0x3EAAAAAB).u32(0x3E19999A);  // timeScale 1, maximumDelta 1/3, second limit 0.15
    b.u64(0);                              // frameMark
    // dynamic, fixed, current: time, previousTime, delta 0.02, smoothed, weight, inverse 50
    b.u64(0).u64(0).u32(0x3CA3D70A).u32(0).u32(0).u32(0x42480000);
    b.u64(0).u64(0).u32(0x3CA3D70A).u32(0).u32(0).u32(0x42480000);
    b.u64(0).u64(0).u32(0x3CA3D70A).u32(0).u32(0).u32(0x42480000);
    return b.bytes;
}

std::vector<uint8_t> writeSnapshot(const TimeKeeper& keeper) {
    DynamicArray<uint8_t> bytes(kMemDefault);
    ByteArrayPageSink sink(&bytes);
    ArchiveWriter writer(0);
    writer.stream.attach(&sink);
    keeper.writeStateSnapshot(writer);
    // The array is filled through the stream, so it is read only once the stream is finished.
    writer.stream.finish();
    return toVector(bytes);
}

TEST_F(TimeKeeperTest, TheStateSnapshotIs177BytesWithNoGaps) {
    clock.now = 2.0;
    keeper.reset(true);
    keeper.update();
    keeper.setCaptureFrameRate(25);
    const std::vector<uint8_t> expected = handWrittenSnapshot();
    ASSERT_EQ(expected.size(), kTimeSnapshotSize);
    EXPECT_EQ(writeSnapshot(keeper), expected);

    // A different clock reading and a frozen keeper make sure that the values checked below come
    // from the snapshot and not from the state before it.
    clock.now = 50.0;
    TimeKeeper restored(kMemManagers, 0);
    restored.setFrozen(true);
    DynamicArray<uint8_t> array = toByteArray(expected);
    ByteArrayPageSource source(&array);
    ArchiveReader reader(0, kMemManagers);
    reader.stream.attach(&source, 0, kTimeSnapshotSize);
    restored.readStateSnapshot(reader);
    // Detaching tells how many bytes were consumed; the full size means the reader took in the
    // same layout the writer produced.
    EXPECT_EQ(reader.stream.detach(), kTimeSnapshotSize);
    EXPECT_EQ(restored.captureFrameRate(), 25);
    EXPECT_FALSE(restored.isFrozen());
    EXPECT_TRUE(restored.usesNominalDeltaNextFrame());
    EXPECT_EQ(restored.fixedStep(), kDefaultFixedStep);
    EXPECT_EQ(writeSnapshot(restored), expected);
    // The restored capture rate carries on: the next frame advances 1/25.
    restored.update();
    // The nominal frame is pending too, but the capture rate goes first: time becomes 0.04, not
    // 0.02.
    EXPECT_FLOAT_EQ(static_cast<float>(restored.dynamicRecord().time), 1.0f / 25.0f);
}

TEST_F(TimeKeeperTest, FrameCountersRestoredAtTheirLargestWrapOnTheNextFrame) {
    std::vector<uint8_t> bytes = handWrittenSnapshot();
    // Three flag bytes come first, so the counters occupy bytes 3 to 6 and 7 to 10. Lowest byte
    // first, FF FF FF 7F is the largest signed 32-bit value.
    for (size_t at : {3u, 7u}) {  // frameCount, secondFrameCount
        bytes[at] = 0xFF;
        bytes[at + 1] = 0xFF;
        bytes[at + 2] = 0xFF;
        bytes[at + 3] = 0x7F;
    }
    TimeKeeper restored(kMemManagers, 0);
    DynamicArray<uint8_t> array = toByteArray(bytes);
    ByteArrayPageSource source(&array);
    ArchiveReader reader(0, kMemManagers);
    reader.stream.attach(&source, 0, kTimeSnapshotSize);
    restored.readStateSnapshot(reader);
    reader.stream.detach();
    ASSERT_EQ(restored.frameCount(), INT32_MAX);
    restored.update();
    // The counters wrap around. A plain signed increment would be undefined behaviour at this
    // value, so the count must not rely on one.
    EXPECT_EQ(restored.frameCount(), INT32_MIN);
    EXPECT_EQ(restored.secondFrameCount(), INT32_MIN);
}

TEST_F(TimeKeeperTest, RateZeroNeverSleepsAndMarksTheCurrentReading) {
    clock.now = 7.0;
    // Zero and negative rates both mean no target, yet the mark still moves to 7.0, so a later
    // call with a rate measures from there.
    keeper.waitForTargetFrameRate(0);
    keeper.waitForTargetFrameRate(-30);
    EXPECT_TRUE(clock.sleeps.empty());
    EXPECT_EQ(keeper.frameMark(), 7.0);
}

TEST_F(TimeKeeperTest, TheWaitSleepsSpinsAndAdvancesTheMarkByExactlyOneFrameTime) {
    clock.now = 5.0;
    keeper.waitForTargetFrameRate(60);  // far behind: the mark moves to the clock
    EXPECT_EQ(keeper.frameMark(), 5.0);
    EXPECT_TRUE(clock.sleeps.empty());

    const double frameTime = 1.0 / 60.0 - kFramePacingMargin;
    clock.now = 5.004;
    clock.stepPerRead = 0.0003;  // oversleeps a little into the spin
    keeper.waitForTargetFrameRate(60);
    ASSERT_EQ(clock.sleeps.size(), 1u);
    // The sleep is worked out from the first reading, 5.004, which is 0.004 past the mark; the
    // later readings do not shorten it.
    EXPECT_NEAR(clock.sleeps[0], frameTime - 0.004, 1e-12);
    // The spin goes on after the sleep until the clock has reached the target.
    EXPECT_GE(clock.now, 5.0 + frameTime);
    // The mark moves to the target and not to the slightly later clock, so small overshoots do not
    // add up over many frames.
    EXPECT_EQ(keeper.frameMark(), 5.0 + frameTime);

    // A frame that took longer than a frame time does not wait.
    clock.now = keeper.frameMark() + 0.03;
    clock.stepPerRead = 0;
    // At 60 frames a second 0.03 is already more than the 0.0167 of a frame. No second sleep is
    // recorded, and the mark jumps to the clock instead of trying to catch up.
    keeper.waitForTargetFrameRate(60);
    EXPECT_EQ(clock.sleeps.size(), 1u);
    EXPECT_EQ(keeper.frameMark(), clock.now);
}

TEST_F(TimeKeeperTest, AMarkAtTheCurrentReadingReturnsAtOnceOnlyWithGraphicsOutput) {
    clock.now = 3.0;
    // Puts the mark at 3.0, so the next call finds no time elapsed since it.
    keeper.waitForTargetFrameRate(0);
    keeper.waitForTargetFrameRate(60);
    EXPECT_TRUE(clock.sleeps.empty());
    // The clock and the mark are unchanged; batch mode alone makes the same call sleep.
    setBatchMode(true);
    keeper.waitForTargetFrameRate(60);
    EXPECT_EQ(clock.sleeps.size(), 1u);
}

TEST_F(TimeKeeperTest, AFrameShorterThanTheClocksSinglePrecisionStepIsStillPaced) {
    // Hours of uptime: a float cannot tell 100000 from 100000.002.
    clock.now = 100000.0;
    keeper.waitForTargetFrameRate(0);
    // Floats near 100000 are about 0.0078 apart, so in single precision this reading would equal
    // the mark and the call would return at once. The difference has to be taken in double
    // precision.
    clock.now += 0.002;
    keeper.waitForTargetFrameRate(60);
    ASSERT_EQ(clock.sleeps.size(), 1u);
    EXPECT_NEAR(clock.sleeps[0], 1.0 / 60.0 - kFramePacingMargin - 0.002, 1e-9);
}

TEST_F(TimeKeeperTest, AStoppedClockEndsTheSpinAfterAThousandReadings) {
    clock.now = 5.0;
    keeper.waitForTargetFrameRate(0);
    // One millisecond past the mark, because a reading equal to the mark would return before the
    // sleep and the spin.
    clock.now = 5.001;
    clock.sleepMovesClock = false;
    // Counts the readings of the next call alone.
    clock.reads = 0;
    keeper.waitForTargetFrameRate(60);
    EXPECT_EQ(clock.sleeps.size(), 1u);
    // The first reading, the reference, the spin's readings and the fresh mark.
    EXPECT_EQ(clock.reads, 1 + 1 + kStalledClockReadings + 1);
    // The target was never reached, so the mark takes the clock's reading rather than the target
    // time.
    EXPECT_EQ(keeper.frameMark(), 5.001);
}

TEST_F(TimeKeeperTest, SceneLoadSkipsOneFrameAndCountsTimeFromTheLoad) {
    settle();
    updateAfter(0.1);
    const double loadedAt = keeper.dynamicRecord().time;
    keeper.markSceneLoaded();
    EXPECT_NEAR(keeper.timeSinceSceneLoad(), 0.0, 1e-12);
    // This frame is skipped, and the next advances the nominal 0.02 although 0.1 seconds passed,
    // so a scene load is followed by the same two frames as a reset.
    updateAfter(0.1);
    EXPECT_EQ(keeper.dynamicRecord().time, loadedAt);
    updateAfter(0.1);
    EXPECT_NEAR(keeper.timeSinceSceneLoad(), kNominalFrameDelta, 1e-9);
    // Real time includes the skipped frame: three times 0.1.
    EXPECT_NEAR(keeper.secondsSinceStart(), 0.3, 1e-9);
}

class TimeKeeperClassTest : public ObjectModelFixture {
protected:
    void SetUp() override {
        // The registrations must be in place before the base SetUp builds the registry.
        addAppClassRegistrations();
        ObjectModelFixture::SetUp();
    }
    void TearDown() override {
        // The clock is a local of the test and is gone by now, so the pointer is cleared before
        // the base class cleans up.
        setTimeSource(nullptr);
        ObjectModelFixture::TearDown();
    }
};

TEST_F(TimeKeeperClassTest, TheClassRegistersAndAnswersTheEngineClockFromSlotSeven) {
    const ClassDescriptor* descriptor = findClassById(kClassIdTimeKeeper);
    ASSERT_EQ(descriptor, TimeKeeper::staticDescriptor());
    EXPECT_STREQ(descriptor->name, "TimeKeeper");
    EXPECT_EQ(getGlobalManagerExpectedClass(kTimeKeeperSlot), descriptor);

    // Fetched while the slot is still empty and used again after a keeper is installed, which
    // shows that the engine clock looks in the slot at each call.
    EngineClock* engineClock = getEngineClock();
    ASSERT_NE(engineClock, nullptr);
    EXPECT_EQ(engineClock->frameCount(), 0) << "an empty slot reads 0";

    FakeTimeSource clock;
    clock.now = 1.0;
    setTimeSource(&clock);
    auto* keeper = create<TimeKeeper>(*descriptor);
    keeper->resetToDefaults();
    keeper->finishSetup(kSetupAfterCreation);
    setGlobalManager(kTimeKeeperSlot, keeper);
    EXPECT_EQ(getTimeKeeper(), keeper);
    for (int i = 0; i < 3; ++i) {
        clock.now += 0.01;
        keeper->update();
    }
    EXPECT_EQ(engineClock->frameCount(), 3);
    EXPECT_EQ(engineClock->frameTime(), keeper->dynamicRecord().time);
    EXPECT_GT(engineClock->frameTime(), 0.0);
    EXPECT_TRUE(keeper->stepFixedTime());
    // During a fixed step the current time is that of the step, not of the frame.
    EXPECT_EQ(engineClock->currentTime(), keeper->fixedRecord().time);
    EXPECT_EQ(engineClock->fixedStepTime(), keeper->fixedRecord().time);

    SchemaTree tree(kMemSchema);
    generateSchemaForObject(keeper, &tree, 0);
    std::vector<std::string> fields;
    for (SchemaTreeIterator node = tree.root().firstChild(); node.index != tree.root().lastSibling().index;
         node = node.nextSibling()) {
        fields.push_back(texts(node));
        // Leaves on the last sibling, before asking for one that does not exist.
        if (node.index == node.lastSibling().index) break;
    }
    const std::string f = primitiveSchemaType<float>();
    // The schema lists the same four settings in the same order as the stored bytes; the run state
    // is not part of it.
    EXPECT_EQ(fields, (std::vector<std::string>{"fixedStep:" + f, "maximumDelta:" + f, "timeScale:" + f,
                                                "secondDeltaLimit:" + f}));
}

}  // namespace
}  // namespace engine::test
