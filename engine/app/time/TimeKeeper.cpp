/*
 * Turns clock readings into engine time. Once a frame, update() advances the dynamic record;
 * stepFixedTime() then takes one fixed step per call and returns false once fixed time has caught
 * up. The current record is a copy of whichever of the two is in effect, so readers need not know
 * which phase runs. One-shot flags set by a reset or a scene load alter the next updates, and
 * waitForTargetFrameRate() paces frames separately by its own mark.
 */
#include "app/time/TimeKeeper.h"

#include <cmath>

#include "app/time/TimeSource.h"
#include "core/log/Report.h"
#include "core/services/CommandLine.h"
#include "core/text/Format.h"
#include "objects/entities/EngineClasses.h"
#include "objects/model/ClassIds.h"
#include "objects/model/EngineClock.h"
#include "objects/model/GlobalManagerTable.h"

namespace engine {

namespace {

ClassDescriptor gTimeKeeperDescriptor;

double readClock() { return getTimeSource()->readSeconds(); }

float clampFixedStep(float step) {
    // Written as a negated comparison so that NaN also becomes the minimum.
    if (!(step >= kMinimumFixedStep)) return kMinimumFixedStep;
    return step > kMaximumFixedStep ? kMaximumFixedStep : step;
}

// The object model's clocks, answered by whichever keeper is in slot 7.
class TimeKeeperEngineClock final : public EngineClock {
public:
    // Gives fixed time during a fixed step and dynamic time otherwise, since it reads the current
    // record.
    double currentTime() const override {
        const TimeKeeper* keeper = getTimeKeeper();
        return keeper != nullptr ? keeper->currentRecord().time : 0.0;
    }
    double frameTime() const override {
        const TimeKeeper* keeper = getTimeKeeper();
        return keeper != nullptr ? keeper->dynamicRecord().time : 0.0;
    }
    double fixedStepTime() const override {
        const TimeKeeper* keeper = getTimeKeeper();
        return keeper != nullptr ? keeper->fixedRecord().time : 0.0;
    }
    int32_t frameCount() const override {
        const TimeKeeper* keeper = getTimeKeeper();
        return keeper != nullptr ? keeper->frameCount() : 0;
    }
};

TimeKeeperEngineClock gEngineClock;

}  // namespace

// Very small, zero, negative and NaN deltas give 1, so a frame at time scale 0 does not divide by
// zero.
float safeReciprocal(float x) { return x > kInverseDeltaThreshold ? 1.0f / x : 1.0f; }

TimeKeeper::TimeKeeper(MemoryLabel label, int32_t mode) : GlobalManagerBase(label, mode) {
    // Must come before reset, which divides by the fixed delta.
    fixedRecord_.delta = kDefaultFixedStep;
    reset(getGlobalModeFlag() != 0);
}

TimeKeeper::~TimeKeeper() = default;

ClassDescriptor* TimeKeeper::staticDescriptor() { return &gTimeKeeperDescriptor; }
const ClassDescriptor* TimeKeeper::classDescriptor() const { return &gTimeKeeperDescriptor; }

// Restarts time and counters but keeps the fixed step, the time scale and the delta limits.
void TimeKeeper::reset(bool isPlaying) {
    dynamicRecord_.time = 0;
    dynamicRecord_.previousTime = 0;
    dynamicRecord_.delta = isPlaying ? kDefaultFixedStep : 0.0f;
    dynamicRecord_.inverseDelta = isPlaying ? kResetInverseDelta : 0.0f;
    dynamicRecord_.smoothedDelta = 0;
    dynamicRecord_.smoothingWeight = 0;

    fixedRecord_.time = 0;
    fixedRecord_.previousTime = 0;
    fixedRecord_.inverseDelta = 1.0f / fixedRecord_.delta;

    currentRecord_ = dynamicRecord_;
    // The first update after this leaves time at 0, the second advances by the nominal delta, and
    // the first fixed step runs whether or not one is due.
    skipNextUpdate_ = 1;
    nominalNextDelta_ = 1;
    forceFixedStep_ = 1;
    frameCount_ = 0;
    secondFrameCount_ = 0;

    const double now = readClock();
    clockOffset_ = now;
    startTime_ = now;
    sceneLoadOffset_ = 0;
    captureFrameRate_ = 0;
    realTimeSinceStart_ = 0;
    realDelta_ = 0;
}

// The new dynamic time, first rule that applies; *stop when the frame leaves time alone.
double TimeKeeper::chooseNextTime(double now, double oldTime, bool* stop) {
    *stop = false;
    // Ignores the clock: at rate 25 and scale 1 each frame advances 0.04 s however long it took. A
    // pending skip stays pending meanwhile.
    if (captureFrameRate_ > 0) {
        return oldTime + static_cast<double>((1.0f / static_cast<float>(captureFrameRate_)) * timeScale_);
    }
    if (skipNextUpdate_) {
        // Only the skip is used up. A nominal advance requested with it remains for the next
        // update, which also rebases clockOffset_, so loading time never enters engine time.
        skipNextUpdate_ = 0;
        *stop = true;
        return oldTime;
    }
    if (nominalNextDelta_) return oldTime + static_cast<double>(timeScale_) * kNominalFrameDelta;
    // The clock on the engine's time line. If the last update set time 10 at reading 100, the
    // offset is 90; a reading of 100.02 gives 10.02, so 0.02 s elapsed.
    const double clockTime = now - clockOffset_;
    const double elapsed = clockTime - oldTime;
    // The limit applies before the scale: with a limit of 0.25 and scale 2, a stall of 3 s
    // advances time by 0.5.
    if (elapsed > maximumDelta_) return oldTime + static_cast<double>(timeScale_ * maximumDelta_);
    // Also a clock that went backwards.
    if (elapsed < kMinimumFrameDelta) return oldTime + static_cast<double>(timeScale_) * kMinimumFrameDelta;
    // At normal speed the clock time is used as it is, without rounding the elapsed time to single
    // precision.
    if (std::fabs(timeScale_ - 1.0f) <= kTimeTolerance) return clockTime;
    return oldTime + static_cast<double>(static_cast<float>(elapsed) * timeScale_);
}

void TimeKeeper::update() {
    // The counters wrap (a restored snapshot may hold any value).
    frameCount_ = static_cast<int32_t>(static_cast<uint32_t>(frameCount_) + 1u);
    secondFrameCount_ = static_cast<int32_t>(static_cast<uint32_t>(secondFrameCount_) + 1u);
    // A frozen keeper counts frames but reads no clock, so real and dynamic time both stand still.
    if (frozen_) return;

    const double now = readClock();
    const double sinceStart = now - startTime_;
    // Real time is neither scaled nor clamped, and it advances on skipped frames too.
    realDelta_ = sinceStart - realTimeSinceStart_;
    realTimeSinceStart_ = sinceStart;

    const double oldTime = dynamicRecord_.time;
    bool stop = false;
    const double newTime = chooseNextTime(now, oldTime, &stop);
    if (stop) return;

    dynamicRecord_.previousTime = oldTime;
    dynamicRecord_.time = newTime;
    dynamicRecord_.delta = static_cast<float>(newTime - oldTime);
    dynamicRecord_.inverseDelta = safeReciprocal(dynamicRecord_.delta);

    // Older frames weigh by powers of the decay; the first frame after a restart is its own average.
    const float weight = dynamicRecord_.smoothingWeight * static_cast<float>(kDeltaSmoothingDecay) + 1.0f;
    // With a decay of 0.8, for example, the weights run 1, 1.8, 2.44 and the newest delta's share
    // 1, 0.56, 0.41.
    const float share = 1.0f / weight;
    dynamicRecord_.smoothingWeight = weight;
    dynamicRecord_.smoothedDelta = (1.0f - share) * dynamicRecord_.smoothedDelta + share * dynamicRecord_.delta;

    currentRecord_ = dynamicRecord_;
    // Time dropped by a clamp, a scale or a nominal advance is never caught up.
    clockOffset_ = now - newTime;

    if (nominalNextDelta_) {
        nominalNextDelta_ = 0;
        // Keeps the made-up nominal delta out of the average: the next frame gets weight 1 and
        // replaces it entirely.
        dynamicRecord_.smoothingWeight = 0;
    }
}

bool TimeKeeper::isFixedStepDue() const {
    // With fixed time 0.04, step 0.02 and dynamic time 0.065, one step is due (0.06); the next
    // would end at 0.08 and is not.
    return forceFixedStep_ || fixedRecord_.time + fixedRecord_.delta <= dynamicRecord_.time;
}

bool TimeKeeper::stepFixedTime() {
    if (!isFixedStepDue()) {
        // Puts frame time back for the code that runs after the last fixed step.
        currentRecord_ = dynamicRecord_;
        inFixedStep_ = 0;
        return false;
    }
    fixedRecord_.previousTime = fixedRecord_.time;
    // A forced step runs at the present fixed time without advancing it, so the first step after a
    // reset is at time 0.
    if (!forceFixedStep_) fixedRecord_.time += fixedRecord_.delta;
    currentRecord_ = fixedRecord_;
    forceFixedStep_ = 0;
    inFixedStep_ = 1;
    return true;
}

// Waits until one frame time has passed since frameMark_, the end of the previous frame's slot. A
// rate of 0 or less does not wait and only renews the mark.
void TimeKeeper::waitForTargetFrameRate(float rate) {
    TimeSource* source = getTimeSource();
    const double now = source->readSeconds();
    if (rate <= 0) {
        frameMark_ = source->readSeconds();
        return;
    }
    const double frameTime = 1.0 / rate - kFramePacingMargin;
    // The difference is taken in double precision: rounded to single precision
    // first, clock readings of a machine that has run for hours differ by whole
    // milliseconds before they compare unequal, and frames would go unpaced.
    if (std::fabs(now - frameMark_) <= kTimeTolerance && hasGraphicsOutput()) {
        frameMark_ = source->readSeconds();
        return;
    }
    const double elapsed = now - frameMark_;
    // A late frame restarts the cadence from now, so the frames after it are not shortened to
    // catch up.
    if (frameTime <= elapsed) {
        frameMark_ = source->readSeconds();
        return;
    }
    source->sleep(frameTime - elapsed);

    // The sleep ends on whole milliseconds; the rest is spun. A clock that
    // stops would spin for ever, so every kStalledClockReadings readings the
    // spin checks that it still moves.
    double reference = source->readSeconds();
    int32_t readings = 0;
    for (;;) {
        const double reading = source->readSeconds();
        if (reading - frameMark_ >= frameTime) break;
        if (++readings == kStalledClockReadings) {
            // No change over a whole batch of readings means the clock has stopped, so the wait is
            // given up. Otherwise the next batch compares with this reading.
            if (reading == reference) {
                frameMark_ = source->readSeconds();
                return;
            }
            reference = reading;
            readings = 0;
        }
    }
    // One frame time exactly, so oversleeping does not make the cadence drift.
    frameMark_ += frameTime;
}

void TimeKeeper::useNominalDeltaNextFrame() { nominalNextDelta_ = 1; }

void TimeKeeper::markSceneLoaded() {
    // Dynamic time plus this offset counts from the load: loaded at 12.5, the sum is 1.5 when time
    // reaches 14.
    sceneLoadOffset_ = -dynamicRecord_.time;
    skipNextUpdate_ = 1;
    nominalNextDelta_ = 1;
}

void TimeKeeper::setTimeScale(float scale) {
    // NaN fails both comparisons and is refused. Zero is accepted and holds dynamic time still.
    if (scale >= 0.0f && static_cast<double>(scale) <= kMaximumTimeScale) {
        timeScale_ = scale;
        return;
    }
    StdString text = formatString("Time scale %g is outside 0 to %g; the time scale stays %g",
                                  static_cast<double>(scale), kMaximumTimeScale, static_cast<double>(timeScale_));
    reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, getInstanceId());
}

void TimeKeeper::setFixedStep(float step) {
    const float clamped = clampFixedStep(step);
    fixedRecord_.delta = clamped;
    fixedRecord_.smoothedDelta = clamped;
    fixedRecord_.inverseDelta = 1.0f / clamped;
    // Keeps the largest frame advance, before scaling, at least one fixed step long.
    if (maximumDelta_ < clamped) maximumDelta_ = clamped;
}

// A limit below the fixed step is raised to it, for the same reason.
void TimeKeeper::setDeltaLimit(float limit) { maximumDelta_ = fixedStep() > limit ? fixedStep() : limit; }

void TimeKeeper::setSecondDeltaLimit(float limit) { secondDeltaLimit_ = fixedStep() > limit ? fixedStep() : limit; }

// Reads the clock at the call, whereas realTimeSinceStart_ holds the value of the last update.
double TimeKeeper::secondsSinceStart() const { return readClock() - startTime_; }

// Resets only the settings; running time, counters and the values derived from the fixed step are
// left alone.
void TimeKeeper::resetToDefaults() {
    fixedRecord_.delta = kDefaultFixedStep;
    maximumDelta_ = kDefaultMaximumDelta;
    secondDeltaLimit_ = kDefaultSecondDeltaLimit;
    timeScale_ = 1.0f;
}

void TimeKeeper::preparePass() { validateSettings(); }

void TimeKeeper::finishSetup(int32_t) { refreshFixedRecord(); }

// Recomputes what depends on the fixed delta after it was assigned directly. The delta must not be
// zero, which the clamp in validateSettings ensures.
void TimeKeeper::refreshFixedRecord() {
    fixedRecord_.smoothedDelta = fixedRecord_.delta;
    fixedRecord_.inverseDelta = 1.0f / fixedRecord_.delta;
}

void TimeKeeper::validateSettings() {
    // The setter refuses such a scale; one from a settings file would run time
    // backwards or, as NaN, turn every later time into NaN.
    if (!(timeScale_ >= 0.0f && static_cast<double>(timeScale_) <= kMaximumTimeScale)) {
        StdString text = formatString("The stored time scale %g is outside 0 to %g; using 1",
                                      static_cast<double>(timeScale_), kMaximumTimeScale);
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, getInstanceId());
        timeScale_ = 1.0f;
    }
    // The step is clamped first because both limits below are raised to the clamped value.
    fixedRecord_.delta = clampFixedStep(fixedRecord_.delta);
    if (maximumDelta_ < fixedRecord_.delta) maximumDelta_ = fixedRecord_.delta;
    if (secondDeltaLimit_ < fixedRecord_.delta) secondDeltaLimit_ = fixedRecord_.delta;
}

TimeKeeper* getTimeKeeper() { return static_cast<TimeKeeper*>(getGlobalManager(kTimeKeeperSlot)); }

void registerTimeKeeperClass() {
    registerClassRecord(makeClassRegistration(&gTimeKeeperDescriptor, GlobalManagerBase::staticDescriptor(),
                                              &createObjectFactory<TimeKeeper>, kClassNameTimeKeeper,
                                              kClassIdTimeKeeper, sizeof(TimeKeeper), false));
    // The clock object looks the keeper up on each call, so it can be installed before a keeper
    // exists and answers 0 until then.
    installEngineClock(&gEngineClock);
}

}  // namespace engine
