/*
 * Runs whole frames against a hook table filled with recorders and compares the sequence of slot
 * numbers with the expected one. The fixture installs a clock it moves by hand and a time keeper
 * in the global manager table, so a test decides how many fixed steps are due before it calls
 * runFrame(). Slot 50 can carry extra work, which lets a test act from inside a frame. The table,
 * the manager slot and the time source are process-wide, so the fixture empties them after each
 * test.
 */
#include "app/frame/Frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "app/time/TimeKeeper.h"
#include "app/time/TimeSource.h"
#include "objects/model/GlobalManagerTable.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

std::vector<int32_t> calledSlots;
FrameHook hookWhileRecording = nullptr;  // extra work of slot 50, for the nested-frame test

// A FrameHook takes no argument and so cannot be told its slot; one instantiation per index builds
// the number into the function.
template <int32_t Slot>
void recordSlot() {
    calledSlots.push_back(Slot);
    if (Slot == 50 && hookWhileRecording != nullptr) hookWhileRecording();
}

template <int32_t... Slots>
constexpr std::array<FrameHook, sizeof...(Slots)> makeRecorders(std::integer_sequence<int32_t, Slots...>) {
    return {&recordSlot<Slots>...};
}
constexpr auto kRecorders = makeRecorders(std::make_integer_sequence<int32_t, FrameHookTable::kSlotCount>());

class ManualClock final : public TimeSource {
public:
    double readSeconds() override { return now; }
    void sleep(double seconds) override { now += seconds; }
    double now = 5.0;
};

void appendRange(std::vector<int32_t>& order, int32_t first, int32_t last) {
    for (int32_t slot = first; slot <= last; ++slot) order.push_back(slot);
}

// The calling order with `fixedSteps` passes of the fixed-step block.
std::vector<int32_t> expectedOrder(int fixedSteps) {
    // Slot 3 runs before slot 2, and 67 and 68 before 64 to 66, so the numbers alone do not give
    // the order. Slot 98 takes the place between 86 and 88; 87 is absent because the frame itself
    // does not call it.
    std::vector<int32_t> order = {0, 1, 3, 2};
    appendRange(order, 4, 31);
    for (int pass = 0; pass < fixedSteps; ++pass) appendRange(order, kFirstFixedStepSlot, kLastFixedStepSlot);
    appendRange(order, 43, 63);
    order.insert(order.end(), {67, 68, 64, 65, 66});
    appendRange(order, 69, 86);
    order.push_back(98);
    appendRange(order, 88, 97);
    return order;
}

// Every slot records its index; a time keeper in its slot on a clock the test moves.
class FrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        calledSlots.clear();
        hookWhileRecording = nullptr;
        for (int32_t slot = 0; slot < FrameHookTable::kSlotCount; ++slot) {
            getFrameHookTable().setSlot(slot, kRecorders[slot]);
        }
        setTimeSource(&clock);
        keeper.resetToDefaults();
        keeper.reset(true);
        setGlobalManager(kTimeKeeperSlot, &keeper);
        // The skipped and the nominal frame, then no fixed step left due.
        keeper.update();
        keeper.update();
        // Drains the steps already due, since a leftover would add a pass of the fixed-step block
        // to the first frame of a test.
        while (keeper.stepFixedTime()) {
        }
    }
    void TearDown() override {
        // The keeper and the clock are members of the fixture, so the global pointers to them
        // would dangle once it is destroyed.
        getFrameHookTable().clearAll();
        setGlobalManager(kTimeKeeperSlot, nullptr);
        setTimeSource(nullptr);
        setGlobalModeFlag(0);
    }

    ManualClock clock;
    TimeKeeper keeper{kMemManagers, 0};
};

TEST_F(FrameTest, SlotsRunInFrameOrderWithTheFixedStepBlockOncePerDueStep) {
    const struct {
        const char* name;
        int steps;
    } cases[] = {{"no step due", 0}, {"one step due", 1}, {"three steps due", 3}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        calledSlots.clear();
        // Three steps are added in one jump, so a single frame must catch up by running the block
        // three times.
        clock.now += row.steps * static_cast<double>(keeper.fixedStep());
        if (row.steps > 0) keeper.update();
        runFrame();
        EXPECT_EQ(calledSlots, expectedOrder(row.steps));
        EXPECT_FALSE(keeper.isFixedStepDue());
    }
}

TEST_F(FrameTest, SlotEightySevenIsNeverCalledByTheFrame) {
    runFrame();
    EXPECT_EQ(std::count(calledSlots.begin(), calledSlots.end(), kRenderedOnlySlot), 0);
    EXPECT_EQ(std::count(calledSlots.begin(), calledSlots.end(), kRenderedSlotCaller), 1);
}

TEST_F(FrameTest, EmptySlotsAreSkippedAndAFrameWithoutTimeKeeperRunsNoFixedStep) {
    for (int32_t slot = 0; slot < FrameHookTable::kSlotCount; slot += 2) getFrameHookTable().setSlot(slot, nullptr);
    setGlobalManager(kTimeKeeperSlot, nullptr);
    runFrame();
    std::vector<int32_t> odd;
    for (int32_t slot : expectedOrder(0)) {
        if (slot % 2 == 1) odd.push_back(slot);
    }
    EXPECT_EQ(calledSlots, odd);
}

TEST_F(FrameTest, AFrameInsideAFrameIsReportedAndCallsNoSlot) {
    hookWhileRecording = [] {
        EXPECT_TRUE(isFrameRunning());
        const size_t before = calledSlots.size();
        // The nested call returns before any slot, so it does not reach slot 50 again and recurse
        // without end.
        runFrame();
        EXPECT_EQ(calledSlots.size(), before) << "the nested frame called a slot";
    };
    ReportCapture capture;
    runFrame();
    EXPECT_EQ(capture.count(), 1u);
    EXPECT_TRUE(capture.contains("while a frame runs"));
    EXPECT_EQ(calledSlots, expectedOrder(0)) << "the outer frame goes on";
    EXPECT_FALSE(isFrameRunning());

    hookWhileRecording = nullptr;
    calledSlots.clear();
    runFrame();
    EXPECT_EQ(calledSlots, expectedOrder(0)) << "the next frame runs";
}

TEST_F(FrameTest, ThePlayFlagIsTakenAtTheStartOfEachFrame) {
    // Static because the hook is a plain function pointer and its lambda can capture nothing.
    // Starting at true proves that the hook ran, as the first check expects false.
    static bool seenInFrame = true;
    hookWhileRecording = [] {
        seenInFrame = isPlayingThisFrame();
        setGlobalModeFlag(1);  // changes the next frame, not this one
    };
    setGlobalModeFlag(0);
    runFrame();
    EXPECT_FALSE(seenInFrame);
    hookWhileRecording = [] { seenInFrame = isPlayingThisFrame(); };
    runFrame();
    EXPECT_TRUE(seenInFrame);
}

TEST(FrameFlags, SettersAndTheForwardingEntryStoreTheirValue) {
    EXPECT_TRUE(isRenderingEnabled());
    setRenderingEnabled(false);
    EXPECT_FALSE(isRenderingEnabled());
    setRenderingEnabled(true);
    setTargetFrameRate(30);
    EXPECT_EQ(getTargetFrameRate(), 30);
    setTargetFrameRateForward(144);
    EXPECT_EQ(getTargetFrameRate(), 144);
    // The value outlives this test, so 144 is not left behind for later ones.
    setTargetFrameRate(-1);
    setInputResetAtMidFrame(true);
    EXPECT_TRUE(wasInputResetAtMidFrame());
    setInputResetAtMidFrame(false);
}

}  // namespace
}  // namespace engine::test
