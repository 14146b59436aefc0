/*
 * Drives a touch tracker with scripted platform events and compares the touches it lists frame by
 * frame: finger id, phase and tap count. Most of the behaviour is covered by runScript, which
 * repeats one frame cycle of advancing, feeding events, resolving same-frame taps and reading
 * back. The remaining tests call the tracker directly for slot exhaustion, double release, counter
 * conversion, bad frequencies and move deltas. Event times reach the tracker as a 64-bit counter
 * split into two 32-bit halves plus a frequency in ticks per second.
 */
#include "app/input/TouchTracker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// One tick is one microsecond, so a script time of 1.05 s becomes the counter 1050000.
constexpr int32_t kMicrosecondFrequency = 1000000;

// One platform event of a script: in which frame, which native id, what kind,
// when (seconds) and where.
struct Event {
    int32_t frame;
    int32_t nativeId;
    int32_t kind;
    double seconds;
    // Scripts give a position where distance matters; otherwise touches share this point and so
    // lie within the re-tap radius of each other.
    float x = 100;
    float y = 100;
};

// What a frame lists of one touch.
struct Seen {
    int32_t fingerId;
    int32_t phase;
    int32_t tapCount;
    bool operator==(const Seen&) const = default;
};

// Text for the failure message, so that a mismatch shows what the frame really listed.
std::string describe(const std::vector<Seen>& touches) {
    std::string text;
    for (const Seen& s : touches)
        text += "{id " + std::to_string(s.fingerId) + " phase " + std::to_string(s.phase) + " taps " +
                std::to_string(s.tapCount) + "} ";
    return text;
}

// Runs frames 1..expected.size() as the platform's feed does: advance, the
// frame's events, the same-frame taps; then compares what each frame lists.
void runScript(TouchTracker& tracker, const std::vector<Event>& events, const std::vector<std::vector<Seen>>& expected) {
    // The number of expected lists sets how many frames run, so a trailing empty list still
    // advances the tracker and proves that the touch is gone.
    for (size_t f = 0; f < expected.size(); ++f) {
        tracker.beginFrame();
        for (const Event& e : events) {
            // Script frames count from 1 while f counts from 0. Events of the same frame are sent
            // in script order, which matters for a begin and end pair.
            if (e.frame != static_cast<int32_t>(f + 1)) continue;
            // Rounding rather than truncating keeps a product that lands just below a whole number
            // from losing a microsecond.
            const uint64_t counter = static_cast<uint64_t>(std::llround(e.seconds * 1e6));
            tracker.onTouchEvent(e.nativeId, e.x, e.y, e.kind, static_cast<uint32_t>(counter),
                                 static_cast<uint32_t>(counter >> 32), kMicrosecondFrequency);
        }
        // This has to come after the frame's last event and before the first read, because a tap
        // that begins and ends in one frame must still be listed as began, with its end in the
        // next frame.
        tracker.resolveSameFrameTaps();
        std::vector<Seen> seen;
        const int32_t count = tracker.countTouchesThisFrame();
        for (int32_t n = 0; n < count; ++n) {
            TouchRecord record;
            EXPECT_TRUE(tracker.getTouch(n, &record));
            seen.push_back(Seen{record.fingerId, record.phase, record.tapCount});
        }
        // The index just past the last touch must be refused, so the count and the lookup agree.
        TouchRecord none;
        EXPECT_FALSE(tracker.getTouch(count, &none));
        EXPECT_EQ(seen, expected[f]) << "frame " << f + 1 << ": " << describe(seen);
    }
}

struct Script {
    const char* name;
    std::vector<Event> events;
    std::vector<std::vector<Seen>> frames;
};

TEST(TouchTrackerTest, ScriptedTouches) {
    // Events read {frame, native id, kind, seconds, x, y}; expected touches read {finger id,
    // phase, tap count}. In the first re-tap script the end at 1.1 and the begin at 1.4 are 0.3 s
    // apart and the point moves by (10, -5), so the count becomes 2. A begin at 1.6 is 0.5 s late
    // and a point 200 units away is too far, so both start again at 1. A begin at 1.5 after an end
    // at 2.1 gives -0.6, which still passes as quick.
    const Script scripts[] = {
        {"begin and end in one frame: began, then ended, then nothing",
         {{1, 5, kTouchEventBegin, 1.0}, {1, 5, kTouchEventEnd, 1.05}},
         {{{0, kTouchBegan, 1}}, {{0, kTouchEnded, 1}}, {}}},
        {"begin and cancel in one frame",
         {{1, 5, kTouchEventBegin, 1.0}, {1, 5, kTouchEventCancel, 1.05}},
         {{{0, kTouchBegan, 1}}, {{0, kTouchCancelled, 1}}, {}}},
        {"a held touch: began, stationary, moved, ended",
         {{1, 8, kTouchEventBegin, 1.0}, {3, 8, kTouchEventMove, 1.2, 130, 100}, {4, 8, kTouchEventEnd, 1.3}},
         {{{0, kTouchBegan, 1}}, {{0, kTouchStationary, 1}}, {{0, kTouchMoved, 1}}, {{0, kTouchEnded, 1}}, {}}},
        {"a re-tap 0.3 s after the end inside the radius",
         {{1, 3, kTouchEventBegin, 1.0}, {2, 3, kTouchEventEnd, 1.1}, {4, 3, kTouchEventBegin, 1.4, 110, 95}},
         {{{0, kTouchBegan, 1}}, {{0, kTouchEnded, 1}}, {}, {{0, kTouchBegan, 2}}, {{0, kTouchStationary, 2}}}},
        {"a re-tap 0.5 s after the end counts one",
         {{1, 3, kTouchEventBegin, 1.0}, {2, 3, kTouchEventEnd, 1.1}, {4, 3, kTouchEventBegin, 1.6}},
         {{{0, kTouchBegan, 1}}, {{0, kTouchEnded, 1}}, {}, {{0, kTouchBegan, 1}}}},
        {"a re-tap outside the radius counts one",
         {{1, 3, kTouchEventBegin, 1.0}, {2, 3, kTouchEventEnd, 1.1}, {3, 3, kTouchEventBegin, 1.2, 300, 100}},
         {{{0, kTouchBegan, 1}}, {{0, kTouchEnded, 1}}, {{0, kTouchBegan, 1}}}},
        {"a begin stamped before the last event still taps (signed difference)",
         {{1, 3, kTouchEventBegin, 2.0}, {2, 3, kTouchEventEnd, 2.1}, {3, 3, kTouchEventBegin, 1.5}},
         {{{0, kTouchBegan, 1}}, {{0, kTouchEnded, 1}}, {{0, kTouchBegan, 2}}}},
        {"two quick taps in one frame: the second inherits and the first goes",
         {{1, 4, kTouchEventBegin, 1.0}, {1, 4, kTouchEventEnd, 1.01}, {1, 4, kTouchEventBegin, 1.02}},
         {{{0, kTouchBegan, 2}}, {{0, kTouchStationary, 2}}}},
        {"ids stay lowest: a stale touch frees id 0 for the next begin",
         {{1, 10, kTouchEventBegin, 1.0},
          {1, 11, kTouchEventBegin, 1.0, 400, 400},
          {2, 10, kTouchEventEnd, 1.1},
          {4, 12, kTouchEventBegin, 1.6, 700, 100}},
         {{{0, kTouchBegan, 1}, {1, kTouchBegan, 1}},
          {{0, kTouchEnded, 1}, {1, kTouchStationary, 1}},
          {{1, kTouchStationary, 1}},
          {{0, kTouchBegan, 1}, {1, kTouchStationary, 1}}}},
        {"a cancel ends every touch at the next advance",
         {{1, 1, kTouchEventBegin, 1.0}, {1, 2, kTouchEventBegin, 1.0, 500, 500}, {2, 1, kTouchEventCancel, 1.1}},
         {{{0, kTouchBegan, 1}, {1, kTouchBegan, 1}},
          {{0, kTouchCancelled, 1}, {1, kTouchStationary, 1}},
          {{1, kTouchCancelled, 1}},
          {}}},
        {"events of a native id without a live touch are dropped",
         {{1, 9, kTouchEventMove, 1.0}, {1, 9, kTouchEventEnd, 1.0}},
         {{}, {}}},
    };
    for (const Script& script : scripts) {
        SCOPED_TRACE(script.name);
        // A fresh tracker for each script keeps ids and tap history from carrying over.
        TouchTracker tracker(1.0f, false);
        runScript(tracker, script.events, script.frames);
    }
}

// Both scripts drive the same tracker: the second one's frame 1 is the tracker's fifth frame, and
// its times carry on from the first. At 1.3 the first touch ended just 0.1 s ago and still holds
// id 0, so the re-tap keeps id 1. At 1.7 that end is 0.5 s old, id 0 is free, and the third tap
// takes it.
TEST(TouchTrackerTest, AReTapReusesTheEndedSlotAndKeepsItsLowerIdOnlyWhenFree) {
    TouchTracker tracker(1.0f, false);
    // Two touches (ids 0 and 1); the second ends; the first ends later and goes stale.
    runScript(tracker,
              {{1, 20, kTouchEventBegin, 1.0},
               {1, 21, kTouchEventBegin, 1.0, 500, 500},
               {2, 21, kTouchEventEnd, 1.1, 500, 500},
               {3, 20, kTouchEventEnd, 1.2},
               {4, 21, kTouchEventBegin, 1.3, 505, 500}},
              {{{0, kTouchBegan, 1}, {1, kTouchBegan, 1}},
               {{0, kTouchStationary, 1}, {1, kTouchEnded, 1}},
               {{0, kTouchEnded, 1}},
               {{1, kTouchBegan, 2}}});
    EXPECT_EQ(tracker.slotAt(1).nativeId, 21) << "the re-tap took its old slot";
    // Id 0 is still held by the ended first touch; once that is stale, a re-begin
    // (a third quick tap) moves down to it.
    runScript(tracker, {{1, 21, kTouchEventEnd, 1.35, 505, 500}, {3, 21, kTouchEventBegin, 1.7, 505, 500}},
              {{{1, kTouchEnded, 2}}, {}, {{0, kTouchBegan, 3}}});
}

TEST(TouchTrackerTest, WithMultiTouchOffASecondNativeIdIsDropped) {
    TouchTracker tracker(1.0f, false);
    tracker.setMultiTouchEnabled(false);
    EXPECT_FALSE(tracker.isMultiTouchEnabled());
    // The second native id is refused both in the frame where the first begins and in the next
    // one, while the first id's move still gets through.
    runScript(tracker,
              {{1, 1, kTouchEventBegin, 1.0},
               {1, 2, kTouchEventBegin, 1.0, 400, 400},
               {2, 1, kTouchEventMove, 1.1, 150, 100},
               {2, 2, kTouchEventBegin, 1.1}},
              {{{0, kTouchBegan, 1}}, {{0, kTouchMoved, 1}}});
    // The second constructor argument is the lock; with it set, multi-touch starts off and cannot
    // be switched on.
    TouchTracker locked(1.0f, true);
    EXPECT_FALSE(locked.isMultiTouchEnabled());
    locked.setMultiTouchEnabled(true);
    EXPECT_FALSE(locked.isMultiTouchEnabled()) << "a locked tracker ignores the setter";
}

TEST(TouchTrackerTest, TheThirtyThirdTouchIsDropped) {
    TouchTracker tracker(1.0f, false);
    tracker.beginFrame();
    // One begin more than there are slots, with native ids 100 to 132 and points 100 units apart.
    for (int32_t id = 0; id < kTouchSlotCount + 1; ++id)
        tracker.onTouchEvent(100 + id, float(id) * 100, 0, kTouchEventBegin, 1000, 0, 1000);
    EXPECT_EQ(tracker.countActiveTouches(), kTouchSlotCount);
    // The mask has one bit per finger id, so all 32 bits set means ids 0 to 31 are in use.
    EXPECT_EQ(tracker.idMask(), 0xFFFFFFFFu);
    // The surplus begin must not have replaced a touch that already had a slot.
    for (int32_t i = 0; i < kTouchSlotCount; ++i) EXPECT_NE(tracker.slotAt(i).nativeId, 100 + kTouchSlotCount);
    tracker.resetAll();
    EXPECT_EQ(tracker.countActiveTouches(), 0);
    EXPECT_EQ(tracker.frameStamp(), 1);
}

TEST(TouchTrackerTest, ReleasingAFreeSlotReportsAndChangesNothing) {
    TouchTracker tracker(1.0f, false);
    TouchSlot* slot = tracker.allocateSlot();
    ASSERT_NE(slot, nullptr);
    tracker.releaseSlot(slot);
    // The capture starts after the valid release, so the one error counted belongs to the second
    // release.
    ReportCapture capture;
    tracker.releaseSlot(slot);
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u);
    EXPECT_EQ(tracker.idMask(), 0u);
    EXPECT_EQ(slot->fingerId, -1);
}

// The result is counter * 1000000 / frequency, rounded down: 1000000007 ticks at 3579545 per
// second are 279365116.79 microseconds and give 279365116. For 2^62 ticks at 1000000 the product
// no longer fits 64 bits although the result does, so the multiplication must not wrap.
TEST(TouchTrackerTest, CounterTimesAreExactMicroseconds) {
    struct Case {
        uint64_t counter;
        int32_t frequency;
        uint64_t micros;
    };
    const Case cases[] = {
        {25000000, 10000000, 2500000},
        {7, 1000, 7000},
        {3579545ull * 2, 3579545, 2000000},  // integer quotients would make this 2,386,363
        {1000000007ull, 3579545, 279365116},
        {uint64_t(1) << 40, 3579545, 307165192161},
        {uint64_t(1) << 62, 1000000, uint64_t(1) << 62},
        {0xFFFFFFFFFFFFFFFFull, 2147483647, 8589934596000000},
    };
    for (const Case& c : cases) {
        uint64_t micros = 0;
        ASSERT_TRUE(TouchTracker::counterToMicroseconds(c.counter, c.frequency, &micros)) << c.counter;
        EXPECT_EQ(micros, c.micros) << c.counter << " at " << c.frequency;
    }
    // A refused conversion leaves the output as it was. That covers a zero or negative frequency,
    // and 2^62 ticks at 1000 per second, whose result would be 1000 times 2^62.
    uint64_t untouched = 5;
    EXPECT_FALSE(TouchTracker::counterToMicroseconds(1, 0, &untouched));
    EXPECT_FALSE(TouchTracker::counterToMicroseconds(1, -1000, &untouched));
    EXPECT_FALSE(TouchTracker::counterToMicroseconds(uint64_t(1) << 62, 1000, &untouched)) << "beyond 64 bits";
    EXPECT_EQ(untouched, 5u);
}

TEST(TouchTrackerTest, AnEventWithoutAUsableFrequencyIsReportedAndDropped) {
    TouchTracker tracker(1.0f, false);
    tracker.beginFrame();
    ReportCapture capture;
    // Report-once state outlives a single test, so it is cleared here; otherwise an earlier report
    // could silence the one expected below.
    clearReportOnce();
    tracker.onTouchEvent(1, 0, 0, kTouchEventBegin, 100, 0, 0);
    tracker.onTouchEvent(1, 0, 0, kTouchEventBegin, 100, 0, -5);
    EXPECT_EQ(tracker.countTouchesThisFrame(), 0);
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u) << "reported once";
    // The same native id with a valid frequency is accepted, so the dropped events left nothing
    // behind. Seven ticks at 1000 per second are 7000 microseconds.
    tracker.onTouchEvent(1, 0, 0, kTouchEventBegin, 7, 0, 1000);
    ASSERT_EQ(tracker.countTouchesThisFrame(), 1);
    EXPECT_EQ(tracker.slotAt(0).eventTime, 7000u);
}

TEST(TouchTrackerTest, MovesRecordTheirStepAndTime) {
    TouchTracker tracker(1.0f, false);
    tracker.beginFrame();
    tracker.onTouchEvent(1, 10, 20, kTouchEventBegin, 1000, 0, 1000);
    tracker.beginFrame();
    // The move is 250 ticks after the begin at 1000 ticks per second, hence 0.25 s, and its step
    // is (13 - 10, 24 - 20) = (3, 4).
    tracker.onTouchEvent(1, 13, 24, kTouchEventMove, 1250, 0, 1000);
    TouchRecord record;
    ASSERT_TRUE(tracker.getTouch(0, &record));
    EXPECT_EQ(record.phase, kTouchMoved);
    EXPECT_EQ(record.deltaPosition[0], 3.0f);
    EXPECT_EQ(record.deltaPosition[1], 4.0f);
    EXPECT_FLOAT_EQ(record.deltaTime, 0.25f);
    EXPECT_EQ(record.startPosition[0], 10.0f);
    EXPECT_EQ(record.extraUnits[1], 1.0f);
    tracker.beginFrame();
    ASSERT_TRUE(tracker.getTouch(0, &record));
    EXPECT_EQ(record.phase, kTouchStationary);
    EXPECT_EQ(record.deltaPosition[0], 0.0f) << "each advance clears the step";
}

}  // namespace
}  // namespace engine::test
