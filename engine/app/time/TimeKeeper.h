#pragma once
// The engine's time: the frame time game code sees, the fixed-step time of the
// fixed-update loop, unscaled real time, the frame counters and the wait that
// paces frames. A project-wide manager in global manager slot 7; four of its
// fields (fixed step, maximum delta, time scale, second delta limit) are
// settings stored in the settings file, the rest is run-time state.
//
// The clock comes from TimeSource (getTimeSource), so tests drive it with a
// fake one. Registering the class installs the object model's EngineClock,
// which answers from the keeper in slot 7 (0 while the slot is empty).
//
// Main thread only; no locks. Bad arguments to setTimeScale are reported and
// ignored; the other setters clamp.

#include <cstdint>

#include "objects/entities/ManagerBase.h"

namespace engine {

class ArchiveReader;
class ArchiveWriter;

constexpr int32_t kTimeKeeperSlot = 7;

// One moment of one time line.
struct TimeRecord {
    double time = 0;
    double previousTime = 0;
    float delta = 0;
    float smoothedDelta = 0;
    float smoothingWeight = 0;
    float inverseDelta = 0;  // 1 / delta, or 1 when delta is not above kInverseDeltaThreshold
};

constexpr float kDefaultFixedStep = 0.02f;
constexpr float kResetInverseDelta = 1.0f / kDefaultFixedStep;
constexpr float kDefaultMaximumDelta = 1.0f / 3.0f;
constexpr float kDefaultSecondDeltaLimit = 0.15f;
constexpr float kMinimumFixedStep = 0.0001f;
constexpr float kMaximumFixedStep = 10.0f;
constexpr double kMaximumTimeScale = 100.0;
constexpr double kMinimumFrameDelta = 0.00001;
constexpr double kNominalFrameDelta = 0.02;
constexpr double kDeltaSmoothingDecay = 0.8;
constexpr float kInverseDeltaThreshold = 0.00001f;
constexpr float kTimeTolerance = 0.00001f;
constexpr double kFramePacingMargin = 0.00001;
// Unchanged readings after which the frame-rate wait takes the clock as stopped.
constexpr int32_t kStalledClockReadings = 1000;
// The state snapshot's size: bytes, words and doubles with no gaps.
constexpr uint32_t kTimeSnapshotSize = 177;

// 1 / x when x is above kInverseDeltaThreshold, else 1.
float safeReciprocal(float x);

class TimeKeeper : public GlobalManagerBase {
public:
    // Zeroed state, the default fixed step, then reset(getGlobalModeFlag()).
    TimeKeeper(MemoryLabel label, int32_t mode);
    ~TimeKeeper() override;

    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;

    // Time 0 on every line; the next update skips, the one after advances by the
    // nominal delta, the first fixed-step test runs one step at fixed time 0.
    void reset(bool isPlaying);
    // The frame's advance of dynamic time; once per frame after waitForTargetFrameRate.
    void update() override;
    // True while a fixed step is due; readers then see the fixed record.
    bool stepFixedTime();
    bool isFixedStepDue() const;
    // Sleeps, then spins, until one frame time (1 / rate less the pacing
    // margin) has passed since the frame mark; rate <= 0 returns at once.
    void waitForTargetFrameRate(float rate);

    void useNominalDeltaNextFrame();
    void markSceneLoaded();
    // 0 to kMaximumTimeScale; anything else (NaN included) is reported and ignored.
    void setTimeScale(float scale);
    void setFixedStep(float step);
    void setDeltaLimit(float limit);
    void setSecondDeltaLimit(float limit);
    void setCaptureFrameRate(int32_t rate) { captureFrameRate_ = rate; }
    void setFrozen(bool frozen) { frozen_ = frozen ? 1 : 0; }
    // Live from the clock: seconds since the last reset.
    double secondsSinceStart() const;

    const TimeRecord& currentRecord() const { return currentRecord_; }
    const TimeRecord& dynamicRecord() const { return dynamicRecord_; }
    const TimeRecord& fixedRecord() const { return fixedRecord_; }
    float fixedStep() const { return fixedRecord_.delta; }
    float maximumDelta() const { return maximumDelta_; }
    float secondDeltaLimit() const { return secondDeltaLimit_; }
    float timeScale() const { return timeScale_; }
    int32_t frameCount() const { return frameCount_; }
    int32_t secondFrameCount() const { return secondFrameCount_; }
    int32_t captureFrameRate() const { return captureFrameRate_; }
    double realTimeSinceStart() const { return realTimeSinceStart_; }
    double realDelta() const { return realDelta_; }
    double timeSinceSceneLoad() const { return currentRecord_.time + sceneLoadOffset_; }
    bool isInFixedStep() const { return inFixedStep_ != 0; }
    bool isFrozen() const { return frozen_ != 0; }
    bool skipsNextUpdate() const { return skipNextUpdate_ != 0; }
    bool usesNominalDeltaNextFrame() const { return nominalNextDelta_ != 0; }
    double frameMark() const { return frameMark_; }

    // The stored settings at their defaults, time scale 1.
    void resetToDefaults() override;
    // After a load: validateSettings; then in finishSetup refreshFixedRecord.
    void preparePass() override;
    void finishSetup(int32_t mode) override;
    void refreshFixedRecord();
    // Clamps the fixed step and raises both limits to it; the reciprocal stays.
    // A time scale outside 0 to kMaximumTimeScale (or NaN) is reported and becomes 1.
    void validateSettings();

    // fixedStep, maximumDelta, timeScale, secondDeltaLimit (TimeKeeperTransfer.cpp).
    void transferSafeRead(ConvertingReader& transfer) override;
    void transferSchema(SchemaTreeBuilder& transfer) override;
    void transferReadSwapped(ArchiveReader& transfer) override;
    void transferRead(ArchiveReader& transfer) override;
    void transferWrite(ArchiveWriter& transfer) override;

    // The whole run-time state, kTimeSnapshotSize bytes in native order,
    // without the base class; a short read leaves zeros (the stream reports it).
    void writeStateSnapshot(ArchiveWriter& transfer) const;
    void readStateSnapshot(ArchiveReader& transfer);

private:
    template <typename Kind>
    void transferSettings(Kind& kind);
    template <typename Visitor>
    void visitSnapshot(Visitor& visit);
    double chooseNextTime(double now, double oldTime, bool* stop);

    TimeRecord fixedRecord_;
    TimeRecord dynamicRecord_;
    TimeRecord currentRecord_;
    uint8_t skipNextUpdate_ = 0;
    uint8_t nominalNextDelta_ = 0;
    uint8_t forceFixedStep_ = 0;
    int32_t frameCount_ = 0;
    int32_t secondFrameCount_ = 0;
    int32_t snapshotWord_ = 0;
    int32_t captureFrameRate_ = 0;
    double clockOffset_ = 0;
    double startTime_ = 0;
    double sceneLoadOffset_ = 0;
    double realTimeSinceStart_ = 0;
    double realDelta_ = 0;
    uint8_t frozen_ = 0;
    uint8_t inFixedStep_ = 0;
    float timeScale_ = 0;
    float maximumDelta_ = 0;
    float secondDeltaLimit_ = 0;
    double frameMark_ = 0;
};

// The keeper in slot 7; null before the settings are loaded.
TimeKeeper* getTimeKeeper();

// Class id 5, base GlobalManagerBase; also installs the engine clock.
void registerTimeKeeperClass();

}  // namespace engine
