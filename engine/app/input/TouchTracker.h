#pragma once
// Turns the platform's raw touch events (contacts named by the platform's own
// pointer ids, with positions and hardware time stamps) into per-frame touch
// records with small finger ids, phases, movement deltas and tap counts,
// which scripts read one frame at a time.
//
// 32 fixed slots allocated at construction; nothing is allocated afterwards.
// Finger ids stay as small as possible. An ended touch is held for a while so
// that a new touch at the same place counts as a further tap; it is released
// by the first event that arrives more than kStaleTouchMicroseconds after its
// last event, in a later frame. Multi-touch can be turned off (and locked).
//
// Per frame the owner calls beginFrame, feeds the frame's events, then calls
// resolveSameFrameTaps. Bad events are dropped: a frequency of 0 or below
// (reported once), a time that does not fit 64 bits of microseconds, the 33rd
// touch, events of a native id without a live touch (other than begins).
//
// Threads: one thread at a time; no locks.

#include <cstdint>

namespace engine {

enum TouchPhase : int32_t {
    kTouchBegan = 0,
    kTouchMoved = 1,
    kTouchStationary = 2,
    kTouchEnded = 3,
    kTouchCancelled = 4,
};

// Event kinds of onTouchEvent.
constexpr int32_t kTouchEventBegin = 0;
constexpr int32_t kTouchEventMove = 1;
constexpr int32_t kTouchEventEnd = 3;
constexpr int32_t kTouchEventCancel = 4;

constexpr int32_t kTouchSlotCount = 32;
// A tap needs strictly less time between the touches; a held ended touch is
// stale after strictly more.
constexpr int64_t kTapTimeLimitMicroseconds = 400000;
constexpr int64_t kStaleTouchMicroseconds = 400000;
// The tap radius is tapScale times this.
constexpr float kTapRadiusFactor = 40.0f;
// A stationary touch moved at least this far turns into a moved one.
constexpr float kMinimumMoveDistance = 0.5f;
// The delta rule: a movement is recorded while the touch lies farther than
// kDeltaRuleDistance from the reference point (far outside every screen).
constexpr float kDeltaRuleDistance = 1.0f;
constexpr float kDeltaReferencePoint[2] = {-100000.0f, -100000.0f};
constexpr double kDeltaTimeDivisor = 1000000.0;  // microseconds to seconds

// The public part of a touch, copied out by getTouch.
struct TouchRecord {
    int32_t fingerId = -1;  // 0 to 31; -1 marks a free slot
    float position[2] = {0, 0};
    float startPosition[2] = {0, 0};
    float deltaPosition[2] = {0, 0};
    float deltaTime = 0;
    int32_t tapCount = 0;
    int32_t phase = kTouchCancelled;
    // Values the tracker only initialises: a float, two unit floats set to 1
    // at each begin, four further words.
    float extraValue = 0;
    float extraUnits[2] = {1, 1};
    uint32_t extraWords[4] = {0, 0, 0, 0};
};

struct TouchSlot : TouchRecord {
    uint64_t eventTime = 0;  // microseconds of the last event
    int32_t nativeId = -1;
    int32_t lastFrame = 0;
    int32_t beginFrame = 0;
    int32_t pendingPhase = 0;  // an end or cancel deferred to the next frame; 0 none
};

class TouchTracker {
public:
    TouchTracker(float tapScale, bool locked);
    virtual ~TouchTracker();
    TouchTracker(const TouchTracker&) = delete;
    TouchTracker& operator=(const TouchTracker&) = delete;

    // Every slot free, no id in use, frame stamp 1.
    void resetAll();
    // One platform event: kind 0 begin, 1 move, 3 end, 4 cancel; the time is
    // counter / frequency seconds (the counter in two 32-bit halves).
    void onTouchEvent(int32_t nativeId, float x, float y, int32_t kind, uint32_t counterLow, uint32_t counterHigh,
                      int32_t frequency);
    // The same with the time in microseconds.
    void processEvent(int32_t nativeId, float x, float y, int32_t kind, uint64_t time, int32_t frame);

    void beginFrame();
    void resolveSameFrameTaps();

    // Slots in use changed or advanced in the current frame.
    int32_t countTouchesThisFrame() const;
    // The n-th of those (0-based, slot order); false when there are fewer.
    bool getTouch(int32_t n, TouchRecord* out) const;
    // Slots in use that have neither ended nor been cancelled.
    int32_t countActiveTouches() const;

    bool isMultiTouchEnabled() const { return !multiTouchLocked_ && multiTouchEnabled_; }
    // Ignored while locked.
    void setMultiTouchEnabled(bool on) {
        if (!multiTouchLocked_) multiTouchEnabled_ = on ? 1 : 0;
    }

    int32_t frameStamp() const { return frameStamp_; }
    uint32_t idMask() const { return idMask_; }
    const TouchSlot& slotAt(int32_t index) const { return slots_[index]; }

    // Helpers, public for the platform layer and the tests.
    TouchSlot* allocateSlot();
    // A free slot is reported and left alone.
    void releaseSlot(TouchSlot* slot);
    int32_t claimLowerId(int32_t id);
    void releaseStaleTouches(int32_t frame, uint64_t time);
    void advancePhases();

    // Microseconds of counter / frequency, exact; false (nothing written) for
    // a frequency of 0 or below or a result beyond 64 bits.
    static bool counterToMicroseconds(uint64_t counter, int32_t frequency, uint64_t* outMicroseconds);

private:
    bool isTap(const TouchSlot& slot, uint64_t time, float x, float y) const;

    TouchSlot* slots_ = nullptr;
    uint32_t idMask_ = 0;
    int32_t frameStamp_ = 0;
    float tapScale_ = 1;
    [[maybe_unused]] uint8_t unusedByte_ = 0;  // kept in the record, never read
    uint8_t multiTouchEnabled_ = 1;
    uint8_t multiTouchLocked_ = 0;
};

// In use, and ended or cancelled.
bool isTouchEnded(const TouchSlot& slot);

}  // namespace engine
