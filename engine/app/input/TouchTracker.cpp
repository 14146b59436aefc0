/*
 * Turns raw touch events into per-finger slots with a phase, movement, tap count and a small
 * reusable finger id. A frame runs in order: beginFrame raises the frame stamp and moves phases
 * on, onTouchEvent checks the time and hands the event to processEvent, and resolveSameFrameTaps
 * then merges quick repeats. The frame's touches are the slots whose lastFrame equals the stamp.
 * Bit n of idMask_ is set while finger id n is held, so a change of fingerId has to go with a
 * change of the mask. An ended slot lingers so that a new touch can continue its tap count.
 */
#include "app/input/TouchTracker.h"

#include <new>

#include "core/log/Report.h"
#include "core/memory/Memory.h"

namespace engine {
namespace {

// The tap radius, made once per process by the first tap test from the
// tracker that runs it.
bool gTapRadiusReady = false;
float gTapRadius = 0;
float gTapRadiusSquared = 0;

bool isInUse(const TouchSlot& slot) { return slot.fingerId != -1; }

bool isEndPhase(int32_t phase) { return phase == kTouchEnded || phase == kTouchCancelled; }

// In use with the phase or the pending phase an end or a cancel.
bool isFinished(const TouchSlot& slot) {
    return isInUse(slot) && (isEndPhase(slot.phase) || isEndPhase(slot.pendingPhase));
}

// For a mask of binary 1011 the answer is 2. A full mask is caught first because __builtin_ctz is
// undefined for 0.
int32_t lowestClearBit(uint32_t mask) {
    if (mask == 0xFFFFFFFFu) return -1;
    return __builtin_ctz(~mask);
}

float squaredDistance(float ax, float ay, float bx, float by) {
    const float dx = ax - bx;
    const float dy = ay - by;
    return dx * dx + dy * dy;
}

void makeFree(TouchSlot& slot) { slot = TouchSlot{}; }

}  // namespace

bool isTouchEnded(const TouchSlot& slot) { return isInUse(slot) && isEndPhase(slot.phase); }

TouchTracker::TouchTracker(float tapScale, bool locked)
    : tapScale_(tapScale), multiTouchEnabled_(locked ? 0 : 1), multiTouchLocked_(locked ? 1 : 0) {
    void* block = memAllocateSimple(sizeof(TouchSlot) * kTouchSlotCount, kMemManagers, 16, ENGINE_MEM_SITE);
    if (block != nullptr) slots_ = new (block) TouchSlot[kTouchSlotCount];
    resetAll();
}

TouchTracker::~TouchTracker() {
    if (slots_ != nullptr) memFree(slots_, kMemManagers);
}

void TouchTracker::resetAll() {
    if (slots_ != nullptr) {
        for (int32_t i = 0; i < kTouchSlotCount; ++i) makeFree(slots_[i]);
    }
    idMask_ = 0;
    frameStamp_ = 1;
}

bool TouchTracker::counterToMicroseconds(uint64_t counter, int32_t frequency, uint64_t* outMicroseconds) {
    if (frequency <= 0) return false;
    // The product can need 84 bits, hence the 128-bit type. A counter of 1500 at frequency 1000
    // gives 1500000 microseconds.
    const unsigned __int128 micros = static_cast<unsigned __int128>(counter) * 1000000u / static_cast<uint32_t>(frequency);
    if (micros > UINT64_MAX) return false;
    *outMicroseconds = static_cast<uint64_t>(micros);
    return true;
}

void TouchTracker::onTouchEvent(int32_t nativeId, float x, float y, int32_t kind, uint32_t counterLow,
                                uint32_t counterHigh, int32_t frequency) {
    if (slots_ == nullptr) return;
    // With multi-touch off, a finger without a slot is turned away while a touch is current in
    // this frame; events of fingers that already have a slot still pass, so their end is not lost.
    if (!multiTouchEnabled_ && countTouchesThisFrame() > 0) {
        bool known = false;
        for (int32_t i = 0; i < kTouchSlotCount && !known; ++i) known = isInUse(slots_[i]) && slots_[i].nativeId == nativeId;
        if (!known) return;
    }
    if (frequency <= 0) {
        reportOnce("A touch event came with a counter frequency of 0 or below; touch events without a usable "
                   "time are dropped",
                   kReportError, 0);
        return;
    }
    const uint64_t counter = (static_cast<uint64_t>(counterHigh) << 32) | counterLow;
    uint64_t time = 0;
    if (!counterToMicroseconds(counter, frequency, &time)) {
        reportOnce("A touch event's time stamp is beyond the range of microsecond times; the event is dropped",
                   kReportError, 0);
        return;
    }
    processEvent(nativeId, x, y, kind, time, frameStamp_);
}

bool TouchTracker::isTap(const TouchSlot& slot, uint64_t time, float x, float y) const {
    // Signed, so a stamp slightly older than the slot's gives a small negative gap, which passes,
    // rather than a huge unsigned one.
    if (static_cast<int64_t>(time - slot.eventTime) >= kTapTimeLimitMicroseconds) return false;
    if (!gTapRadiusReady) {
        gTapRadius = tapScale_ * kTapRadiusFactor;
        gTapRadiusSquared = gTapRadius * gTapRadius;
        gTapRadiusReady = true;
    }
    return squaredDistance(slot.position[0], slot.position[1], x, y) < gTapRadiusSquared;
}

void TouchTracker::releaseStaleTouches(int32_t frame, uint64_t time) {
    for (int32_t i = 0; i < kTouchSlotCount; ++i) {
        TouchSlot& slot = slots_[i];
        // An end seen in the current frame is left for readers, and older ended slots stay until
        // the limit passes, since a repeated tap takes its count from them.
        if (!isInUse(slot) || slot.lastFrame >= frame || !isEndPhase(slot.phase)) continue;
        if (static_cast<int64_t>(time - slot.eventTime) > kStaleTouchMicroseconds) releaseSlot(&slot);
    }
}

void TouchTracker::processEvent(int32_t nativeId, float x, float y, int32_t kind, uint64_t time, int32_t frame) {
    if (slots_ == nullptr) return;
    releaseStaleTouches(frameStamp_, time);

    TouchSlot* chosen = nullptr;
    int32_t inherited = 0;
    for (int32_t i = 0; i < kTouchSlotCount; ++i) {
        TouchSlot& slot = slots_[i];
        // Free slots carry no native id of their own.
        if (!isInUse(slot) || slot.nativeId != nativeId) continue;
        // A finished slot from an earlier frame is reused. One finished in this frame still has to
        // be reported, so it just lends its tap count and the new touch gets another slot. After a
        // first tap with count 1, a quick second one nearby begins with 2.
        if (kind == kTouchEventBegin) {
            if (!isFinished(slot)) continue;
            if (slot.lastFrame < frameStamp_) chosen = &slot;
            if (isTap(slot, time, x, y)) inherited = slot.tapCount;
        } else if (!isFinished(slot)) {
            // The last live slot of the id wins; earlier duplicates are freed.
            if (chosen != nullptr) releaseSlot(chosen);
            chosen = &slot;
        }
    }

    if (kind == kTouchEventBegin) {
        if (chosen == nullptr) chosen = allocateSlot();
        if (chosen == nullptr) return;  // all 32 finger ids in use
        chosen->tapCount = inherited + 1;
        chosen->nativeId = nativeId;
        chosen->position[0] = chosen->startPosition[0] = x;
        chosen->position[1] = chosen->startPosition[1] = y;
        chosen->extraUnits[0] = chosen->extraUnits[1] = 1;
        for (uint32_t& word : chosen->extraWords) word = 0;
        chosen->phase = kTouchBegan;
        chosen->beginFrame = chosen->lastFrame = frame;
        chosen->eventTime = time;
        chosen->fingerId = claimLowerId(chosen->fingerId);
        return;
    }

    if (chosen == nullptr) return;
    if (kind == kTouchEventEnd || kind == kTouchEventCancel) {
        // A touch that begins and ends in frame 5 keeps its began phase for that frame;
        // advancePhases makes it ended in frame 6. The event kind is stored as the phase, so the
        // end and cancel values of both sets have to agree.
        if (chosen->beginFrame == frame) {
            chosen->pendingPhase = kind;
        } else {
            chosen->phase = kind;
        }
        if (kind == kTouchEventCancel) {
            // One cancel takes the other live touches with it. They wait in pendingPhase, so their
            // change shows after the next beginFrame.
            for (int32_t i = 0; i < kTouchSlotCount; ++i) {
                TouchSlot& other = slots_[i];
                if (&other == chosen || !isInUse(other)) continue;
                if (!isEndPhase(other.phase) && !isEndPhase(other.pendingPhase)) other.pendingPhase = kTouchCancelled;
            }
        }
    } else if (kind == kTouchEventMove) {
        if (chosen->phase == kTouchStationary &&
            squaredDistance(chosen->position[0], chosen->position[1], x, y) >=
                kMinimumMoveDistance * kMinimumMoveDistance) {
            chosen->phase = kTouchMoved;
        }
    }
    // The old position, not the new one, decides; when it is too close to the reference point the
    // previous delta stays.
    if (squaredDistance(chosen->position[0], chosen->position[1], kDeltaReferencePoint[0], kDeltaReferencePoint[1]) >
        kDeltaRuleDistance * kDeltaRuleDistance) {
        chosen->deltaPosition[0] = x - chosen->position[0];
        chosen->deltaPosition[1] = y - chosen->position[1];
    }
    // Overwritten this late because the distance tests and the delta above need the previous
    // position; eventTime below follows the same order.
    chosen->position[0] = x;
    chosen->position[1] = y;
    if (chosen->eventTime != 0) {
        chosen->deltaTime =
            static_cast<float>(static_cast<double>(static_cast<int64_t>(time - chosen->eventTime)) / kDeltaTimeDivisor);
    }
    chosen->eventTime = time;
    chosen->lastFrame = frame;
}

TouchSlot* TouchTracker::allocateSlot() {
    const int32_t id = lowestClearBit(idMask_);
    if (id < 0) return nullptr;
    for (int32_t i = 0; i < kTouchSlotCount; ++i) {
        TouchSlot& slot = slots_[i];
        if (isInUse(slot)) continue;
        idMask_ |= 1u << id;
        slot.fingerId = id;
        slot.deltaPosition[0] = slot.deltaPosition[1] = 0;
        slot.deltaTime = 0;
        slot.pendingPhase = 0;
        return &slot;
    }
    return nullptr;
}

void TouchTracker::releaseSlot(TouchSlot* slot) {
    if (slot == nullptr) return;
    if (!isInUse(*slot)) {
        reportError("A touch slot that is already free was released again; it is left as it is", 0, __FILE__,
                    __LINE__, kReportError, 0);
        return;
    }
    // Has to come before makeFree, which wipes the finger id that names the bit.
    idMask_ &= ~(1u << slot->fingerId);
    makeFree(*slot);
}

// Swaps the id for a lower free one and returns the one now held, which the caller has to store.
// With ids 0 and 3 taken (binary 1001), id 3 becomes 1 and the mask 0011.
int32_t TouchTracker::claimLowerId(int32_t id) {
    const int32_t lowest = lowestClearBit(idMask_);
    if (lowest < 0 || lowest >= id) return id;
    idMask_ |= 1u << lowest;
    idMask_ &= ~(1u << id);
    return lowest;
}

void TouchTracker::advancePhases() {
    for (int32_t i = 0; i < kTouchSlotCount; ++i) {
        TouchSlot& slot = slots_[i];
        // Ended slots are passed over, so their lastFrame stands still and they drop out of the
        // frame's touches.
        if (!isInUse(slot) || isEndPhase(slot.phase)) continue;
        slot.deltaPosition[0] = slot.deltaPosition[1] = 0;
        if (isEndPhase(slot.pendingPhase)) {
            slot.phase = slot.pendingPhase;
            slot.pendingPhase = 0;
        } else {
            slot.phase = kTouchStationary;
        }
        // Keeps a finger that sends no events among this frame's touches.
        slot.lastFrame = frameStamp_;
    }
}

void TouchTracker::beginFrame() {
    ++frameStamp_;
    if (slots_ != nullptr) advancePhases();
}

// Has to follow the frame's events. Two taps of one finger within a frame leave two slots, say id
// 0 with count 1 and a pending end, and id 1 with count 2. The first is released and the second
// takes over id 0, so readers see one touch with count 2.
void TouchTracker::resolveSameFrameTaps() {
    if (slots_ == nullptr) return;
    for (int32_t a = 0; a < kTouchSlotCount; ++a) {
        TouchSlot& first = slots_[a];
        if (!isInUse(first) || first.beginFrame != frameStamp_ || first.lastFrame != frameStamp_) continue;
        if (!isEndPhase(first.pendingPhase) || isEndPhase(first.phase)) continue;
        TouchSlot* again = nullptr;
        for (int32_t b = 0; b < kTouchSlotCount && again == nullptr; ++b) {
            TouchSlot& other = slots_[b];
            if (b == a || !isInUse(other) || other.beginFrame != frameStamp_ || other.lastFrame != frameStamp_) continue;
            if (other.nativeId != first.nativeId || other.tapCount <= first.tapCount || isTouchEnded(other)) continue;
            if (isTap(first, other.eventTime, other.position[0], other.position[1])) again = &other;
        }
        if (again != nullptr) {
            first.pendingPhase = 0;
            releaseSlot(&first);
            again->fingerId = claimLowerId(again->fingerId);
        } else {
            first.fingerId = claimLowerId(first.fingerId);
        }
    }
}

int32_t TouchTracker::countTouchesThisFrame() const {
    if (slots_ == nullptr) return 0;
    int32_t count = 0;
    for (int32_t i = 0; i < kTouchSlotCount; ++i) count += isInUse(slots_[i]) && slots_[i].lastFrame == frameStamp_;
    return count;
}

// n counts current touches, not slots: with slots 0, 3 and 5 current, n = 1 gives slot 3. On
// false, out is untouched.
bool TouchTracker::getTouch(int32_t n, TouchRecord* out) const {
    if (slots_ == nullptr || n < 0) return false;
    for (int32_t i = 0; i < kTouchSlotCount; ++i) {
        const TouchSlot& slot = slots_[i];
        if (!isInUse(slot) || slot.lastFrame != frameStamp_) continue;
        if (n-- == 0) {
            *out = slot;
            return true;
        }
    }
    return false;
}

// Unlike countTouchesThisFrame it leaves out ended touches and ignores the frame stamp; a touch
// with a pending end still counts.
int32_t TouchTracker::countActiveTouches() const {
    if (slots_ == nullptr) return 0;
    int32_t count = 0;
    for (int32_t i = 0; i < kTouchSlotCount; ++i) count += isInUse(slots_[i]) && !isEndPhase(slots_[i].phase);
    return count;
}

}  // namespace engine
